// The thin Qt side shared by the declaration windows: the terminal adapter of DeclHost for a
// child window, the import prompt TmainFrm_Import, the export/print choice TmainFrm_Export, and
// the registration of both windows' factories with the main window.
#pragma once

#include "declaration/declconversation.h"
#include "declaration/orderupload_logic.h"
#include "shell/childwindow.h"

#include <QDateTime>
#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QComboBox;
class QRadioButton;

// What the windows need from the terminal besides the main window's service interface.
struct DeclEnvironment {
    std::function<std::string(const std::string &, const std::string &)> errorText;
    std::function<void(const std::string &, int)> log;
    std::string downloadFolder, uploadFolder, programFolder;
    std::function<QDateTime()> now; // empty: the current time
};

// DeclHost over a child window: records and transfers go through the main window with the
// window's origin id.
class ChildDeclHost : public DeclHost {
  public:
    ChildDeclHost(TChildWindow &window, DeclEnvironment env);
    std::string originId() const override;
    void sendRecord(const std::string &record) override;
    bool requestDownload(const std::string &fileCode, char mode, const std::string &path) override;
    bool requestUpload(const std::string &fileCode, const std::string &path) override;
    void log(const std::string &line, int level) override;
    std::string errorText(const std::string &fc, const std::string &status) const override;
    int timeOutSeconds() const override;
    std::string downloadFolder() const override { return env_.downloadFolder; }
    std::string uploadFolder() const override { return env_.uploadFolder; }
    std::string programFolder() const override { return env_.programFolder; }
    QDateTime now() const override;
    void printLines(const std::vector<std::string> &lines) override;

  private:
    TChildWindow &window_;
    DeclEnvironment env_;
};

// 成交分配_匯入檔案提示視窗: the import prompt of both windows.
class TmainFrm_Import : public QDialog {
    Q_OBJECT
  public:
    explicit TmainFrm_Import(const ImportPrompt &prompt, QWidget *parent = nullptr);
    // Shows the prompt modally; true for 確認. Tests replace it through hook().
    static bool ask(const ImportPrompt &prompt, QWidget *parent);
    static std::function<bool(const ImportPrompt &)> &hook();
};

// 成交分配_匯出檔案/列印視窗: 匯出 (the upload list) or 列印 (one of six lists).
class TmainFrm_Export : public QDialog {
    Q_OBJECT
  public:
    explicit TmainFrm_Export(QWidget *parent = nullptr);
    bool exportChosen() const;
    int itemIndex() const; // 列印: 0..5 in the order of the items
    // Result of ask: -1 cancelled, 100 export, 0..5 print that list. Tests replace it by hook().
    static int ask(QWidget *parent);
    static std::function<int()> &hook();

  private:
    QRadioButton *rdoExport_ = nullptr;
    QComboBox *cboItems_ = nullptr;
};

// Makes the declaration windows (tags 381, 382) available to the main window's menus.
void registerDeclarationWindows();
