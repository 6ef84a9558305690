/*
 * Keeps the firm and stock contact tables in memory, seeded from three data files, and answers the
 * file and change requests for them. A granted file request builds a fixed-width file and prepares
 * it in the catalogue for the requesting broker alone. A second module registers the report list
 * and the demo reports as per-reader catalogue entries; these are built at download time from the
 * market's orders, trades and quotations for the reader's head office. The report list request
 * itself is answered with a status only. Both modules check the user's permission bits and pass
 * the computed status through Business::status before answering.
 */
#include "contactsvc.h"

#include "business.h"
#include "catalog.h"
#include "histsvc.h"
#include "layouts.h"
#include "market.h"
#include "text.h"
#include "users.h"

namespace gs {
namespace {

// The fields of a contact change (Y01 or Y03).
struct ChangeFields {
    // References into the record layouts, so that one change handler reads either kind of change
    // record.
    const RecField &key, &contact, &area, &phone, &ext;
};
const ChangeFields kFirmChange{lay::firmContact::broker, lay::firmContact::contact,
                               lay::firmContact::area, lay::firmContact::phone,
                               lay::firmContact::ext};
const ChangeFields kStockChange{lay::stockContact::stock, lay::stockContact::contact,
                                lay::stockContact::area, lay::stockContact::phone,
                                lay::stockContact::ext};

std::string fieldText(const std::string &rec, const RecField &f) {
    return std::string(trim(get(rec, f)));
}

// Digits and blanks only (a blank field is allowed: no extension).
bool phoneText(std::string_view s) {
    // Checks the untrimmed bytes, so leading and trailing blanks are fine but a sign, dash or
    // letter is refused.
    for (char c : s)
        if (c != ' ' && (c < '0' || c > '9')) return false;
    return true;
}

// A user missing from the table gets 0, which no permission test accepts.
int permissionOf(const Users &users, const Peer &peer) {
    const User *u = users.find(peer.broker, peer.userId);
    return u ? u->permission : 0;
}

} // namespace

ContactServer::ContactServer(Users &users, Catalog &catalog) : users_(users), catalog_(catalog) {}

void ContactServer::load(const std::string &dataDir) {
    std::string text;
    if (readPlainFile(dataDir + "/002", &text)) {
        for (std::string_view line : splitLines(text)) {
            // Lines shorter than 20 bytes are skipped, since the telephone starts at byte 20.
            if (line.size() < 20) continue;
            const std::string code(trim(field(line, 5, 4)));
            if (code.empty()) continue;
            const std::string phone(trim(field(line, 20, 10)));
            Contact c;
            c.name = std::string(trim(field(line, 9, 10)));
            c.contact = "\xb7\x7e\xb0\xc8\xb5\xa1\xa4\x66"; // 業務窗口
            // The first two telephone characters become the area code and the rest the number:
            // "0223456789" gives area "02" and phone "23456789". The extension stays empty.
            c.area = phone.substr(0, std::min<std::size_t>(2, phone.size()));
            c.phone = phone.size() > 2 ? phone.substr(2) : std::string();
            // A broker code seen twice keeps its last line.
            firms_[code] = c;
        }
    }
    std::map<std::string, std::string> names;
    // Stock names sit in bytes 0..5 (code) and 8..23 (name); 017 is read before 008 because the
    // 008 lines look these names up.
    if (readPlainFile(dataDir + "/017", &text))
        for (std::string_view line : splitLines(text))
            names[std::string(trim(field(line, 0, 6)))] = std::string(trim(field(line, 8, 16)));
    if (readPlainFile(dataDir + "/008", &text)) {
        for (std::string_view line : splitLines(text)) {
            const std::string stock(trim(field(line, 0, 6))), broker(trim(field(line, 6, 4)));
            if (stock.empty() || broker.empty()) continue;
            // names[stock] adds an empty entry for a stock missing from 017, so such a stock gets
            // a blank name. The other fields are contact (10..19), area (20..22), telephone
            // (23..32) and extension (33..37); a repeated broker and stock pair keeps its last
            // line.
            stocks_[broker][stock] = {names[stock], std::string(trim(field(line, 10, 10))),
                                      std::string(trim(field(line, 20, 3))),
                                      std::string(trim(field(line, 23, 10))),
                                      std::string(trim(field(line, 33, 5)))};
        }
    }
}

std::string ContactServer::firmFile() const {
    std::string out;
    // Lines come out in broker-code order; the padded widths sum to 42 bytes before the newline.
    for (const auto &[broker, c] : firms_)
        out += padRight(broker, 4) + padRight(c.name, 10) + padRight(c.contact, 10) +
               padRight(c.area, 3) + padRight(c.phone, 10) + padRight(c.ext, 5) + "\n";
    return out;
}

std::string ContactServer::stockFile(const std::string &broker) const {
    std::string out;
    auto it = stocks_.find(broker);
    if (it == stocks_.end()) return out;
    // The widths 6+16+10+3+10+5 sum to 50 bytes; a broker with no recommended stocks gets an empty
    // file.
    for (const auto &[stock, c] : it->second)
        out += padRight(stock, 6) + padRight(c.name, 16) + padRight(c.contact, 10) +
               padRight(c.area, 3) + padRight(c.phone, 10) + padRight(c.ext, 5) + "\n";
    return out;
}

bool ContactServer::permitted(const Peer &peer) const {
    // Permission bit 8 or bit 4 grants access.
    return (permissionOf(users_, peer) & (8 | 4)) != 0;
}

void ContactServer::install(Business &biz, ControlTable &) {
    // onFileRequest's result is returned as it stands: false for file codes other than 070 and
    // 071, which this handler does not answer.
    biz.addHandler("0121", [this, &biz](Gateway &gw, Peer &p, const std::string &r) {
        return onFileRequest(biz, gw, p, r);
    });
    biz.addHandler("1001", [this, &biz](Gateway &gw, Peer &p, const std::string &r) {
        onChange(biz, gw, p, r, false);
        return true;
    });
    biz.addHandler("1003", [this, &biz](Gateway &gw, Peer &p, const std::string &r) {
        onChange(biz, gw, p, r, true);
        return true;
    });
}

bool ContactServer::onFileRequest(Business &biz, Gateway &gw, Peer &peer, const std::string &rec) {
    const std::string code(get(rec, lay::fileRequest::code));
    if (code != "070" && code != "071") return false;
    // The status returned by biz.status decides the outcome; the file is built and prepared only
    // when that status is 0000.
    const std::string st = biz.status("0122", permitted(peer) ? "0000" : "0002");
    std::string content;
    if (st == "0000") {
        content = code == "070" ? firmFile() : stockFile(peer.broker);
        // Prepared under the requested code itself for the session's broker, replacing that
        // broker's earlier copy. The content is taken at request time, so later contact changes
        // show only after a new request.
        catalog_.setForFirm(code, peer.broker, content);
    }
    gw.sendRecord(peer.id, biz.answer(rec, "0122", st, code));
    gw.log("contacts: file " + code + " for " + peer.broker + "/" + peer.userId + " -> " + st +
           (st == "0000" ? ", " + std::to_string(content.size()) + " bytes prepared" : ""));
    // The 0115 notice follows the 0122 answer and is sent only on success.
    if (st == "0000")
        gw.sendRecord(peer.id, biz.answer(rec, "0115", biz.status("0115", "0000"), code));
    return true;
}

void ContactServer::onChange(Business &biz, Gateway &gw, Peer &peer, const std::string &rec,
                             bool stock) {
    const ChangeFields &f = stock ? kStockChange : kFirmChange;
    const char *answerCode = stock ? "1004" : "1002";
    // The key is trimmed, but area, telephone and extension stay raw for the digit check, since
    // blanks are allowed there.
    const std::string key = fieldText(rec, f.key);
    const std::string_view area = get(rec, f.area), phone = get(rec, f.phone),
                           ext = get(rec, f.ext);
    std::string computed = "0000";
    Contact *target = nullptr;
    if (!permitted(peer)) {
        computed = "0002";
    } else if (!stock) {
        auto it = firms_.find(key);
        // A firm may change only its own contact, and only one that was loaded from 002.
        if (key != peer.broker || it == firms_.end())
            computed = "1011";
        else
            target = &it->second;
    } else {
        auto b = stocks_.find(peer.broker);
        // The default iterator is never compared: when the broker has no stocks, the test below
        // stops at b == end.
        auto it = b == stocks_.end() ? decltype(b->second.end()){} : b->second.find(key);
        if (b == stocks_.end() || it == b->second.end())
            computed = "1031";
        else
            target = &it->second;
    }
    // The digit check runs only on an otherwise accepted change, so permission and key refusals
    // take precedence.
    if (computed == "0000" && (!phoneText(area) || !phoneText(phone) || !phoneText(ext)))
        computed = stock ? "1032" : "1012";
    const std::string st = biz.status(answerCode, computed);
    // target stays null after a refusal, so a refused change alters nothing even when biz.status
    // returns 0000.
    if (st == "0000" && target) {
        target->contact = fieldText(rec, f.contact);
        target->area = std::string(trim(area));
        target->phone = std::string(trim(phone));
        target->ext = std::string(trim(ext));
    }
    gw.sendRecord(peer.id, biz.answer(rec, answerCode, st));
    gw.log(std::string("contacts: ") + (stock ? "stock " : "firm ") + key + " change by " +
           peer.broker + "/" + peer.userId + " -> " + st);
}

// ---- reports ---------------------------------------------------------------------------------

ReportServer::ReportServer(Users &users, Catalog &catalog, MarketServer &market)
    : users_(users), catalog_(catalog), market_(market) {}

void ReportServer::install(Business &biz, ControlTable &ctl) {
    ctl.add("reports",
            {name(), "  reports crafted on|off   the report list names bad codes and paths\n",
             [this](const std::string &line) -> std::string {
                 // Word 1 must be "crafted" and word 2 "on" or "off"; any other input leaves
                 // crafted_ unchanged.
                 const std::string what = wordOf(line, 1), on = wordOf(line, 2);
                 if (what != "crafted" || (on != "on" && on != "off"))
                     return "ERR usage: reports crafted on|off";
                 crafted_ = on == "on";
                 return "OK reports crafted " + on;
             }});
    biz.addHandler("0541", [this, &biz](Gateway &gw, Peer &p, const std::string &r) {
        onListRequest(biz, gw, p, r);
        return true;
    });
    // The list is built at each read for the reader's head office, so a branch gets its head
    // office's list. An empty list (mode outside 1..5) reads as no data.
    catalog_.setForReader(kReportListCode,
                          [this](const std::string &firm, char mode, std::string *out) {
                              *out = listFile(headOffice(firm), mode);
                              return out->empty() ? Catalog::Result::NoData : Catalog::Result::Ok;
                          });
    constexpr std::size_t count = sizeof kReportCodes / sizeof kReportCodes[0];
    for (std::size_t n = 0; n < count; ++n) {
        catalog_.setForReader(kReportCodes[n],
                              [this, n](const std::string &firm, char mode, std::string *out) {
                                  // A mode outside 1..5 gives no data, and so does the last code
                                  // in kReportCodes: with five codes, n = 4 ("145") is never
                                  // served.
                                  if (mode < '1' || mode > '5' || n + 1 == count)
                                      return Catalog::Result::NoData;
                                  *out = report(n, headOffice(firm));
                                  return Catalog::Result::Ok;
                              });
    }
    // report() reads the business date through biz_, and biz_ is set only here.
    biz_ = &biz;
}

std::string ReportServer::listFile(const std::string &firm, char weekday) const {
    // firm plays no part: every firm gets the same list for a weekday.
    if (weekday < '1' || weekday > '5') return {};
    (void)firm;
    // The crafted list has four 48-byte lines, which name a path as a code, the list's own code, a
    // name leaving the folder, and one valid report.
    if (crafted_)
        return padRight("../", 3) + padRight("BAD CODE", 30) + padRight("x.TXT", 15) + "\n" +
               padRight(kReportListCode, 3) + padRight("LIST AGAIN", 30) + padRight("y.TXT", 15) +
               "\n" + padRight(kReportCodes[0], 3) + padRight("BAD NAME", 30) +
               padRight("../../evil.TXT", 15) + "\n" + padRight(kReportCodes[1], 3) +
               padRight("GOOD", 30) + padRight("RPT2.TXT", 15) + "\n";
    // Titles (code page 950): 委託明細表, 成交明細表, 報價明細表, 成交彙總表, 轉檔說明 (no code),
    // 處置股票明細 (never any data).
    static const char *titles[] = {
        "\xa9\x65\xb0\x55\xa9\xfa\xb2\xd3\xaa\xed", "\xa6\xa8\xa5\xe6\xa9\xfa\xb2\xd3\xaa\xed",
        "\xb3\xf8\xbb\xf9\xa9\xfa\xb2\xd3\xaa\xed", "\xa6\xa8\xa5\xe6\xb7\x4a\xc1\x60\xaa\xed",
        "\xb3\x42\xb8\x6d\xaa\xd1\xb2\xbc\xa9\xfa\xb2\xd3"};
    const std::string day(1, weekday);
    std::string out;
    // Each line is code (3), title (30) and file name (15); on weekday '3', report n = 0 is named
    // "RPT1D3.TXT".
    for (std::size_t n = 0; n < 4; ++n)
        out += padRight(kReportCodes[n], 3) + padRight(titles[n], 30) +
               padRight("RPT" + std::to_string(n + 1) + "D" + day + ".TXT", 15) + "\n";
    // A line with a blank code comes next, then the fifth code, whose reader entry always returns
    // no data.
    out += padRight("", 3) + padRight("\xc2\xe0\xc0\xc9\xbb\xa1\xa9\xfa", 30) +
           padRight("README.TXT", 15) + "\n";
    out += padRight(kReportCodes[4], 3) + padRight(titles[4], 30) +
           padRight("RPT5D" + day + ".TXT", 15) + "\n";
    return out;
}

std::string ReportServer::report(std::size_t n, const std::string &firm) const {
    Market &m = market_.market();
    switch (n) {
    case 0:
        return m.firmOrderFile(firm);
    case 1:
    case 3: {
        // The firm's legs of the day's trades; the summary counts them per stock.
        std::string legs;
        std::map<std::string, long> perStock;
        const std::string details = m.tradeDetailFile(biz_->businessDate());
        for (std::string_view line : splitLines(details)) {
            // Only legs whose broker field belongs to the firm are kept; the stock code of each
            // kept line is taken from bytes 43..48.
            if (!sameFirm(firm, std::string(get(line, lay::tradeDetailLine::broker)))) continue;
            legs += std::string(line) + "\n";
            ++perStock[std::string(field(line, 43, 6))];
        }
        if (n == 1) return legs;
        std::string out;
        // One summary line per stock in code order, with the stock padded to 6 and the count
        // right-aligned in 8. Three legs in "2330" and one in "1101" give "1101" with 1, then
        // "2330" with 3.
        for (const auto &[stock, count] : perStock)
            out += padRight(stock, 6) + padLeft(std::to_string(count), 8) + "\n";
        return out;
    }
    case 2:
        return m.quotationFile(firm);
    // Index 4 and beyond have no report.
    default:
        return {};
    }
}

void ReportServer::onListRequest(Business &biz, Gateway &gw, Peer &peer, const std::string &rec) {
    const std::string day(get(rec, lay::reportList::weekday));
    std::string computed = "0000";
    // Permission bit 8 or 1 is needed. The weekday is checked only after that, so an unpermitted
    // user always gets 0002.
    if ((permissionOf(users_, peer) & (8 | 1)) == 0)
        computed = "0002";
    else if (day.size() != 1 || day[0] < '1' || day[0] > '5')
        computed = "0001";
    const std::string st = biz.status("0542", computed);
    // Only a status is answered; the list itself is served by the per-reader 099 entry when it is
    // downloaded.
    gw.sendRecord(peer.id, biz.answer(rec, "0542", st));
    gw.log("reports: list of weekday " + day + " for " + peer.broker + "/" + peer.userId + " -> " +
           st);
}

} // namespace gs
