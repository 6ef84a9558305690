/*
 * Reads and writes the order files. Import files are checked and cut into fixed-size records that
 * each end in a two-byte line end. The order list file is parsed line by line, export and import
 * lines are formatted, and files are appended to or replaced through a temporary file.
 * ImportReader polls an import file on its own thread from a byte offset, parses each newly grown
 * part and posts the result as chunks to the owner's thread through a relay object. Batch mode
 * reads once; continuous mode polls until a malformed record, a shrink, an error or stop(), and
 * each stop is marked by a chunk with end set, which clears running_ on the owner's thread.
 */
#include "orders/orderfiles.h"

#include "orders/orderformats.h"

#include "controls/cp950.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orderfiles {

using orders::ExportLine;
using orders::ImportLine;

namespace {

// Message texts are built as code page 950 bytes so that they join the record bytes they quote.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Digits with at most one point and at most two decimals, blanks around allowed, as
// hundredths; nullopt otherwise.
std::optional<long long> PriceHundredths(std::string_view field) {
    // " 12.5 " trims to "12.5": 12 * 100 + 5 * 10 = 1250. "12.05" gives 1205, and "12." gives 1200
    // because an empty fraction is allowed.
    const std::string t = Trim(field);
    const auto dot = t.find('.');
    const std::string whole = t.substr(0, dot);
    const std::string frac = dot == std::string::npos ? "" : t.substr(dot + 1);
    if (!AllDigits(whole) || (dot != std::string::npos && !frac.empty() && !AllDigits(frac)) ||
        frac.size() > 2)
        return std::nullopt;
    long long v = std::stoll(whole) * 100;
    if (!frac.empty()) v += std::stoll(frac) * (frac.size() == 1 ? 10 : 1);
    return v;
}

// Accepts CR LF as well as LF CR.
bool IsLineEnd(std::string_view two) {
    return two == "\r\n" || two == "\n\r";
}

// Called only on bodies that passed RecordFormFault, so price and quantity are already known to
// parse; an empty operation or side becomes a blank.
ImportRecord ReadImport(std::string_view body, int line) {
    ImportRecord r;
    r.line = line;
    r.bytes = std::string(body);
    r.marketSeq = ImportLine.text(body, "marketSeq");
    const std::string op = ImportLine.raw(body, "operation");
    r.operation = op.empty() ? ' ' : op[0];
    r.account = ImportLine.text(body, "account");
    r.stock = ImportLine.text(body, "stock");
    const std::string side = ImportLine.raw(body, "side");
    r.side = side.empty() ? ' ' : side[0];
    r.price = PriceHundredths(ImportLine.raw(body, "price")).value_or(0);
    r.quantity = std::stoll(Trim(ImportLine.raw(body, "quantity")));
    r.broker = ImportLine.text(body, "broker");
    r.user = ImportLine.raw(body, "user");
    return r;
}

std::string ErrnoText() {
    return std::generic_category().message(errno);
}

} // namespace

// Checks run in order and only the first fault is reported; an empty result means the body is well
// formed. Price must parse and be above zero, and quantity must be all digits and above zero.
std::string RecordFormFault(std::string_view body) {
    if (body.size() != ImportLine.length())
        return L("記錄長度不正確 [") + std::to_string(body.size()) + "/49]";
    if (body.find_first_of("\r\n") != std::string_view::npos) return L("記錄中含有換行字元");
    if (!IsPrintableCp950(body)) return L("含有不正確的字碼");
    const auto price = PriceHundredths(ImportLine.raw(body, "price"));
    if (!price) return L("價格非為數字(至多兩位小數)[") + ImportLine.raw(body, "price") + "]";
    if (*price <= 0) return L("價格應大於零[") + ImportLine.raw(body, "price") + "]";
    const std::string qty = Trim(ImportLine.raw(body, "quantity"));
    if (!AllDigits(qty)) return L("數量非為數字[") + ImportLine.raw(body, "quantity") + "]";
    if (std::stoll(qty) <= 0) return L("數量應大於零[") + ImportLine.raw(body, "quantity") + "]";
    return {};
}

// Walks the bytes one record at a time, numbering lines from firstLine. Continuous mode stops at
// the first fault, and at a short tail, which may still be being written. Batch mode lists every
// fault and then drops all records. consumed ends after the last good record, so a reader resumes
// there.
ParsedImport ParseImport(std::string_view bytes, ImportMode mode, int firstLine) {
    ParsedImport out;
    const std::size_t n = kImportRecordSize;
    int line = firstLine;
    for (std::size_t at = 0; at < bytes.size(); at += n, ++line) {
        const std::string_view rec = bytes.substr(at, n);
        std::string fault;
        if (rec.size() < n) {
            if (mode == ImportMode::Continuous) {
                out.incompleteTail = true;
                break;
            }
            fault = L("記錄不完整,缺少換行字元 [") + std::to_string(rec.size()) + "/51]";
        } else if (!IsLineEnd(rec.substr(49))) {
            fault = L("記錄結尾不是換行字元(CR LF)");
        } else {
            fault = RecordFormFault(rec.substr(0, 49));
        }
        if (!fault.empty()) {
            out.malformed.push_back({line, fault, std::string(rec)});
            if (mode == ImportMode::Continuous) break;
            continue;
        }
        out.records.push_back(ReadImport(rec.substr(0, 49), line));
        out.consumed = at + n;
    }
    if (mode == ImportMode::Batch && !out.malformed.empty()) out.records.clear();
    return out;
}

