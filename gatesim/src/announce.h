// Market announcements: the control verb "announce" appends an announcement to the bulletin
// (file "030") and sends the broadcast notice 0512 to every logged-on message session, which
// makes each terminal download the bulletin again.
//
//   announce <category> <title> [line|line|...]
//
// The words are taken as code page 950 bytes; a title or line longer than the bulletin's
// 60-byte text field continues on further lines, cut on character boundaries.
#pragma once

#include "module.h"

#include <string>
#include <vector>

namespace gs {

class Catalog;
class Clock;

// The bulletin lines of one announcement: number, "01" title line then "02" text lines.
std::vector<std::string> bulletinLines(int number, int category, const std::string &title,
                                       const std::vector<std::string> &lines,
                                       const std::string &hhmmss, const std::string &yyyymmdd);
// The number of the bulletin's last line (0 for an empty bulletin).
int lastBulletinNumber(const std::string &bulletin);

class AnnounceServer : public Module {
  public:
    AnnounceServer(Catalog &catalog, const Clock &clock);
    const char *name() const override { return "announce"; }
    void install(Business &biz, ControlTable &ctl) override;
    void attach(Gateway &gw) { gw_ = &gw; }
    std::string announceCommand(const std::string &line);

  private:
    Catalog &catalog_;
    const Clock &clock_;
    Business *biz_ = nullptr;
    Gateway *gw_ = nullptr;
};

} // namespace gs
