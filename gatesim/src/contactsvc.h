// The exchange's contact registry and its report service.
//
// Contacts (module "contacts"), kept in memory and seeded at start: the firm contacts from
// "002" (every broker; its telephone field split into area code and number), the recommended
// stocks' contacts from "008" (trader, area code, telephone, extension).
//   F21 "0121" with file code "070" or "071" -> F22 "0122", then on "0000" F15 "0115", both to
//     the requesting window. "0002": the user has neither permission 8 nor 4. "070" lists every
//     broker (42 bytes a line), "071" the stocks the session's broker recommends (50 bytes).
//     The file is prepared for the session's broker only (file session pairing).
//   Y01 "1001" -> Y02 "1002", Y03 "1003" -> Y04 "1004". Refusals (texts in error.tbl under
//     the answer code + status): "0002" neither permission 8 nor 4; "1011" (Y02) a broker other
//     than the session's, "1031" (Y04) a stock the session's broker does not recommend;
//     "1012"/"1032" an area code, telephone or extension with other than digits and blanks.
//
// Reports (module "reports"):
//   C41 "0541" (weekday digit at position 23) -> C42 "0542" to the requesting window: "0000"
//     the report list "099" of that weekday can be downloaded (Monday to Friday), "0001" no
//     reports that weekday (Saturday, Sunday, or a digit out of range), "0002" the user has
//     neither permission 8 nor 1.
//   "099" and the reports are served per reader: the firm of the paired message session (its
//     head office code: a branch sees its head office's reports) and the download's mode
//     character (the weekday). "099" lists four reports made from the firm's open orders,
//     trades and quotations, one line without file code and one report that never has data.
//   Control verb "reports crafted on|off": the list names a bad file code ("../"), the list's
//     own code "099", a file name leaving the folder ("../../evil.TXT") and one good report,
//     for the terminal's checks.
#pragma once

#include "module.h"

#include <map>
#include <string>
#include <vector>

namespace gs {

class Business;
class Catalog;
class MarketServer;
class Users;
struct Peer;

// The file codes of the demo reports, in list order (the last never has data).
inline constexpr const char *kReportCodes[] = {"141", "142", "143", "144", "145"};
inline constexpr char kReportListCode[] = "099";

class ContactServer : public Module {
  public:
    ContactServer(Users &users, Catalog &catalog);
    const char *name() const override { return "contacts"; }
    // Seeds the contacts from dataDir's "002", "008" and the stock names of "017".
    void load(const std::string &dataDir);
    void install(Business &biz, ControlTable &ctl) override;

    struct Contact {
        std::string name, contact, area, phone, ext;
    };
    // The "070" file (every broker) and the "071" file of a broker.
    std::string firmFile() const;
    std::string stockFile(const std::string &broker) const;

  private:
    bool onFileRequest(Business &biz, Gateway &gw, Peer &peer, const std::string &rec);
    void onChange(Business &biz, Gateway &gw, Peer &peer, const std::string &rec, bool stock);
    bool permitted(const Peer &peer) const;

    Users &users_;
    Catalog &catalog_;
    std::map<std::string, Contact> firms_;                         // broker -> contact
    std::map<std::string, std::map<std::string, Contact>> stocks_; // broker -> stock -> contact
};

class ReportServer : public Module {
  public:
    ReportServer(Users &users, Catalog &catalog, MarketServer &market);
    const char *name() const override { return "reports"; }
    void install(Business &biz, ControlTable &ctl) override;

    // The report list of a firm for a weekday digit; empty on Saturday and Sunday.
    std::string listFile(const std::string &firm, char weekday) const;
    // Report n (0-based in kReportCodes) of a firm.
    std::string report(std::size_t n, const std::string &firm) const;

  private:
    void onListRequest(Business &biz, Gateway &gw, Peer &peer, const std::string &rec);

    Users &users_;
    Catalog &catalog_;
    MarketServer &market_;
    const Business *biz_ = nullptr;
    bool crafted_ = false;
};

} // namespace gs
