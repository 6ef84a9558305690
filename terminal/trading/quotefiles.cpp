/*
 * Reads quotation import files and writes quotation exports for the sheet. An import is prechecked
 * on the UI thread (PrecheckFile). A TFile2Grid worker thread then reads the whole file,
 * ParseImport turns its bytes into an ordered list of steps, and runPass replays those steps to
 * the owner's thread as queued calls on relay_, gathering delivered records into batches. The
 * worker shares mutex_, wake_, pending_ and quit_ with its thread; stop_ is atomic, and running_
 * is touched only on the owner's thread. Export runs the other way: ExportRecords picks and
 * formats records per class, ExportFiles names each class's target, and WriteExport replaces that
 * file through a temporary file.
 */
#include "trading/quotefiles.h"

#include "controls/cp950.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"
#include "trading/quoteformats.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quotefiles {

namespace {

// Every text here is code page 950 bytes, so UTF-8 literals pass through cp950::lit before use.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// The record's form and its length without CR LF.
const LineLayout &LayoutOf(ImportKind kind) {
    // Batch files hold short records (23 bytes of fields); both query kinds hold quote file
    // records (39 bytes).
    return kind == ImportKind::Batch ? quote::ShortRecord : quote::FileRecord;
}

// Prefix of a record's log line, with the 1-based number n placed between the two literal parts.
std::string RecordNo(int n) {
    return L("第 ") + std::to_string(n) + L(" 行 ");
}

// What is wrong with the form of one record (without CR LF): "" when its length, bytes, price
// and volume are sound. A blank volume is of sound form (the record checks refuse it).
std::string FormFault(const LineLayout &layout, std::string_view body) {
    // The checks run in order and only the first fault is reported: length, then bytes, then
    // price, then volume. A 20-byte Batch body, for example, gives a text ending in [20/23].
    if (body.size() != layout.length())
        return L("記錄長度不正確 [") + std::to_string(body.size()) + "/" +
               std::to_string(layout.length()) + "]";
    if (!IsPrintableCp950(body)) return L("含有不正確的字碼");
    const std::string price = layout.raw(body, "price");
    // The price is trimmed before the digit test, so blanks around the digits pass; the fault
    // shows the untrimmed field.
    if (!AllDigits(Trim(price))) return L("價格欄位不是數字[") + price + "]";
    const std::string volume = layout.raw(body, "volume");
    const std::string v = Trim(volume);
    if (!v.empty() && !AllDigits(v)) return L("數量欄位不是數字[") + volume + "]";
    return {};
}

// A record of sound form read into its values.
ImportRecord ReadRecord(ImportKind kind, std::string_view body, int number) {
    // Assumes FormFault found nothing. Fields are read by name from the layout without further
    // checks, and a price or volume that cannot be scaled becomes 0.
    const LineLayout &layout = LayoutOf(kind);
    ImportRecord r;
    r.number = number;
    r.stock = layout.text(body, "stock");
    const std::string side = layout.raw(body, "side");
    // An empty side field becomes a blank, which CheckRecord then refuses as neither B nor S.
    r.side = side.empty() ? ' ' : side[0];
    r.price = layout.scaled(body, "price").value_or(0);
    r.volume = layout.scaled(body, "volume").value_or(0);
    // Tested on the untrimmed field, unlike FormFault's trimmed test.
    r.volumeAllDigits = AllDigits(layout.raw(body, "volume"));
    // Only quote file records carry reference, reference8 and status; Batch records leave them
    // empty.
    if (kind != ImportKind::Batch) {
        r.reference = layout.raw(body, "reference");
        r.reference8 = layout.raw(body, "reference8");
        r.status = layout.raw(body, "status");
    }
    return r;
}

// The record checks: "" when the record may be applied, else the status panel's text.
std::string CheckRecord(const ImportRecord &r, std::string_view volumeField,
                        const std::vector<std::string> &recommended, bool *notRecommended) {
    *notRecommended = false;
    // Stops at the first failure, in a fixed order: side, then recommended stock, then volume.
    if (r.side != 'B' && r.side != 'S')
        return L("報價視窗:匯入資料錯誤[股票") + r.stock + L(" 買賣別應為B或S]");
    // Exact match of the stock code against the recommended list passed in.
    if (std::find(recommended.begin(), recommended.end(), r.stock) == recommended.end()) {
        *notRecommended = true;
        return L("報價視窗:匯入資料錯誤[股票") + r.stock + L("不是本公司推薦股票]");
    }
    // The raw field is tested for blanks because r.volume is 0 both for a blank field and for a
    // written zero.
    if (Trim(volumeField).empty() || r.volume > kMaxImportVolume)
        return L("報價視窗:匯入資料錯誤[股票") + r.stock +
               L("數量空白或超過QAX主機所能處理的長度(99,999,999)]");
    return {};
}

} // namespace

