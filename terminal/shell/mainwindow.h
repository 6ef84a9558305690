// TfrmQAXMain, the terminal's frame window: an MDI frame that owns the channel components, the
// settings, the reference tables and the main window's logic (MainLogic), renders the logic's
// state (menus, function bar, strip, status bar) and hosts the child windows.
#pragma once

#include "shell/login.h"
#include "shell/mainwindow_ports.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPushButton;
class QToolBar;
class AnnounceStrip;
class MainLogic;
class TFIXMSG;
class TFIXFILE;
class MsgChannelAdapter;
class FileChannelAdapter;
class SettingsAdapter;
class ReferenceAdapter;
class ReferenceData;
enum class Menu;

struct StartOptions {
    std::string programFile; // the executable's absolute path
    QStringList arguments;   // the program's arguments (for the edition option)
    // Demo mode: fills the login window and optionally presses the login button once.
    bool demo = false;
    std::string demoBroker, demoUser, demoPassword;
    bool autologin = false;
};

class TfrmQAXMain : public QMainWindow, public MainViewPort {
    Q_OBJECT
  public:
    explicit TfrmQAXMain(StartOptions options, QWidget *parent = nullptr);
    ~TfrmQAXMain() override;

    // False when a start-up check stopped the program (the dialog has been shown).
    bool started() const { return started_; }
    // Selects the edition from the Edition value (settings file, command line).
    void setProgramUI();
    bool tradingEdition() const;

    MainLogic &logic() { return *logic_; }
    TfrmLogin *loginWindow() const { return login_; }
    QMdiArea *mdiArea() const { return mdi_; }
    QAction *action(Menu id) const;
    QPushButton *button(Menu id) const;
    AnnounceStrip *strip() const { return strip_; }
    QLabel *statusPanel(int i) const { return panels_[i]; }
    QWidget *systemLogWindow() const { return syslog_; }
    QLabel *indexValueLabel() const { return labIndexValue; }
    QLabel *indexChangeLabel() const { return labIndexChange; }

    // MainViewPort
    void refresh() override;
    void refreshSoon() override;
    void openLoginWindow() override;
    bool openWindow(int tag) override;
    bool openWindowHidden(int tag) override;
    void hideWindow(int tag) override;
    bool closeAllChildren() override;
    void freeChild(const std::string &handleText) override;
    void reactivate(const std::string &handleText) override;
    void showSystemLog(bool create) override;
    void hideSystemLog() override;
    void showPrintPreview(const std::vector<std::string> &pages, bool landscape) override;
    void playSound(const std::string &file) override;
    void endProgram() override;

  signals:
    void programEnded();

  protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    bool refreshQueued_ = false; // a refreshSoon() repaint is pending
    void FormCreate();
    void createMenus();
    void createFunctionBar();
    // Centres the login window over the main frame.
    void placeLoginWindow();
    void menuTriggered(Menu id, int tag);
    QMdiSubWindow *subWindowOfTag(int tag) const;
    // The frame around an open window of a tag (MDI sub-window, dock or the window itself).
    QWidget *frameOfTag(int tag) const;
    // Shows an open window's frame in front.
    void bringToFront(QWidget *frame);
    // The main window's own windows in the window table.
    void registerOwnWindows();

    StartOptions options_;
    Edition edition_ = Edition::Declaration;
    bool started_ = false;
    bool closing_ = false;
    std::unique_ptr<TFIXMSG> fixMsg_;
    std::unique_ptr<TFIXFILE> fixFile_;
    std::unique_ptr<MsgChannelAdapter> msgPort_;
    std::unique_ptr<FileChannelAdapter> filePort_;
    std::unique_ptr<SettingsAdapter> settings_;
    std::unique_ptr<ReferenceData> refData_;
    std::unique_ptr<ReferenceAdapter> refPort_;
    std::unique_ptr<MainLogic> logic_;
    QMdiArea *mdi_ = nullptr;
    QToolBar *pnlFunction = nullptr;
    AnnounceStrip *strip_ = nullptr;
    QLabel *panels_[4] = {};
    QLabel *bottom_ = nullptr;
    QLabel *labQuoteReminder = nullptr;
    QLabel *labIndex = nullptr, *labIndexValue = nullptr, *labIndexChange = nullptr;
    QLabel *labClock = nullptr;
    std::map<Menu, QAction *> actions_;
    std::map<Menu, QPushButton *> buttons_;
    QPointer<TfrmLogin> login_;
    QPointer<QWidget> syslog_;
    QPointer<QWidget> fixSetup_;
    bool hiddenOpening_ = false; // openWindowHidden: the new MDI child stays hidden
    // Business windows outside the MDI area (docked strips, top-level windows): tag and frame.
    std::vector<std::pair<int, QPointer<QWidget>>> outside_;
};