// A missing file fails in batch mode; in continuous mode it is created empty by opening it for
// append, and the check passes with size 0. A path that is not a regular file, or that cannot be
// read, fails in both modes.
std::string PrecheckImport(const std::string &path, ImportMode mode, long long *size) {
    if (size) *size = 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (mode == ImportMode::Continuous) {
            std::FILE *f = std::fopen(path.c_str(), "ab");
            if (f) {
                std::fclose(f);
                return {};
            }
        }
        return L("檔案 ") + path + L(" 無法開啟");
    }
    if (!S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0)
        return L("檔案 ") + path + L(" 無法開啟");
    const auto length = static_cast<long long>(st.st_size);
    if (size) *size = length;
    // A growing file may end inside a record that is still being written.
    if (mode == ImportMode::Batch && length % static_cast<long long>(kImportRecordSize) != 0)
        return path + L(" 檔案長度不正確 [") + std::to_string(length) + "/" +
               std::to_string(kImportRecordSize) + "]";
    return {};
}

// Line numbers count blank lines too, so a skipped message points at the real line of the file. A
// bad line is reported and skipped without stopping the parse.
ParsedOrderFile ParseOrderFile(std::string_view bytes) {
    ParsedOrderFile out;
    int n = 0;
    for (const std::string &line : SplitLines(bytes)) {
        ++n;
        if (Trim(line).empty()) continue;
        OrderFileEntry e;
        const LineLayout &t = orders::OrderListLine;
        e.stock = t.text(line, "stock");
        e.orderNo = t.text(line, "orderNo");
        e.broker = t.text(line, "broker");
        e.marketSeq = t.raw(line, "marketSeq");
        e.account = t.text(line, "account");
        const std::string unit = t.raw(line, "unit");
        const std::string side = t.raw(line, "side");
        const auto price = t.scaled(line, "price");
        const auto qty = t.scaled(line, "quantity");
        e.time = t.raw(line, "time");
        const bool good = e.marketSeq.size() == 7 && AllDigits(e.marketSeq) && !e.stock.empty() &&
                          (unit == "1" || unit == "2") && side.size() == 1 && side[0] >= '1' &&
                          side[0] <= '4' && price && qty && *qty >= 0 && e.time.size() == 6 &&
                          AllDigits(e.time) && IsPrintableCp950(line);
        if (!good) {
            out.skipped.push_back(L("OrderB:委託明細資料格式有誤,略過第") + std::to_string(n) +
                                  L("行[") + line + "]");
            continue;
        }
        e.unit = unit[0];
        e.side = side[0];
        e.price = *price;
        e.quantity = *qty;
        out.entries.push_back(std::move(e));
    }
    return out;
}

// Compares the first 2 characters when the firm begins with '9' and the first 3 otherwise: "9A12"
// matches "9A34", and "1234" matches "1235". An empty firm needs 3 characters, so it never
// matches.
bool SameFirm(std::string_view firm, std::string_view broker) {
    const std::size_t n = (!firm.empty() && firm[0] == '9') ? 2 : 3;
    return firm.size() >= n && broker.size() >= n && firm.substr(0, n) == broker.substr(0, n);
}

namespace {
// Only export lines carry the market sequence number at the front and the status before the user;
// a sequence number that is not all digits is written as seven X, and a value EncodeScaled cannot
// fit is written as zeros.
std::string Body(const ExportFields &f, bool exportLine) {
    std::string s;
    const std::string seq = AllDigits(f.marketSeq) ? PadLeftTo(f.marketSeq, 7) : "XXXXXXX";
    const std::string account = PadLeftTo(Trim(f.account), 7);
    const std::string price = EncodeScaled(ExportLine.field("price"), f.price).value_or("0000.00");
    const std::string qty =
        EncodeScaled(ExportLine.field("quantity"), f.quantity).value_or("00000000");
    if (exportLine) s += seq;
    s += account + PadRightTo(f.stock, 6) + PadRightTo(f.side, 1) + price + qty +
         PadRightTo(f.broker, 4);
    if (exportLine) s += PadLeftTo(f.status, 2, ' ');
    s += PadRightTo(f.user, 8);
    return s;
}
} // namespace

std::string FormatExportLine(const ExportFields &f) {
    return Body(f, true) + "\r\n";
}

// Puts seven blanks and the letter A ahead of the shared body, which here has no sequence number
// or status.
std::string FormatImportLine(const ExportFields &f) {
    return "       A" + Body(f, false) + "\r\n";
}