// Adds CR LF: 23 + 2 = 25 for Batch, 39 + 2 = 41 for the query kinds.
std::size_t RecordSize(ImportKind kind) {
    return LayoutOf(kind).length() + 2;
}

std::string PrecheckFile(const std::string &path, ImportKind kind, bool *empty) {
    if (empty) *empty = false;
    struct stat st {};
    // A missing path, a path that is not a regular file and an unreadable file all give the same
    // open text.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK))
        return L("檔案 ") + path + L(" 無法開啟");
    const auto length = static_cast<long long>(st.st_size);
    const auto size = static_cast<long long>(RecordSize(kind));
    // The file must hold whole records. A 75-byte Batch file passes as three records; a 50-byte
    // query file fails with [50/41].
    if (length % size != 0)
        return path + L(" 檔案長度不正確 [") + std::to_string(length) + "/" + std::to_string(size) +
               "]";
    // A zero-length file passes with *empty set, so the caller can tell it apart from a file with
    // records.
    if (empty) *empty = length == 0;
    return {};
}

std::string MalformedFileText(int count) {
    return L("匯入檔案格式錯誤 ") + std::to_string(count) + L(" 筆");
}

// ---- the import worker -------------------------------------------------------------------

struct TFile2Grid::Pass {
    std::string path;
    std::vector<std::string> recommended;
};

// Moving relay_ into the owner's thread makes the queued calls from post() run there; without an
// owner, relay_ stays in the constructing thread. The thread starts in the body, after every
// member is initialized. If it cannot be created, the reason is kept in threadError_ for start()
// to report, and the constructor does not throw.
TFile2Grid::TFile2Grid(ImportKind kind, QObject *owner)
    : QObject(owner), kind_(kind), owner_(owner), ownerGiven_(owner != nullptr),
      relay_(std::make_unique<QObject>()) {
    if (owner) relay_->moveToThread(owner->thread());
    try {
        thread_ = std::thread([this] { threadMain(); });
    } catch (const std::system_error &e) {
        threadError_ = e.what();
    }
}

// quit_ ends the wait between passes and stop_ ends a running pass at its next record step. join()
// therefore returns only after any pass in progress has finished reading and parsing its file and
// reached that point. The queued lambdas capture this, so resetting relay_ discards the ones not
// yet run before the worker is gone.
TFile2Grid::~TFile2Grid() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    relay_.reset(); // drops what the thread posted and was not delivered yet
}

bool TFile2Grid::start(const std::string &path, std::vector<std::string> recommended,
                       std::string *error) {
    std::string why;
    // running_ stays true until the previous pass's onFinished is delivered, so a second start
    // before then is refused.
    if (running_)
        why = L("檔案匯入執行中");
    else if (!thread_.joinable())
        why = threadError_.empty() ? std::string("thread not running") : threadError_;
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    // Cleared before the pass is queued, so a stop() from an earlier pass cannot end this one at
    // once.
    stop_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Handed over under mutex_; threadMain takes ownership and leaves pending_ null.
        pending_ = std::make_unique<Pass>(Pass{path, std::move(recommended)});
    }
    running_ = true;
    wake_.notify_one();
    return true;
}

