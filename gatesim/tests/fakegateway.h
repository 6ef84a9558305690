// A gateway for the business modules' tests without sockets: it keeps what the modules send, to
// which session, and their log lines; the tests list the logged-in sessions themselves. Beside
// it, the small pieces the module tests share: a fixed clock on the demo day and numbers as the
// records write them.
#pragma once

#include "business.h"
#include "declsvc.h"
#include "simclock.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gstest {

class FakeGateway : public gs::Gateway {
  public:
    bool sendRecord(int id, const std::string &rec) override {
        sentTo.emplace_back(id, rec);
        return true;
    }
    std::vector<gs::Peer *> peers() override { return list; }
    void log(const std::string &l) override { logs.push_back(l); }
    std::vector<std::pair<int, std::string>> sentTo;
    std::vector<gs::Peer *> list;
    std::vector<std::string> logs;
};

// 10:15:00 on the demo day; ms moves only when a test sets it.
class FixedClock : public gs::Clock {
  public:
    std::int64_t nowMs() const override { return ms; }
    std::string hhmmss() const override { return "101500"; }
    std::string yyyymmdd() const override { return "20270105"; }
    std::int64_t ms = 0;
};

// Six account digits of broker with their check digit.
inline std::string account(const std::string &broker, const std::string &six) {
    return six + std::to_string(gs::accountCheckDigit(broker, six));
}

// A market sequence number as records write it: seven digits.
inline std::string seq7(long v) {
    std::string s = std::to_string(v);
    return std::string(7 - s.size(), '0') + s;
}

} // namespace gstest
