// The rules of the report window (報表查詢, tag 351), without widgets: a weekday's report files
// downloaded for the conversion workbook.
//
//   download   the weekday folder (reports folder + weekday digit) is cleared of its regular
//              files and links (links not followed, no recursion), C41 "0541" with the weekday
//              digit is sent and a one-second counter runs for 30 seconds; C42 "0542" "0000"
//              downloads the list "099" into the weekday folder, "0001" there are no reports
//   list       every line of "099" is a row "未完成"; a line with a good file code and file
//              name is downloaded under its local name (the name's last four characters
//              replaced by ".data"); a line without code, with a bad code or a bad name is
//              "失敗" and nothing is written. Every download passes the weekday digit as mode
//   end        when no row is left "未完成" (also after a failed "099") the controls return
//   workbooks  "製作" (or a double click on a row with a code) opens "ZLBrokerGen.xls" of the
//              program folder, "開啟" the converted "ZL" + yyyymmdd + ".xls" of the weekday
//              folder (or the first "ZL*.xls" there), through openDocument
//
// Texts are code page 950 bytes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class WindowContext;

class ReportsLogic {
  public:
    enum Column { ColNumber, ColTitle, ColCode, ColState, ColumnCount };

    struct Row {
        std::string title, code, localName;
        std::string state; // "未完成", "完成", "失敗", ... (code page 950)
    };

    explicit ReportsLogic(WindowContext &ctx);
    ~ReportsLogic();
    ReportsLogic(const ReportsLogic &) = delete;
    ReportsLogic &operator=(const ReportsLogic &) = delete;

    // ---- actions ----
    // On creation: today's weekday, its folder made, a download.
    void open();
    // The weekday box chose a day (0 Sunday .. 6 Saturday): a download of that day.
    void chooseWeekday(int weekday);
    // "下載".
    void download();
    void onRecord(const std::string &record);
    void onFileAck(const std::string &ack);
    // "製作" and a double click on a row (rows without a file code do nothing).
    void make();
    void rowDoubleClicked(int row);
    // "開啟".
    void openConverted();

    // ---- what the window shows ----
    int weekday() const { return weekday_; }
    static const std::vector<std::string> &weekdayItems(); // "星期日" .. "星期六"
    bool controlsEnabled() const { return !running_; }
    const std::string &status() const { return status_; }
    const std::vector<Row> &rows() const { return rows_; }
    std::string cell(int row, int column) const;
    static std::string Header(int column);
    // The weekday folder with a trailing "/".
    std::string weekdayFolder() const;

    // The local name of a list line's file name field: trimmed, its last four characters
    // replaced by ".data"; nothing when the result is not a plain base name (no "/", "\", ":",
    // "..", control bytes, leading ".", or text that is not code page 950).
    static std::optional<std::string> LocalName(const std::string &fileNameField);
    // A report's file code: three letters or digits, never the list's own "099".
    static bool ReportCode(const std::string &code);
    // Removes the regular files and links of a folder (links not followed, no recursion).
    static void ClearFolder(const std::string &folder);

    // Opens a local file in its program (a local file URL, never a command line). False when
    // it could not be started. Tests replace it.
    static std::function<bool(const std::string &path)> openDocument;

    static constexpr int kQuerySeconds = 30;

    std::function<void()> onChanged;

  private:
    void setStatus(const std::string &text);
    void finish(); // the controls return
    void readList();
    void checkEnd();
    void openWorkbook(const std::string &path);
    void changed();

    WindowContext &ctx_;
    int weekday_ = 0;
    bool running_ = false;
    bool waitingList_ = false; // "099" asked for
    std::string status_;
    std::vector<Row> rows_;
};