void TFile2Grid::stop() {
    // Does nothing while idle.
    if (running_) stop_ = true;
}

bool TFile2Grid::running() const {
    return running_;
}

// The lambda runs on relay_'s thread through a queued call. When an owner was given and its
// QPointer has gone null, the call is dropped; a worker without an owner always runs it.
void TFile2Grid::post(std::function<void(TFile2Grid &)> fn) {
    QMetaObject::invokeMethod(
        relay_.get(),
        [this, fn = std::move(fn)] {
            if (ownerGiven_ && !owner_) return;
            fn(*this);
        },
        Qt::QueuedConnection);
}

void TFile2Grid::threadMain() {
    for (;;) {
        std::unique_ptr<Pass> pass;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // quit_ is checked before pending_, so destruction during a wait ends the thread even
            // when a pass is queued.
            wake_.wait(lock, [this] { return quit_ || pending_ != nullptr; });
            if (quit_) return;
            pass = std::move(pending_);
        }
        // runPass runs without the lock, so start() and the destructor can take mutex_ meanwhile.
        runPass(*pass);
    }
}

// The file is read and parsed completely first, then its steps are replayed as queued calls.
// stop() is therefore seen only during the replay, between record steps.
void TFile2Grid::runPass(Pass &pass) {
    ImportCounts counts;
    std::vector<ImportRecord> batch;
    // Delivered records are posted together, at most kBatchSize per call. batch is cleared after
    // the move because a moved-from vector is left in an unspecified state.
    auto flush = [&] {
        if (batch.empty()) return;
        post([records = std::move(batch)](TFile2Grid &w) mutable {
            if (w.onRecords) w.onRecords(std::move(records));
        });
        batch.clear();
    };
    auto log = [&](std::string line, int level) {
        // Every log line, record error and finish flushes first, so the owner sees records and
        // messages in file order.
        flush();
        post([line = std::move(line), level](TFile2Grid &w) {
            if (w.onLog) w.onLog(line, level);
        });
    };
    auto recordError = [&](std::string text) {
        flush();
        post([text = std::move(text)](TFile2Grid &w) {
            if (w.onRecordError) w.onRecordError(text);
        });
    };
    // True once stop() has ended the pass: checked before each record.
    auto stopping = [&] {
        if (stop_) counts.stopped = true;
        return counts.stopped;
    };
    // running_ is cleared on the owner's thread just before onFinished, which keeps running() true
    // until then.
    auto finish = [&] {
        flush();
        post([counts](TFile2Grid &w) {
            w.running_ = false;
            if (w.onFinished) w.onFinished(counts);
        });
    };

    // Step 1 opens the file, step 2 reads it.
    auto readError = [&](int step) {
        // errno is read before anything else, and before close() in the read-failure path, so no
        // later call can change it.
        const std::string reason = std::generic_category().message(errno);
        log(L("檔案 ") + pass.path + L(" 無法讀取") + ":[" + std::to_string(step) + "]" + reason,
            2);
    };
    std::string bytes;
    const int fd = ::open(pass.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        readError(1);
        finish();
        return;
    }
    // Reads in 64 KiB chunks until end of file, retrying reads interrupted by a signal.
    for (char buf[65536];;) {
        const ssize_t k = ::read(fd, buf, sizeof buf);
        if (k == 0) break;
        if (k < 0) {
            if (errno == EINTR) continue;
            readError(2);
            ::close(fd);
            finish();
            return;
        }
        bytes.append(buf, static_cast<std::size_t>(k));
    }
    ::close(fd);

    const ParsedFile parsed = ParseImport(bytes, kind_, pass.recommended);
    for (const ImportStep &step : parsed.steps) {
        // stop_ is tested only at record steps (number >= 1); the verdict step of a refused Batch
        // file never tests it.
        if (step.number > 0 && stopping()) break;
        for (const ImportLog &l : step.logs)
            log(l.line, l.level);
        if (!step.recordError.empty()) recordError(step.recordError);
        if (step.delivered) {
            batch.push_back(step.record);
            if (batch.size() >= kBatchSize) flush();
        }
        // Each step carries the counts as they stood after it, so a stopped pass finishes with the
        // counts of what was replayed. stopped survives because stopping() sets it and the loop
        // breaks at once.
        counts = step.counts;
    }
    finish();
}

