// Shared pieces of the channel tests: the Qt event loop they pump, a temporary folder, a gatesim
// process on free ports with a private copy of the demo data, a log recorder and the records the
// tests send.
#pragma once

#include "channel/chanlog.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace chantest {

// The application object of the test program (created on first use).
void ensureApp();
// Processes Qt events until done() holds or timeoutMs passes; returns done().
bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 15000);
// Processes Qt events for ms milliseconds.
void pumpFor(int ms);

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &data);

// gatesim started by the test, logging to a file of its data folder.
class Gatesim {
  public:
    explicit Gatesim(std::vector<std::string> extraArgs = {});
    ~Gatesim();
    Gatesim(const Gatesim &) = delete;
    Gatesim &operator=(const Gatesim &) = delete;

    bool ok() const { return pid_ > 0 && msgPort > 0; }
    // One control command; the reply up to and including its "OK"/"ERR" line.
    std::string ctl(const std::string &line);
    const std::string &dataDir() const { return data_.path(); }
    std::string log() const { return readFile(data_.path() + "/gatesim.log"); }
    // Files gatesim stored from uploads (full paths), sorted.
    std::vector<std::string> uploads() const;

    int msgPort = 0, filePort = 0, ctlPort = 0;

  private:
    TempDir data_;
    pid_t pid_ = -1;
};

// The message channel's library refuses sessions from 23:50 to 00:10 local time.
bool nearMidnight();

// Login request with the system prefix, as the shell builds it.
std::string loginRecord(const std::string &broker, const std::string &user,
                        const std::string &password);

class RecordingLog : public ChannelLog {
  public:
    void AddLog(const std::string &text, int level) override { lines.emplace_back(text, level); }
    std::vector<std::pair<std::string, int>> lines;
};

} // namespace chantest
