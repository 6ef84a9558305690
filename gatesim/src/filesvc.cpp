/*
 * Serves one file connection: onBytes cuts FIX frames from the input, handle converts each into a
 * record, and onRecord answers it by appending messages to the output, which the owner writes out.
 * A download reads the whole file from the catalogue and sends it in blocks. An upload collects
 * its F03 blocks in memory, charged to the shared budget, until the empty block stores them as a
 * new file under data/uploads and passes them to the onUpload hook. endUpload is the only place
 * the budget counters are released.
 */
#include "filesvc.h"

#include "fixproto.h"
#include "frame.h"
#include "layouts.h"
#include "text.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace gs {
namespace {

// Shared by every session so that two uploads of the same code within one second still get
// different file names.
int gUploadSeq = 0;

bool writeNew(const std::string &path, const std::string &data) {
    // O_EXCL fails when the name already exists and O_NOFOLLOW refuses a symbolic link, so only a
    // freshly created file is written.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            // A write interrupted by a signal is retried; any other failure removes the partial
            // file, so a failed store leaves nothing behind.
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

} // namespace

FileSession::FileSession(Conv &conv, Catalog &catalog, Forces &forces, std::string compId,
                         Hooks hooks)
    : conv_(conv), catalog_(catalog), forces_(forces), hooks_(std::move(hooks)),
      ctx_(std::make_unique<gl::fixs_t>()) {
    // The target stays "UNKNOWN" until a request carries the terminal's SenderCompID; outgoing
    // MsgSeqNum starts and stays at 0.
    ctx_->marker = gl::kFixsMarker;
    ctx_->version = 43;
    std::snprintf(ctx_->senderCompId, sizeof ctx_->senderCompId, "%s", compId.c_str());
    std::snprintf(ctx_->targetCompId, sizeof ctx_->targetCompId, "%s", "UNKNOWN");
    ctx_->outSeqNum.store(0);
}

FileSession::~FileSession() {
    endUpload();
}

void FileSession::endUpload() {
    // The counters are charged only while an upload is active, so calling this twice, or without
    // an upload, never frees more than was taken.
    if (budget_ && uploading_) {
        --budget_->active;
        budget_->held -= upData_.size();
    }
    uploading_ = false;
    upData_.clear();
    // shrink_to_fit returns the buffer's memory, not just its length, which matters for uploads of
    // up to maxFile bytes.
    upData_.shrink_to_fit();
}

bool FileSession::uploadFolderFull(std::size_t adding) const {
    if (!budget_) return false;
    std::error_code ec;
    std::uint64_t bytes = adding;
    int files = 0;
    // If the folder cannot be listed, for example before the first upload creates it, the loop
    // does not run and only adding is counted.
    for (const auto &e : std::filesystem::directory_iterator(catalog_.dataDir() + "/uploads", ec)) {
        ++files;
        std::error_code sec;
        auto n = e.is_regular_file(sec) ? e.file_size(sec) : 0;
        if (!sec) bytes += n;
    }
    // The file test uses >=, so with maxStoredFiles 1000 the folder is full at its thousandth
    // file.
    return bytes > budget_->limits.maxStored || files >= budget_->limits.maxStoredFiles;
}

void FileSession::flushLog() {
    if (garbageChunks_ > garbageLogged_)
        log("ignored " + std::to_string(garbageBytes_) + " garbled bytes in " +
            std::to_string(garbageChunks_) + " chunks");
    garbageLogged_ = garbageChunks_;
}

void FileSession::log(const std::string &line) {
    if (hooks_.log) hooks_.log(line);
}

void FileSession::onBytes(std::string_view data) {
    if (closeRequested_) return;
    in_.append(data);
    // Once the output reaches pauseAt_ bytes, unread frames wait in in_ until pump() runs after
    // the output drains.
    while (!in_.empty() && out_.size() < pauseAt_ && !closeRequested_) {
        Frame f = frameNext(in_);
        if (f.kind == FrameKind::NeedMore) break;
        if (f.kind == FrameKind::Garbage) {
            garbageBytes_ += f.size;
            ++garbageChunks_;
            // x & (x - 1) is zero only for powers of two, so chunks 1, 2, 4 and 8 are logged and
            // 3, 5, 6 and 7 are not.
            if ((garbageChunks_ & (garbageChunks_ - 1)) == 0) { // 1, 2, 4, ... chunks
                log("ignore " + std::to_string(f.size) + " garbled bytes" +
                    (f.fault == FrameFault::TooLong        ? " (a message longer than 2047 bytes)"
                     : f.fault == FrameFault::BrokenHeader ? " (a broken message header)"
                                                           : "") +
                    (garbageChunks_ > 1 ? ", " + std::to_string(garbageBytes_) + " bytes in " +
                                              std::to_string(garbageChunks_) + " chunks so far"
                                        : std::string()));
                garbageLogged_ = garbageChunks_;
            }
            in_.erase(0, f.size);
            continue;
        }
        // The first good frame after garbage reports the unlogged rest of the run and starts a
        // fresh count.
        if (garbageChunks_ > 0) {
            flushLog();
            garbageBytes_ = garbageChunks_ = garbageLogged_ = 0;
        }
        requestSeen_ = true;
        std::string wire = in_.substr(0, f.size);
        in_.erase(0, f.size);
        handle(wire);
    }
    // Past 64 KiB only the last four bytes are kept, which could still be the start of "8=FIX";
    // anything else waiting there is dropped.
    if (in_.size() > 64 * 1024) in_.erase(0, in_.size() - 4);
}

void FileSession::handle(const std::string &wire) {
    // The terminal's SenderCompID becomes our TargetCompID.
    std::size_t p = wire.find("\x01"
                              "49=");
    if (p != std::string::npos) {
        std::size_t e = wire.find('\x01', p + 4);
        // The CompID is taken only if it is 1 to 16 printable bytes; snprintf cuts it to the size
        // of the context's field.
        if (e != std::string::npos && e - (p + 4) <= 16 && e > p + 4 &&
            isPrintableAscii(std::string_view(wire).substr(p + 4, e - (p + 4)))) {
            peer_ = wire.substr(p + 4, e - (p + 4));
            std::snprintf(ctx_->targetCompId, sizeof ctx_->targetCompId, "%s", peer_.c_str());
        }
    }
    FromFix r;
    std::string err;
    if (!conv_.fromFix(true, wire, &r, &err)) {
        // A request whose file code is wider than its column is refused, not left unanswered.
        if (!r.wideField.empty() && (r.name == "F11" || r.name == "F01")) {
            log(r.name + " refused: " + err);
            if (r.name == "F01") endUpload();
            answer(r.record, r.name == "F11" ? "0112" : "0102", "0003");
            return;
        }
        log("ignore message: " + err);
        return;
    }
    onRecord(r);
}

void FileSession::answer(const std::string &req, const char *funcCode, const std::string &status,
                         const std::string &count, std::string_view data) {
    std::string rec = std::string(get(req, lay::hdr::prefix)) + funcCode +
                      std::string(get(req, lay::hdr::origin)) + nowHhmmss() + status + count;
    // The record name is "F" plus the last two digits of the function code, so "0112" becomes
    // "F12".
    std::string name = std::string("F") + (funcCode + 2);
    int len = conv_.recLen(name);
    // Short records are padded with blanks to the table's record length.
    if (static_cast<int>(rec.size()) < len) rec = padRight(rec, static_cast<std::size_t>(len));
    std::string wire, err;
    if (!conv_.toFix(true, rec, data, ctx_.get(), &wire, &err)) {
        log("cannot build " + name + ": " + err);
        return;
    }
    out_ += wire;
}

std::string FileSession::storeUpload(std::string *status) {
    std::string dir = catalog_.dataDir() + "/uploads";
    ::mkdir(dir.c_str(), 0755);
    // For example "066-20270105-093000-3.dat"; the returned path is relative to the data
    // directory.
    std::string name = upCode_ + "-" + todayYyyymmdd() + "-" + nowHhmmss() + "-" +
                       std::to_string(++gUploadSeq) + ".dat";
    std::string path = dir + "/" + name;
    if (!writeNew(path, upData_)) {
        *status = "0009";
        return {};
    }
    *status = "0000";
    return "uploads/" + name;
}

std::string FileSession::firm() const {
    return hooks_.firm ? hooks_.firm() : std::string();
}

void FileSession::onRecord(const FromFix &r) {
    const std::string &rec = r.record;
    std::string fc(get(rec, lay::hdr::funcCode));
    if (fc == "0111") { // F11 download request
        std::string code(trim(get(rec, lay::download::code)));
        std::string mode(get(rec, lay::download::mode));
        std::string data;
        Catalog::Result res = Catalog::Result::Unknown;
        // A code that is not three letters or digits stays Unknown and is answered F12 0003
        // without touching the catalogue.
        if (code.size() == 3 && isAlnum(code))
            res = catalog_.read(code, &data, firm(), mode.empty() ? ' ' : mode[0]);
        std::string f12 = res == Catalog::Result::Unknown ? "0003" : "0000";
        if (auto forced = forces_.take("0112")) f12 = *forced;
        answer(rec, "0112", f12);
        if (f12 != "0000") {
            log("F11 " + code + " -> F12 " + f12);
            return;
        }
        // Any result other than Ok or NoData is reported as a read failure.
        std::string f13 = res == Catalog::Result::Ok       ? "0000"
                          : res == Catalog::Result::NoData ? "0001"
                                                           : "0009";
        if (auto forced = forces_.take("0113")) f13 = *forced;
        if (f13 != "0000") {
            answer(rec, "0113", f13, "00000000");
            log("F11 " + code + " -> F12 0000, F13 " + f13);
            return;
        }
        std::size_t blocks = 0;
        char count[16];
        // The cut is consumed here even when the data are empty; then no block is sent and the
        // connection stays open.
        bool cut = forces_.takeCut('d');
        // 4000 bytes go out as blocks of 1600, 1600 and 800, then the count-zero block; blocks
        // ends at 3.
        for (std::size_t off = 0; off < data.size(); off += kFileBlock, ++blocks) {
            std::size_t n = data.size() - off < kFileBlock ? data.size() - off : kFileBlock;
            std::snprintf(count, sizeof count, "%08zu", n);
            answer(rec, "0113", "0000", count, std::string_view(data).substr(off, n));
            if (cut) {
                closeRequested_ = true;
                log("F11 " + code + " cut after the first F13 block");
                return;
            }
        }
        answer(rec, "0113", "0000", "00000000");
        log("F11 " + code + (mode == " " ? "" : " mode " + mode) + " -> " +
            std::to_string(data.size()) + " bytes in " + std::to_string(blocks) + " blocks");
    } else if (fc == "0114") {
        log("F14 download end");
    } else if (fc == "0101") { // F01 upload request
        std::string code(trim(get(rec, lay::upload::code)));
        // Releasing the old upload first lets the concurrency test below count it as finished.
        endUpload(); // a new F01 abandons an unfinished upload
        std::string status = code.size() == 3 && isAlnum(code) ? "0000" : "0003";
        std::string why;
        if (status == "0000" && budget_) {
            if (budget_->known && !budget_->known(code))
                status = "0003", why = " (no service takes uploads of this code)";
            else if (budget_->active >= budget_->limits.maxConcurrent)
                status = "0009", why = " (" + std::to_string(budget_->active) +
                                       " uploads unfinished, the most at once)";
            else if (uploadFolderFull(0))
                status = "0005", why = " (the upload folder is full)";
        }
        // A forced status wins over a refusal as well as over an acceptance; only "0000" starts
        // the upload.
        if (auto forced = forces_.take("0102")) status = *forced;
        answer(rec, "0102", status);
        uploading_ = status == "0000";
        if (uploading_ && budget_) ++budget_->active;
        // Kept even when refused, so later log lines can name the code.
        upCode_ = code;
        upReq_ = rec;
        upTooLarge_ = false;
        log("F01 " + code + " -> F02 " + status + why);
    } else if (fc == "0103") { // F03 upload block
        if (!uploading_) {
            log("ignore F03 outside an upload");
            return;
        }
        std::string countText(trim(get(rec, lay::dataBlock::count)));
        // A count that disagrees with the data, including on the closing empty block, turns the
        // final F04 into 0005.
        if (!isDigits(countText) || std::stoul(countText) != r.varData.size()) {
            log("F03 byte count " + countText + " does not match its " +
                std::to_string(r.varData.size()) + " data bytes");
            upTooLarge_ = true; // refuse the file at its end
        }
        if (!r.varData.empty() && forces_.takeCut('u')) {
            endUpload();
            closeRequested_ = true;
            log("upload " + upCode_ + " cut at its first F03 block");
            return;
        }
        if (!r.varData.empty()) {
            // Without a budget, only the default single-file limit applies.
            std::size_t maxFile = budget_ ? budget_->limits.maxFile : UploadLimits{}.maxFile;
            bool fits = upData_.size() + r.varData.size() <= maxFile &&
                        (!budget_ || budget_->held + r.varData.size() <= budget_->limits.maxHeld);
            if (!fits && !upTooLarge_)
                log("upload " + upCode_ + " refused: larger than the upload limits allow");
            if (!fits || upTooLarge_) {
                // Refused at its end; what came so far is not kept.
                upTooLarge_ = true;
                // After the first refused block, the held memory is released and every later block
                // is dropped, but the upload stays open until its empty block.
                if (budget_) budget_->held -= upData_.size();
                upData_.clear();
                upData_.shrink_to_fit();
            } else {
                upData_ += r.varData;
                if (budget_) budget_->held += r.varData.size();
            }
            return;
        }
        std::string status, stored;
        // An empty block ends the file; the folder test counts the bytes about to be written.
        if (upTooLarge_ || uploadFolderFull(upData_.size()))
            status = "0005";
        else
            stored = storeUpload(&status);
        // Forcing 0104 changes only the answer: a file already stored stays stored and still
        // reaches onUpload.
        if (auto forced = forces_.take("0104")) status = *forced;
        answer(rec, "0104", status);
        log("upload " + upCode_ + ", " + std::to_string(upData_.size()) + " bytes -> F04 " +
            status + (stored.empty() ? "" : " stored as " + stored));
        if (!stored.empty() && hooks_.onUpload) hooks_.onUpload(upCode_, firm(), stored, upData_);
        endUpload();
    } else {
        log("ignore record " + r.name + " on the file service");
    }
}

} // namespace gs
