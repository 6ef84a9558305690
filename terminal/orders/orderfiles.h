// The order list's files: the batch order files a dealer's other programs prepare ("U07" read
// once, "U08" read as it grows), the order file of an order query, and the exports ("U09" lines
// of the list's state, import lines of "存成匯入檔").
//
//   ParseImport       splits and checks the form of import records: what a reader pass hands
//                     over (records of sound form, malformed records with the reason)
//   PrecheckImport    the checks on the UI thread before an import starts
//   ParseOrderFile    the order file's lines (bad lines skipped, each with a log line)
//   SameFirm          whether a broker code belongs to the logged-in firm
//   FormatExportLine, FormatImportLine   one "U09" line, one import line
//   AppendToFile, ReplaceFile             writing with the failure's text
//   ImportReader      the reader thread: reads and splits, never touches the list
//
// Every text is code page 950 bytes; prices are hundredths, quantities shares.
#pragma once

#include "orders/orderformats.h"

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

namespace orderfiles {

// The lines are described in orders/orderformats.h (ImportLine, OrderListLine, ExportLine).
inline constexpr std::size_t kImportRecordSize = orders::kImportRecordLength;

enum class ImportMode {
    Batch,      // "U07": the whole file at once; any malformed record refuses the whole file
    Continuous, // "U08": read as it grows; only an incomplete last record waits
};

// A record of sound form.
struct ImportRecord {
    int line = 0;           // 1-based record number in the file
    std::string bytes;      // the 49 bytes without the line end
    std::string marketSeq;  // trimmed; empty for a new order
    char operation = ' ';   // 'A', 'U', 'D' or what the file holds
    std::string account;    // as in the file, trimmed
    std::string stock;      // trimmed
    char side = ' ';        // as in the file
    long long price = 0;    // hundredths
    long long quantity = 0; // shares
    std::string broker;     // trimmed
    std::string user;       // the 8 bytes as in the file
};

struct MalformedRecord {
    int line = 0;
    std::string reason; // code page 950
    std::string bytes;  // the record's bytes as read (at most 51)
};

struct ParsedImport {
    std::vector<ImportRecord> records;
    std::vector<MalformedRecord> malformed; // Continuous: at most one, the record that stops it
    std::size_t consumed = 0;               // bytes of the records handed over
    bool incompleteTail = false;            // Continuous: a last record without all its bytes
};

// Splits bytes into 51-byte records and checks their form: the line end (CR LF or LF CR) at
// 50-51, no line end inside, well-formed code page 950 text, price digits with at most two
// decimals above zero, quantity digits above zero. firstLine numbers the first record.
// Batch: every malformed record is listed (the caller queues nothing then); a record cut short
// at the end is malformed. Continuous: reading stops at the first malformed record; an
// incomplete last record is left unconsumed.
ParsedImport ParseImport(std::string_view bytes, ImportMode mode, int firstLine = 1);

// The form fault of one record of 49 bytes (without line end): "" when sound.
std::string RecordFormFault(std::string_view body);

// Checks before an import: "" when it may start; otherwise the message ("檔案 " + path +
// " 無法開啟", "%s 檔案長度不正確 [%d/%d]"). A missing U08 is created empty. *size gets the
// file's length.
std::string PrecheckImport(const std::string &path, ImportMode mode, long long *size);

// A line of the order file read into its values.
struct OrderFileEntry {
    std::string stock, orderNo, broker, marketSeq, account;
    char unit = '1'; // '1' lots, '2' shares
    char side = '1'; // '1'-'4'
    long long price = 0, quantity = 0;
    std::string time; // hhmmss
};
struct ParsedOrderFile {
    std::vector<OrderFileEntry> entries;
    std::vector<std::string> skipped; // log lines of skipped lines
};
ParsedOrderFile ParseOrderFile(std::string_view bytes);

// True when broker belongs to the firm of the logged-in broker code: the same first three
// characters, or the same first two when the firm's code starts with "9".
bool SameFirm(std::string_view firm, std::string_view broker);

// What an export line is made of.
struct ExportFields {
    std::string marketSeq; // digits, or anything else for an order without one yet
    std::string account;
    std::string stock;
    std::string side;       // "1"-"4"
    long long price = 0;    // hundredths
    long long quantity = 0; // shares
    std::string broker;
    std::string status; // right-aligned in two with blanks
    std::string user;
};
// One "U09" line with its CR LF.
std::string FormatExportLine(const ExportFields &f);
// One import line of a new order ("       A" + account ... user) with its CR LF.
std::string FormatImportLine(const ExportFields &f);

// Appends bytes to a file (created when missing); false with the reason in *error.
bool AppendToFile(const std::string &path, std::string_view bytes, std::string *error);
// Writes a file whole under a temporary name and renames it over the old one.
bool ReplaceFile(const std::string &path, std::string_view bytes, std::string *error);

// One pass of the reader handed to the owner's thread.
struct ReaderChunk {
    ParsedImport parsed;
    bool end = false;       // the reader stopped (after this chunk)
    std::string stopReason; // why it stopped: "" for the end of a batch file or stop()
    long long fileSize = 0; // the file's length at this pass
};

// The reader thread of one import: reads the file from an offset, splits and checks the form
// of its records (ParseImport) and hands each pass to its owner's thread. It never sees the
// list. Batch: one pass. Continuous: a pass every interval while new bytes arrive, stopping at
// a malformed record, when the file shrinks or on stop(). Deliveries are dropped once the
// owner or the reader is gone.
class ImportReader : public QObject {
    Q_OBJECT
  public:
    ImportReader(ImportMode mode, QObject *owner, int intervalMs = 1000);
    ~ImportReader() override; // stops and waits for the thread

    // Starts reading path at offset (the record number of the first record is offset / 51 + 1).
    bool start(const std::string &path, std::size_t offset);
    void stop();
    bool running() const { return running_; }
    ImportMode mode() const { return mode_; }

    std::function<void(const ReaderChunk &chunk)> onChunk;

  private:
    void run(std::string path, std::size_t offset);
    void post(ReaderChunk chunk);

    const ImportMode mode_;
    QPointer<QObject> owner_;
    const int intervalMs_;
    std::unique_ptr<QObject> relay_;
    bool running_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace orderfiles