bool AppendToFile(const std::string &path, std::string_view bytes, std::string *error) {
    std::FILE *f = std::fopen(path.c_str(), "ab");
    if (!f) {
        if (error) *error = ErrnoText();
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int writeErr = errno;
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) {
        // A failed write keeps the write's errno; when only fclose failed, fclose's errno is kept.
        errno = ok ? errno : writeErr;
        if (error) *error = ErrnoText();
        return false;
    }
    return true;
}

// The bytes go to path + ".tmp", which is renamed over the path only after a full write and close.
// On any failure the temporary file is removed, and the error text comes from the rename when it
// failed and from errno otherwise.
bool ReplaceFile(const std::string &path, std::string_view bytes, std::string *error) {
    const std::string temp = path + ".tmp";
    std::FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        if (error) *error = ErrnoText();
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (ok && closed) {
        std::filesystem::rename(temp, path, ec);
        if (!ec) return true;
    }
    if (error) *error = ec ? ec.message() : ErrnoText();
    std::filesystem::remove(temp, ec);
    return false;
}

// ---- the reader thread --------------------------------------------------------------------

ImportReader::ImportReader(ImportMode mode, QObject *owner, int intervalMs)
    : QObject(owner), mode_(mode), owner_(owner), intervalMs_(intervalMs),
      relay_(std::make_unique<QObject>()) {
    // The relay lives on the owner's thread, so the lambdas that post queues on it run there.
    if (owner) relay_->moveToThread(owner->thread());
}

// The thread is told to stop and joined before the relay is released.
ImportReader::~ImportReader() {
    stop();
    if (thread_.joinable()) thread_.join();
    relay_.reset();
}

// Refuses while a run is active and joins a thread that has already finished; running_ is set
// before the thread starts and is reset if the thread cannot be created.
bool ImportReader::start(const std::string &path, std::size_t offset) {
    if (running_) return false;
    if (thread_.joinable()) thread_.join();
    stop_ = false;
    running_ = true;
    try {
        thread_ = std::thread([this, path, offset] { run(path, offset); });
    } catch (const std::system_error &) {
        running_ = false;
        return false;
    }
    return true;
}

// stop_ is set under the mutex, so the reader cannot miss the wake-up between checking its
// predicate and starting to wait.
void ImportReader::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

// Runs on the owner's thread; running_ is cleared only when the end chunk arrives there, and
// nothing is delivered once owner_ is null.
void ImportReader::post(ReaderChunk chunk) {
    const bool end = chunk.end;
    QMetaObject::invokeMethod(
        relay_.get(),
        [this, chunk = std::move(chunk), end] {
            if (!owner_) return;
            if (end) running_ = false;
            if (onChunk) onChunk(chunk);
        },
        Qt::QueuedConnection);
}

// lastSize starts at -1, so the first size read never counts as a shrink; a file that is now
// smaller than the offset also stops the run.
void ImportReader::run(std::string path, std::size_t offset) {
    long long lastSize = -1;
    for (;;) {
        ReaderChunk chunk;
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec) {
            chunk.end = true;
            chunk.stopReason = L("檔案 ") + path + L(" 無法開啟");
            post(std::move(chunk));
            return;
        }
        chunk.fileSize = static_cast<long long>(size);
        if (chunk.fileSize < lastSize || static_cast<std::size_t>(size) < offset) {
            chunk.end = true;
            chunk.stopReason = L("檔案 ") + path + L(" 長度變小 [") + std::to_string(lastSize) +
                               "->" + std::to_string(chunk.fileSize) + L("],停止自動匯入");
            post(std::move(chunk));
            return;
        }
        lastSize = chunk.fileSize;
        if (static_cast<std::size_t>(size) > offset) {
            std::string bytes;
            std::ifstream in(path, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(offset));
            bytes.assign(std::istreambuf_iterator<char>(in), {});
            if (!in.eof() && in.fail()) {
                chunk.end = true;
                chunk.stopReason = L("檔案 ") + path + L(" 無法讀取");
                post(std::move(chunk));
                return;
            }
            chunk.parsed =
                ParseImport(bytes, mode_, static_cast<int>(offset / kImportRecordSize) + 1);
            // Only whole good records advance the offset, so an incomplete tail is read again on
            // the next pass.
            offset += chunk.parsed.consumed;
        }
        if (mode_ == ImportMode::Batch || !chunk.parsed.malformed.empty()) chunk.end = true;
        const bool end = chunk.end;
        // A pass that found no new records and did not end posts nothing.
        if (end || !chunk.parsed.records.empty()) post(std::move(chunk));
        if (end) return;
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(intervalMs_),
                       [this] { return stop_.load(); });
        // A stop ends the run with one last end chunk that carries the last size seen.
        if (stop_) {
            lock.unlock();
            ReaderChunk last;
            last.end = true;
            last.fileSize = lastSize;
            post(std::move(last));
            return;
        }
    }
}

} // namespace orderfiles
