// The order-detail declaration window's logic (TmainFrm_ZelUpload_Order, tag 382), without
// widgets: the line store and its grid rows, the query, the import of a prepared file, the
// trustee cells, the upload with its checks, the answer file, the export and the print lines.
#pragma once

#include "declaration/declconversation.h"
#include "declaration/declformats.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class QWidget;

// The texts of the import prompt (TmainFrm_Import), code page 950.
struct ImportPrompt {
    std::string dateText; // "[當日]" or "[前一營業日]"
    std::string line1, line2, line3;
};

class OrderUploadLogic {
  public:
    enum Column {
        colDate,
        colBroker,
        colAccount,
        colStock,
        colSide,
        colOrderNo,
        colShares,
        colTime,
        colTrusteeCode,
        colTrusteeName,
        colStatus,
        columnCount
    };

    struct Row {
        std::string line;   // the 118-byte line
        std::string code;   // trustee code as typed (may be longer than 10 until the upload)
        std::string name;   // trustee name as typed
        std::string status; // column 10
        bool statusRed = false;
    };

    explicit OrderUploadLogic(WindowContext &host);

    // ---- screen state ----
    bool previousDay() const { return previousDay_; }
    void setPreviousDay(bool on);
    std::string caption() const;
    std::string note() const;
    const std::string &information() const { return conv_.information(); }
    std::string countText() const { return countText_; }
    std::string timeLabel() const { return timeLabel_; }
    static std::vector<std::string> headers();
    const std::vector<Row> &rows() const { return rows_; }
    std::string cell(int row, int column) const;
    // Edits a trustee cell of a data row; false for any other cell.
    bool setCell(int row, int column, const std::string &value);
    // The row of an order sequence number; -1 when none.
    int rowOf(const std::string &orderNo) const;
    DeclConversation &conversation() { return conv_; }

    void setDialogParent(QWidget *w) { parent_ = w; }
    // Shows the import prompt; false when the user cancels. Set by the window (tests set it).
    std::function<bool(const ImportPrompt &)> confirmImport;
    // The grid changed as a whole, or the counters and labels changed.
    std::function<void()> onChanged;

    // ---- buttons ----
    void query();      // 查詢
    void importFile(); // 匯入檔案
    bool upload();     // 申報; false when refused or cancelled
    void exportTo();   // export (asks the file name)
    bool exportFile(const std::string &path);
    void print(); // 列印檔案

    // ---- parts (also used by tests) ----
    // Fills the store from a query file's bytes.
    void loadQueryFile(const std::string &bytes);
    // Sets the verdict of each answer line.
    void loadAnswerFile(const std::string &bytes, const std::string &name);
    // Imports bytes of an import file; on a bad line shows the message and keeps the lines read
    // before it. Returns the number of lines added, -1 when stopped by a bad line.
    int importBytes(const std::string &bytes);
    // The upload file's bytes (every stored line, 118 bytes + CRLF).
    std::string uploadBytes() const;
    std::string exportBytes() const;
    std::vector<std::string> printLines() const;

    // Records and file acknowledgements from the main window.
    void receive(int code, const std::string &text);

  private:
    void clear();
    void addLine(std::string line, const std::string &status);
    void changed();
    void fileReady(const std::string &code, const std::string &path);
    std::string nowText() const;

    WindowContext &host_;
    DeclConversation conv_;
    QWidget *parent_ = nullptr;
    bool previousDay_ = false;
    decl::OrderFileSet files_;
    std::vector<Row> rows_;
    std::map<std::string, int> index_; // order sequence number -> row
    std::string countText_ = "--", timeLabel_;
};
