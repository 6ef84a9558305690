// The quotation sheet's files: importing quotations from a file into the sheet (the dealer's
// batch file U05 of short records, and the converted result of a quotation query of quote file
// records) and exporting the sheet's sides by class.
//
//   ImportKind, RecordSize   the two record forms an import reads (25 or 41 bytes with CR LF)
//   PrecheckFile             the checks on the UI thread before a pass (missing file, length)
//   ParseImport              reads and checks a whole file's bytes: what a pass delivers
//   TFile2Grid               a long-lived import worker: reads and checks a file on its own
//                            thread and hands checked records to its owner's thread
//   ExportRecords            the records one export class writes for the sheet's sides
//   ExportFiles              the six export classes' names and files (remembered in section
//                            "Files" of the settings file)
//   WriteExport              writes an export beside its file and moves it over when complete
//
// Every text is code page 950 bytes; prices are hundredths, volumes shares.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class WindowContext;

namespace quotefiles {

// 0: the short records of the batch file U05; 1, 2: quote file records of a query result (2:
// the sheet first removes all its rows).
enum class ImportKind { Batch = 0, Query = 1, QueryReload = 2 };
// The size of one record with its CR LF: 25 or 41.
std::size_t RecordSize(ImportKind kind);

struct ImportRecord {
    int number = 0;               // 1-based record number in the file
    std::string stock;            // code, blanks trimmed
    char side = 0;                // 'B' or 'S'
    long long price = 0;          // hundredths
    long long volume = 0;         // shares
    bool volumeAllDigits = false; // the volume field is all digits (0 with this marks a side for
                                  // deletion)
    std::string reference, reference8, status; // quote file records only, as in the file
};
struct ImportCounts {
    int total = 0;        // records read
    int good = 0;         // records delivered
    int bad = 0;          // records refused
    bool stopped = false; // stop() ended the pass
};

// The volume the exchange's host can take in one quotation.
inline constexpr long long kMaxImportVolume = 99'999'999;

// Checks on the UI thread before a pass: "" when the file can be imported; else the log line
// ("檔案 %s 無法開啟" for a missing or unreadable file, "%s 檔案長度不正確 [%d/%d]" with file,
// length, record size). *empty (when given) is set when the file holds no record.
std::string PrecheckFile(const std::string &path, ImportKind kind, bool *empty);

// The text of the status panel when a batch file is refused whole for records of a wrong form.
std::string MalformedFileText(int count);

// A system log line of a pass.
struct ImportLog {
    std::string line;
    int level = 0;
};
// One step of a pass, in the order a pass delivers them: a record of the file (number >= 1)
// or the verdict on a whole malformed batch file (number 0). Its log lines come first, then
// its record error, then its record. A stopped pass stops before a record's step.
struct ImportStep {
    int number = 0;
    std::vector<ImportLog> logs;
    std::string recordError; // "" none: the text for the status panel
    bool delivered = false;  // record is delivered
    ImportRecord record;     // only when delivered
    ImportCounts counts;     // the pass's counts once this step is done
};
struct ParsedFile {
    std::vector<ImportStep> steps;
    ImportCounts counts; // after the last step (zero for a file without records)
};

// Reads and checks a whole file's bytes the way a pass of the worker does (see TFile2Grid),
// with the firm's recommended stock codes for the record checks.
ParsedFile ParseImport(std::string_view bytes, ImportKind kind,
                       const std::vector<std::string> &recommended);

// A long-lived worker of one import kind. Its thread starts at once and waits for work between
// passes. A pass reads and checks the file on the worker thread and hands checked records to
// the owner's thread in batches, in file order; it never touches the sheet. Everything is
// delivered through queued calls on the owner's thread and dropped once the owner (or the
// worker) is destroyed.
//
// Batch: every record's form is checked first (CR LF at its end, digits in price and volume,
// well-formed code page 950); a file with a malformed record is refused whole. Then the record
// checks (side, recommended stock, volume) stop the pass at the first failing record; the
// records before it are delivered. Query kinds: a record that fails a check is logged and
// skipped, and the load goes on.
class TFile2Grid : public QObject {
    Q_OBJECT
  public:
    // The worker becomes a child of owner (so it goes with it at the latest).
    TFile2Grid(ImportKind kind, QObject *owner);
    ~TFile2Grid() override; // tells a running pass to stop, ends the thread, waits for it

