// Shared pieces of the channel tests: the harness (event pumping, a temporary folder, a gatesim
// process on free ports with a private copy of the demo data), a log recorder and the records
// the tests send.
#pragma once

#include "channel/chanlog.h"
#include "testsupport/harness_qt.h"

#include <string>
#include <utility>
#include <vector>

namespace chantest {

using harness::ensureApp;
using harness::Gatesim;
using harness::pumpFor;
using harness::pumpUntil;
using harness::readFile;
using harness::TempDir;
using harness::writeFile;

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