// Builds the steps without side effects; runPass replays them. add stamps each step with the
// counts as they stand at that moment.
ParsedFile ParseImport(std::string_view bytes, ImportKind kind,
                       const std::vector<std::string> &recommended) {
    ParsedFile out;
    ImportCounts &counts = out.counts;
    auto add = [&](ImportStep step) {
        step.counts = counts;
        out.steps.push_back(std::move(step));
    };
    const LineLayout &layout = LayoutOf(kind);
    // Applies the record checks to a record of sound form; false when it fails them.
    auto check = [&](std::string_view body, int number) {
        ImportStep step;
        step.number = number;
        ImportRecord r = ReadRecord(kind, body, number);
        bool notRecommended = false;
        const std::string fault =
            CheckRecord(r, layout.raw(body, "volume"), recommended, &notRecommended);
        // Each checked record adds to total and then to good or bad.
        ++counts.total;
        const bool good = fault.empty();
        if (good) {
            ++counts.good;
            step.delivered = true;
            step.record = std::move(r);
        } else {
            ++counts.bad;
            // A stock that is not recommended gets an extra level-1 line before the level-2 record
            // line.
            if (notRecommended)
                step.logs.push_back({L("股票:[") + r.stock + L("]不是本公司推薦股票"), 1});
            step.logs.push_back({RecordNo(number) + fault, 2});
            step.recordError = fault;
        }
        add(std::move(step));
        return good;
    };

    if (kind == ImportKind::Batch) {
        // Fixed records; the whole file's form is checked before anything is delivered.
        const std::size_t size = RecordSize(kind);
        // Rounds up, so a trailing partial record is examined too. With 25-byte records, 60 bytes
        // give n = 3; the third record is only 10 bytes long and FormFault refuses it for its
        // length.
        const std::size_t n = (bytes.size() + size - 1) / size;
        std::vector<std::string_view> bodies;
        std::vector<ImportStep> faults;
        for (std::size_t i = 0; i < n; ++i) {
            std::string_view rec = bytes.substr(i * size, size);
            std::string fault;
            // A full-size record must end in CR LF. A short tail is checked for form as it is,
            // without treating its last two bytes as a line end.
            if (rec.size() == size && rec.substr(size - 2) != "\r\n")
                fault = L("記錄結尾不是換行字元(CR LF)");
            else
                fault =
                    FormFault(layout, rec.substr(0, rec.size() == size ? size - 2 : rec.size()));
            if (!fault.empty()) {
                ImportStep step;
                step.number = static_cast<int>(i) + 1;
                step.logs.push_back({RecordNo(step.number) + fault, 2});
                faults.push_back(std::move(step));
            }
            // Bodies are kept even for faulty records, but they are used only when no record had a
            // fault.
            bodies.push_back(rec.substr(0, size - 2));
        }
        if (!faults.empty()) {
            // The form checks deliver nothing: the counts stay zero until the verdict.
            for (ImportStep &step : faults)
                add(std::move(step));
            const int malformed = static_cast<int>(faults.size());
            // total counts every record in the file, bad only the malformed ones, and good stays
            // 0.
            counts.total = static_cast<int>(n);
            counts.bad = malformed;
            ImportStep verdict;
            // The verdict keeps number 0, which marks it as the step for the whole file.
            verdict.recordError = MalformedFileText(malformed);
            add(std::move(verdict));
            return out;
        }
        for (std::size_t i = 0; i < bodies.size(); ++i)
            if (!check(bodies[i], static_cast<int>(i) + 1)) break;
    } else {
        // Lines of the query result; a line that is not a record of sound form is skipped.
        const std::vector<std::string> lines = SplitLines(bytes);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int number = static_cast<int>(i) + 1;
            // Each line stands on its own. A form fault is logged and counted as bad and loading
            // continues, and check()'s result is ignored for the same reason.
            const std::string fault = FormFault(layout, lines[i]);
            if (!fault.empty()) {
                ++counts.total;
                ++counts.bad;
                ImportStep step;
                step.number = number;
                step.logs.push_back({RecordNo(number) + fault, 2});
                add(std::move(step));
                continue;
            }
            check(lines[i], number);
        }
    }
    return out;
}

