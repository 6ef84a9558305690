// The file service's side of the F01-F04 upload and F11-F14 download conversation, for one
// connection. No session: every message is a record of the file table, MsgSeqNum 0.
//
// Download: F11 (file code, mode) is answered by F12 and, when F12 says "0000", by F13 blocks
// of at most 1600 bytes, the last one with the byte count 0; the terminal closes with F14.
// Upload: F01 (file code) is answered by F02; F03 blocks follow, an F03 with the byte count 0
// ends the file, which is stored and answered by F04.
//
// Statuses:
//   F02 "0000" accepted, "0003" the file code is not three letters or digits (or wider than
//       its column, or not an upload code a service takes), "0005" the upload folder is full,
//       "0009" too many uploads at once
//   F04 "0000" stored, "0005" larger than the upload limit, "0009" could not be stored
//   F12 "0000" the file follows, "0003" unknown file code (or one wider than its column)
//   F13 "0000" data, "0001" no data yet (a known code without a file), "0009" read failure
// A status forced for 0102, 0104, 0112 or 0113 replaces the next one of that record. A cut
// (Forces::setCut) ends the next download after its first F13 data block, or the next upload
// at its first F03 data block, by closing the connection without another record.
#pragma once

#include "catalog.h"
#include "conv.h"
#include "forces.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace gs {

inline constexpr std::size_t kFileBlock = 1600;

// Limits of the uploads of every file session together (the server owns one).
struct UploadLimits {
    std::size_t maxFile = 16u << 20;        // one upload
    std::size_t maxHeld = 64u << 20;        // the unfinished uploads together, in memory
    int maxConcurrent = 4;                  // unfinished uploads
    std::uint64_t maxStored = 256ull << 20; // what data/uploads may hold
    int maxStoredFiles = 1000;              // files in data/uploads
};
struct UploadBudget {
    UploadLimits limits;
    // The upload file codes some service takes (empty: every well-formed code).
    std::function<bool(const std::string &code)> known;
    int active = 0;
    std::size_t held = 0;
};

class FileSession {
  public:
    struct Hooks {
        std::function<void(const std::string &line)> log;
        // The firm (broker) of the terminal this file session belongs to, "" when none: files
        // whose contents depend on the firm are served by it (see Catalog).
        std::function<std::string()> firm;
        // An upload was stored (file code, the uploader's firm, path in the data directory,
        // contents).
        std::function<void(const std::string &code, const std::string &firm,
                           const std::string &path, const std::string &data)>
            onUpload;
    };

    FileSession(Conv &conv, Catalog &catalog, Forces &forces, std::string compId, Hooks hooks);
    ~FileSession();

    // Shared upload limits and counters (nullptr: only the size of one upload is limited).
    void setUploadBudget(UploadBudget *budget) { budget_ = budget; }
    // Requests are handled only while the output holds fewer than pauseAt bytes; the rest
    // waits in the input until pump.
    void setPauseAt(std::size_t bytes) { pauseAt_ = bytes; }
    void onBytes(std::string_view data);
    void pump() { onBytes({}); }
    // A whole message has arrived on this connection.
    bool requestSeen() const { return requestSeen_; }
    // Logs what is left of a garbage summary.
    void flushLog();
    std::string &output() { return out_; }
    const std::string &peerCompId() const { return peer_; }
    bool uploading() const { return uploading_; }
    // True once a forced cut wants the connection closed (after the output is written).
    bool closeRequested() const { return closeRequested_; }

  private:
    void handle(const std::string &wire);
    void onRecord(const FromFix &r);
    void answer(const std::string &req, const char *funcCode, const std::string &status,
                const std::string &count = {}, std::string_view data = {});
    void log(const std::string &line);
    std::string firm() const;
    std::string storeUpload(std::string *status);
    void endUpload();
    bool uploadFolderFull(std::size_t adding) const;

    Conv &conv_;
    Catalog &catalog_;
    Forces &forces_;
    Hooks hooks_;
    std::unique_ptr<gl::fixs_t> ctx_;
    std::string in_, out_, peer_;
    bool uploading_ = false;
    std::string upCode_, upData_, upReq_;
    bool upTooLarge_ = false;
    bool closeRequested_ = false;
    bool requestSeen_ = false;
    UploadBudget *budget_ = nullptr;
    std::size_t pauseAt_ = SIZE_MAX;
    std::size_t garbageBytes_ = 0, garbageChunks_ = 0, garbageLogged_ = 0;
};

} // namespace gs