    // Starts a pass over path with the firm's recommended stock codes for the record checks.
    // False, with the reason in *error, when a pass is running or the thread cannot run.
    bool start(const std::string &path, std::vector<std::string> recommended, std::string *error);
    void stop();          // a running pass stops between records (then onFinished with stopped)
    bool running() const; // a pass is running (until its onFinished has been delivered)
    ImportKind kind() const { return kind_; }

    // Delivered on the owner's thread, in this order for a pass: onLog, onRecordError and
    // onRecords in the order they occur, then onFinished once.
    std::function<void(std::vector<ImportRecord> records)> onRecords; // checked records
    std::function<void(const std::string &line, int level)> onLog;    // system log lines
    // A record check's text for the status panel (Batch: the pass stopped at that record).
    std::function<void(const std::string &message)> onRecordError;
    std::function<void(ImportCounts counts)> onFinished;

    // Records handed over in one delivery at most.
    static constexpr std::size_t kBatchSize = 200;

  private:
    struct Pass;
    void threadMain();
    void runPass(Pass &pass);
    // Runs fn on the owner's thread unless the owner or this worker is gone by then.
    void post(std::function<void(TFile2Grid &)> fn);

    const ImportKind kind_;
    QPointer<QObject> owner_;
    const bool ownerGiven_;
    std::unique_ptr<QObject> relay_; // lives in the owner's thread; receives the queued calls
    bool running_ = false;           // owner's thread only
    std::string threadError_;        // why the thread could not start

    std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<Pass> pending_; // the next pass, handed to the thread
    bool quit_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---- export ----

struct ExportSide {        // one side of a sheet row as the sheet's logic sees it
    std::string stock;     // code
    char side = 'B';       // 'B' bid, 'S' ask
    int status = 0;        // side status 0-7
    bool modified = false; // any of its three cells marked modified
    bool normal = false;   // the side check (classification only) gives Normal
    bool hasReference = false;
    std::string statusText; // the side's two-character status-code text ("" none)
    long long confirmedPrice = 0, confirmedVolume = 0; // hundredths, shares
    long long shownPrice = 0, shownVolume = 0;         // hundredths, lots x 1000 + odd
};

inline constexpr int kExportClasses = 6;

// The records (each ending in CR LF) class cls (1..6) writes for the sides, in the given order:
//   1 完成狀態之報價  status 3          quote file record of the confirmed values
//   2 錯誤狀態之報價  status 4, 5, 6    quote file record of the shown values
//   3 尚未申報之報價  status 1, 2       short record of the shown values, modified sides only
//   4 已申報之報價    status 3, 4, 5    quote file record of the confirmed values, sides with a
//                                       reference only
//   5 全部之報價      every side        confirmed values with a reference, else (modified
//                                       sides) the shown values
//   6 存成匯入檔      every side        short record of the shown values
// Only sides whose side check gives Normal; references always zeros, the status field the
// side's status-code text.
std::vector<std::string> ExportRecords(int cls, const std::vector<ExportSide> &sides);

// The six classes' names, files and captions. A class's file is the one chosen last with
// "另存新檔" (remembered under "QuotationExport" + n in section "Files" of the settings file),
// else "U02" in the upload folder (classes 3 and 6) or in the download folder (the others).
class ExportFiles {
  public:
    explicit ExportFiles(WindowContext &ctx); // reads the remembered files
    static std::string ClassName(int cls);
    std::string file(int cls) const;               // full path
    std::string caption(int cls) const;            // "儲存至 " + file name
    void choose(int cls, const std::string &path); // "另存新檔": replaces and remembers

  private:
    WindowContext &ctx_;
    std::string files_[kExportClasses];
};

// Writes the records to path: written beside it (same folder, temporary name) and moved over
// path only when complete, so a failed write keeps the previous export. False with *error the
// log text: "檔案路徑 %s 無法存取" (folder unusable), "檔案 %s 無法開啟", "無法匯出檔案: " +
// reason.
bool WriteExport(const std::string &path, const std::vector<std::string> &records,
                 std::string *error);

namespace hooks {
// Makes every following export write fail after that many records (-1: writes never fail).
void FailExportWritesAfter(int records);
} // namespace hooks

} // namespace quotefiles