// ---- export ------------------------------------------------------------------------------

namespace {

// A record of the values with zero references, ending in CR LF; "" when a value does not fit.
std::string ExportRecord(bool full, const ExportSide &s, long long price, long long volume) {
    // full selects the 39-byte quote file form; otherwise the 23-byte short form is used.
    const LineLayout &layout = full ? quote::FileRecord : quote::ShortRecord;
    std::string line;
    if (full) {
        layout.set(line, "reference", "000000");
        layout.set(line, "reference8", "00000000");
        layout.set(line, "status", s.statusText);
    }
    layout.set(line, "stock", s.stock);
    layout.set(line, "side", std::string(1, s.side));
    // A false setScaled means the value does not fit its field; the empty result makes
    // ExportRecords leave the side out.
    if (!layout.setScaled(line, "price", price) || !layout.setScaled(line, "volume", volume))
        return {};
    return line + "\r\n";
}

// Membership in a short list of statuses, e.g. In(5, {4, 5, 6}) is true.
bool In(int status, std::initializer_list<int> set) {
    return std::find(set.begin(), set.end(), status) != set.end();
}

// Only '/' separates folders: "a/b/c.txt" gives "c.txt", and a path ending in '/' gives "".
std::string FileNameOf(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A bare name gives ".", "/x" gives "/", "a/b/c" gives "a/b".
std::string FolderOf(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// -1 turns the failure off; 0 fails before the first record is written.
int failWritesAfter = -1; // test hook

} // namespace

// Sides that are not Normal are skipped for every class, and an unknown cls writes nothing.
std::vector<std::string> ExportRecords(int cls, const std::vector<ExportSide> &sides) {
    std::vector<std::string> out;
    for (const ExportSide &s : sides) {
        if (!s.normal) continue;
        std::string rec;
        switch (cls) {
        case 1:
            if (s.status == 3) rec = ExportRecord(true, s, s.confirmedPrice, s.confirmedVolume);
            break;
        case 2:
            if (In(s.status, {4, 5, 6})) rec = ExportRecord(true, s, s.shownPrice, s.shownVolume);
            break;
        case 3:
            if (In(s.status, {1, 2}) && s.modified)
                rec = ExportRecord(false, s, s.shownPrice, s.shownVolume);
            break;
        case 4:
            if (In(s.status, {3, 4, 5}) && s.hasReference)
                rec = ExportRecord(true, s, s.confirmedPrice, s.confirmedVolume);
            break;
        case 5:
            if (s.hasReference)
                rec = ExportRecord(true, s, s.confirmedPrice, s.confirmedVolume);
            else if (s.modified)
                rec = ExportRecord(true, s, s.shownPrice, s.shownVolume);
            break;
        case 6:
            rec = ExportRecord(false, s, s.shownPrice, s.shownVolume);
            break;
        default:
            break;
        }
        // A side that yields no record, or whose values do not fit, is left out rather than ending
        // the export.
        if (!rec.empty()) out.push_back(std::move(rec));
    }
    return out;
}

ExportFiles::ExportFiles(WindowContext &ctx) : ctx_(ctx) {
    for (int n = 1; n <= kExportClasses; ++n) {
        std::string f = ctx_.settingIn("Files", "QuotationExport" + std::to_string(n));
        // Without a remembered file, classes 3 and 6 use the upload folder and the others the
        // download folder, each with the name U02 appended.
        if (f.empty()) f = (n == 3 || n == 6 ? ctx_.uploadFolder() : ctx_.downloadFolder()) + "U02";
        files_[n - 1] = f;
    }
}

std::string ExportFiles::ClassName(int cls) {
    static const char *const kNames[kExportClasses] = {"完成狀態之報價", "錯誤狀態之報價",
                                                       "尚未申報之報價", "已申報之報價",
                                                       "全部之報價",     "存成匯入檔"};
    // Classes out of range give an empty name, as file() gives an empty path for them.
    return cls >= 1 && cls <= kExportClasses ? L(kNames[cls - 1]) : std::string();
}

std::string ExportFiles::file(int cls) const {
    return cls >= 1 && cls <= kExportClasses ? files_[cls - 1] : std::string();
}

std::string ExportFiles::caption(int cls) const {
    // Uses only the part of the class's file after its last '/'.
    return L("儲存至 ") + FileNameOf(file(cls));
}

void ExportFiles::choose(int cls, const std::string &path) {
    // Classes out of range and empty paths are ignored: neither the list nor the setting changes.
    if (cls < 1 || cls > kExportClasses || path.empty()) return;
    files_[cls - 1] = path;
    ctx_.setSettingIn("Files", "QuotationExport" + std::to_string(cls), path);
}

bool WriteExport(const std::string &path, const std::vector<std::string> &records,
                 std::string *error) {
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    // The temporary file is created in the target's folder, so that folder must be writable and
    // searchable.
    const std::string folder = FolderOf(path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(folder.c_str(), W_OK | X_OK) != 0)
        return fail(L("檔案路徑 ") + folder + L(" 無法存取"));
    const bool existed = ::stat(path.c_str(), &st) == 0;
    // A path ending in '/', or naming something other than a regular file, is refused before
    // anything is created.
    if (FileNameOf(path).empty() || (existed && !S_ISREG(st.st_mode)))
        return fail(L("檔案 ") + path + L(" 無法開啟"));

    // mkstemp replaces the XXXXXX and creates the file exclusively. Keeping it in the target's
    // folder puts the later rename on the same file system, where it replaces path in one step.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail(L("檔案 ") + path + L(" 無法開啟"));
    // The new file keeps the permissions of the one it replaces.
    ::fchmod(fd, existed ? (st.st_mode & 07777) : 0644);
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(L("無法匯出檔案") + ": " + std::strerror(err));
    };
    int written = 0;
    for (const std::string &r : records) {
        // The test hook fails after failWritesAfter whole records, leaving the target untouched.
        if (failWritesAfter >= 0 && written >= failWritesAfter) return abandon(EIO);
        std::size_t at = 0;
        // write() may write less than asked, so the loop continues from at until the whole record
        // is out, retrying on EINTR.
        while (at < r.size()) {
            const ssize_t k = ::write(fd, r.data() + at, r.size() - at);
            if (k < 0) {
                if (errno == EINTR) continue;
                return abandon(errno);
            }
            at += static_cast<std::size_t>(k);
        }
        ++written;
    }
    // The data is synced to disk before the rename replaces path.
    if (::fsync(fd) != 0) return abandon(errno);
    // On a failed close the temporary file is removed; fd is not closed a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(L("無法匯出檔案") + ": " + std::strerror(err));
    }
    // Only here does path change. On failure the temporary file is removed and the previous export
    // stays.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(L("無法匯出檔案") + ": " + std::strerror(err));
    }
    return true;
}

namespace hooks {
// Sets the count that every following WriteExport obeys; -1 turns it off.
void FailExportWritesAfter(int records) {
    failWritesAfter = records;
}
} // namespace hooks

} // namespace quotefiles
