// A gateway for the business modules' tests without sockets: it keeps what the modules send, to
// which session, and their log lines; the tests list the logged-in sessions themselves.
#pragma once

#include "business.h"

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

} // namespace gstest
