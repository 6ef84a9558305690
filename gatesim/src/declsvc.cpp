/*
 * Serves the declaration files of two business days, today and the previous one, and judges the
 * order and allocation declarations that brokers upload. load reads each day's order, trade and
 * completed lines and moves the demo date to the real one. A file request ("0121") hands the
 * broker's lines, or the last verdict file, to the catalog. An upload handler keeps the data per
 * code and firm until an upload notice ("0105") judges it with judgeOrders or judgeAllocations.
 * These rewrite the day's lines and leave a verdict file under the matching answer code, each
 * verdict line being the sent line with a status appended.
 */
#include "declsvc.h"

#include "business.h"
#include "catalog.h"
#include "layouts.h"
#include "text.h"
#include "users.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace gs {
namespace {

// Index 0 belongs to the previous business day and index 1 to today, matching the loop in load.
const char *const kOrderFiles[2] = {"mirelordqry2", "mirelordqry"};
const char *const kTradeFiles[2] = {"mireltrdqry2", "mireltrdqry"};
const char *const kCompletedFiles[2] = {"mirelalcqry2", "mirelalcqry"};

// Non-empty lines of a file, each moved from the demo date to date.
std::vector<std::string> datedLines(std::string_view text, std::string_view demoDate,
                                    const std::string &date) {
    std::vector<std::string> out;
    for (std::string_view l : splitLines(text)) {
        if (l.empty()) continue;
        std::string line(l);
        // Only a line that starts with the demo date is redated; other lines are kept as they are.
        if (line.compare(0, 8, demoDate) == 0) line.replace(0, 8, date);
        out.push_back(std::move(line));
    }
    return out;
}

// The line cut or blank-padded to width bytes (bytes, not characters: a verdict echoes what
// was sent).
std::string fitted(std::string_view line, std::size_t width) {
    // At width 98, a 100-byte line loses its last two bytes and a 90-byte line gets eight blanks.
    std::string s(line.substr(0, width));
    s.resize(width, ' ');
    return s;
}

std::string num(std::int64_t v, int width) {
    char buf[32];
    // Zero-padded to width; a value with more digits is not cut, which is why onUploadNotice takes
    // its counts modulo 100000 first.
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    return buf;
}

std::int64_t toInt(std::string_view s) {
    std::int64_t v = 0;
    // Reads the bytes as decimal digits with no check; allocation fields reach it only after
    // wellFormed accepted them.
    for (char c : s)
        v = v * 10 + (c - '0');
    return v;
}

bool blank(std::string_view s) {
    return trim(s).empty();
}

// Digits only and not all zeros.
bool positiveNumber(std::string_view s) {
    // "000" fails and "010" passes.
    return isDigits(s) && s.find_first_not_of('0') != std::string_view::npos;
}

std::string joinLines(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    return out;
}

// ---- order lines: 0 date, 8 broker, 12 account, 19 stock, 25 side, 26 order number,
//      33 shares, 41 time, 49 trustee code (10), 59 trustee name (20), 79 blanks

std::string_view orderNo(std::string_view l) {
    return get(l, lay::orderLine::orderNo);
}

// ---- trade lines: 0 date, 8 broker, 12 account, 19 stock, 25 side, 26 original trade
//      number, 33 order number, 40 recommending broker, 44 shares, 52 price 9(5)v9(4)

// account + stock + side
std::string groupKey(std::string_view l) {
    return std::string(get(l, lay::declLine::group));
}
// account + stock + side + original trade number
std::string tradeKey(std::string_view l) {
    return std::string(get(l, lay::declLine::tradeKey));
}

} // namespace

std::string previousBusinessDay(const std::string &date) {
    // A date that is not eight digits comes back unchanged.
    if (date.size() != 8 || !isDigits(date)) return date;
    std::tm tm{};
    tm.tm_year = std::stoi(date.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(date.substr(4, 2)) - 1;
    tm.tm_mday = std::stoi(date.substr(6, 2));
    // Noon keeps mktime's normalising away from midnight, so a daylight-saving shift cannot move
    // the day.
    tm.tm_hour = 12;
    // Steps back at least one day and on past any Sunday (0) or Saturday (6), so a Monday gives
    // the Friday before. Day 0 of a month normalises to the last day of the previous month.
    do {
        --tm.tm_mday;
        std::mktime(&tm);
    } while (tm.tm_wday == 0 || tm.tm_wday == 6);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

bool validTrusteeCode(std::string_view code10) {
    std::string_view c = code10;
    // Trailing blanks are dropped, so an 8-digit code may be blank-padded in its 10-byte field.
    while (!c.empty() && c.back() == ' ')
        c.remove_suffix(1);
    // Eight digits pass with no check digit.
    if (c.size() == 8) return isDigits(c);
    // Otherwise the code needs an upper-case letter, then 1 or 2, then digits up to ten bytes in
    // all.
    if (c.size() != 10 || c[0] < 'A' || c[0] > 'Z' || (c[1] != '1' && c[1] != '2') ||
        !isDigits(c.substr(1)))
        return false;
    // The letter's two-digit value, then weights 1, 9 and 8 ... 1, 1 over the digits.
    static const int letter[26] = {10, 11, 12, 13, 14, 15, 16, 17, 34, 18, 19, 20, 21,
                                   22, 35, 23, 24, 25, 26, 27, 28, 29, 32, 30, 31, 33};
    int v = letter[c[0] - 'A'];
    int sum = v / 10 + (v % 10) * 9;
    static const int weight[9] = {8, 7, 6, 5, 4, 3, 2, 1, 1};
    for (int i = 0; i < 9; ++i)
        sum += (c[static_cast<std::size_t>(i) + 1] - '0') * weight[i];
    // The code is valid when the weighted sum is a multiple of 10.
    return sum % 10 == 0;
}

bool validCp950Text(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // Printable ASCII takes one byte. Any other byte must be a lead byte 0x81..0xFE followed
        // by a trail byte in 0x40..0x7E or 0xA1..0xFE; a lead byte at the very end fails.
        if (b >= 0x20 && b <= 0x7E) continue;
        if (b < 0x81 || b > 0xFE || i + 1 >= text.size()) return false;
        unsigned char t = static_cast<unsigned char>(text[++i]);
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE))) return false;
    }
    return true;
}

int accountCheckDigit(std::string_view broker, std::string_view six) {
    // Returns -1 when the broker is not four bytes or the six bytes are not all digits.
    if (broker.size() != 4 || six.size() != 6 || !isDigits(six)) return -1;
    int b[4];
    for (std::size_t i = 0; i < 4; ++i) {
        char c = broker[i];
        // Digits count as their value, upper-case letters from 0 and lower-case letters from 1;
        // any other byte gives -1.
        b[i] = c >= '0' && c <= '9'   ? c - '0'
               : c >= 'A' && c <= 'Z' ? c - 'A'
               : c >= 'a' && c <= 'z' ? c - 'a' + 1
                                      : -1;
        if (b[i] < 0) return -1;
    }
    int a[6];
    for (std::size_t i = 0; i < 6; ++i)
        a[i] = six[i] - '0';
    // Example: broker "1234" with "995555" gives 19 + 3 x 16 + 7 x 13 = 158, so the check digit is
    // (10 - 8) % 10 = 2.
    int s = b[0] + a[0] + b[3] + a[3] + 3 * (b[1] + a[1] + a[4]) + 7 * (b[2] + a[2] + a[5]);
    return (10 - s % 10) % 10;
}

std::string retentionAccount(std::string_view broker) {
    // The seven-digit retention account is "995555" plus its check digit, e.g. "9955552" for
    // broker "1234"; it is empty when the broker cannot be checked.
    int d = accountCheckDigit(broker, "995555");
    return d < 0 ? std::string() : "995555" + std::to_string(d);
}

Verdict judgeOrders(DeclDay &day, const std::string &broker, std::string_view data) {
    Verdict v;
    std::set<std::string> seen;
    // emplace keeps the first line when an order number appears twice in the day's data.
    std::map<std::string, std::string *> byNo; // the broker's orders by order number
    for (std::string &o : day.orders)
        if (get(o, lay::declLine::broker) == broker) byNo.emplace(std::string(orderNo(o)), &o);
    for (std::string_view line : splitLines(data)) {
        if (line.empty()) continue;
        std::string code = "0000";
        std::string *order = nullptr;
        // Each line gets the first failing code: length, date, broker, then an unknown order
        // number (4104), changed order data (4105), a number already seen in this file (4110), and
        // finally the trustee code and name.
        if (line.size() != kOrderLineLen) {
            code = "4101";
        } else if (get(line, lay::declLine::date) != day.date) {
            code = "4102";
        } else if (get(line, lay::declLine::broker) != broker) {
            code = "4103";
        } else {
            auto it = byNo.find(std::string(orderNo(line)));
            if (it != byNo.end()) order = it->second;
            if (!order)
                code = "4104";
            else if (get(*order, lay::orderLine::orderData) != get(line, lay::orderLine::orderData))
                code = "4105";
            else if (!seen.insert(std::string(orderNo(line))).second)
                code = "4110";
            else if (blank(get(line, lay::orderLine::trusteeCode)))
                code = "4106";
            else if (!validTrusteeCode(get(line, lay::orderLine::trusteeCode)))
                code = "4107";
            else if (blank(get(line, lay::orderLine::trusteeName)))
                code = "4108";
            else if (!validCp950Text(get(line, lay::orderLine::trusteeName)))
                code = "4109";
        }
        // order is non-null here, since 0000 requires the order to be found. The accepted trustee
        // fields are written into the day's order line, so later order queries return them.
        if (code == "0000") {
            put(*order, lay::orderLine::trustee, get(line, lay::orderLine::trustee));
            ++v.accepted;
        } else {
            ++v.rejected;
        }
        // Every non-empty line, refused or not, goes into the verdict file with its code.
        v.file += fitted(line, kOrderLineLen) + code + "\n";
    }
    return v;
}

namespace {

// One uploaded allocation line, with its code and the numbers read from it for the coverage check.
struct AllocLine {
    std::string text; // the line as sent, fitted to 98
    bool retention = false;
    std::string code = "0000";
    std::int64_t shares = 0, amount = 0; // amount in units of 1/10000
};

// The form of every field; true when the line may be judged further.
bool wellFormed(const std::string &l, bool retention) {
    namespace al = lay::allocLine;
    std::string_view side = get(l, al::side);
    // Checks the shared fields first. A retention line ("R") must then carry zeros and a blank
    // recommending broker; an allocation line needs a blank mark, positive numbers, digits for the
    // investor and "00" cents.
    if (!isDigits(get(l, lay::declLine::date)) || blank(get(l, lay::declLine::broker)) ||
        !isDigits(get(l, al::account)) || blank(get(l, al::stock)) || (side != "B" && side != "S"))
        return false;
    if (retention)
        return get(l, al::retentionZeros1) == std::string(al::retentionZeros1.len, '0') &&
               blank(get(l, al::recommending)) &&
               get(l, al::retentionZeros2) == std::string(al::retentionZeros2.len, '0');
    return get(l, al::mark) == " " && positiveNumber(get(l, al::tradeNo)) &&
           positiveNumber(get(l, al::orderNo)) && !blank(get(l, al::recommending)) &&
           isDigits(get(l, al::investor)) && positiveNumber(get(l, al::shares)) &&
           positiveNumber(get(l, al::amount)) && get(l, al::amountCents) == "00";
}

} // namespace

Verdict judgeAllocations(DeclDay &day, const std::string &broker, std::string_view data) {
    std::vector<AllocLine> lines;
    for (std::string_view raw : splitLines(data)) {
        if (raw.empty()) continue;
        AllocLine a;
        a.text = fitted(raw, kAllocLineLen);
        // The mark is read from the fitted text, so even a short line has one.
        a.retention = get(a.text, lay::allocLine::mark) == "R";
        if (raw.size() != kAllocLineLen)
            a.code = "4201";
        else if (!wellFormed(a.text, a.retention))
            a.code = "4202";
        else if (get(a.text, lay::declLine::date) != day.date)
            a.code = "4203";
        else if (get(a.text, lay::declLine::broker) != broker)
            a.code = "4204";
        lines.push_back(std::move(a));
    }

    // What is already declared: completed allocations by trade key, retentions by group.
    std::set<std::string> declared, retained;
    // Completed lines marked "R" are earlier retentions of a group; the others are earlier
    // allocations of a trade.
    for (const std::string &c : day.completed) {
        if (get(c, lay::declLine::broker) != broker) continue;
        if (get(c, lay::completedLine::mark) == "R")
            retained.insert(groupKey(c));
        else
            declared.insert(tradeKey(c));
    }
    // The broker's trades of the day by trade key and by account + stock + side.
    std::map<std::string, const std::string *> tradesByKey;
    std::map<std::string, std::vector<const std::string *>> tradesByGroup;
    for (const std::string &t : day.trades) {
        if (get(t, lay::declLine::broker) != broker) continue;
        // emplace keeps the first trade for a repeated key, while the group list keeps every one.
        tradesByKey.emplace(tradeKey(t), &t);
        tradesByGroup[groupKey(t)].push_back(&t);
    }
    auto tradeOf = [&](const std::string &key) -> const std::string * {
        auto it = tradesByKey.find(key);
        return it == tradesByKey.end() ? nullptr : it->second;
    };
    auto groupHasTrade = [&](const std::string &group) { return tradesByGroup.count(group) != 0; };

    // Retentions first: an allocation of a group retained in the same file is refused.
    std::set<std::string> retainedNow;
    for (AllocLine &a : lines) {
        if (a.code != "0000" || !a.retention) continue;
        std::string group = groupKey(a.text);
        // A retention is accepted only for today's declarations, only on the broker's retention
        // account, only for a group that has a trade, and only once per group.
        if (!day.today)
            a.code = "4213";
        else if (get(a.text, lay::allocLine::account) != retentionAccount(broker))
            a.code = "4211";
        else if (!groupHasTrade(group))
            a.code = "4212";
        else if (retained.count(group) || !retainedNow.insert(group).second)
            a.code = "4214";
    }
    std::map<std::string, std::vector<AllocLine *>> groups;
    for (AllocLine &a : lines) {
        if (a.retention) continue;
        // Lines of the wrong length (4201) join no group. Lines refused later still join their
        // group and so keep it from completing.
        std::string group = a.code == "4201" ? std::string() : groupKey(a.text);
        if (a.code == "0000") {
            const std::string *t = tradeOf(tradeKey(a.text));
            if (!t)
                a.code = "4205";
            else if (get(*t, lay::tradeLine::orderAndRecommending) !=
                     get(a.text, lay::tradeLine::orderAndRecommending))
                a.code = "4206";
            else if (declared.count(tradeKey(a.text)))
                a.code = "4207";
            else if (retained.count(group) || retainedNow.count(group))
                a.code = "4215";
            else if (get(a.text, lay::allocLine::investor) ==
                         get(a.text, lay::allocLine::account) ||
                     get(a.text, lay::allocLine::investor) == "0000000" ||
                     get(a.text, lay::allocLine::investor) == retentionAccount(broker))
                a.code = "4208";
            // Also read for a line just refused 4208; only lines still at 0000 are summed below.
            a.shares = toInt(get(a.text, lay::allocLine::shares));
            a.amount = toInt(get(a.text, lay::allocLine::amount));
        }
        if (!group.empty()) groups[group].push_back(&a);
    }

    // Each group's lines must cover every undeclared trade of the group exactly: the shares and
    // the amount (shares x price) of each trade.
    for (auto &[group, members] : groups) {
        bool complete = true;
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> got; // trade -> shares, amt
        for (AllocLine *a : members) {
            // Any refused line makes its whole group incomplete.
            if (a->code != "0000") {
                complete = false;
                continue;
            }
            auto &g = got[tradeKey(a->text)];
            g.first += a->shares;
            g.second += a->amount;
        }
        auto trades = tradesByGroup.find(group);
        if (trades == tradesByGroup.end()) continue; // its lines were refused already
        for (const std::string *tp : trades->second) {
            const std::string &t = *tp;
            // Trades already declared, or dated another day, need no cover.
            if (declared.count(tradeKey(t)) || get(t, lay::declLine::date) != day.date) continue;
            std::int64_t shares = toInt(get(t, lay::tradeLine::shares));
            // The price has four decimals, so shares x price is in 1/10000 like the line amounts.
            // For example, 1000 shares at 000125000 (12.5) need amounts summing to 125000000.
            std::int64_t amount = shares * toInt(get(t, lay::tradeLine::price));
            auto it = got.find(tradeKey(t));
            // Each remaining trade must be matched exactly in both shares and amount.
            if (it == got.end() || it->second.first != shares || it->second.second != amount)
                complete = false;
        }
        if (complete) continue;
        // An incomplete group refuses all its still-accepted lines with 4210, so a group is
        // declared whole or not at all.
        for (AllocLine *a : members)
            if (a->code == "0000") a->code = "4210";
    }

    Verdict v;
    for (AllocLine &a : lines) {
        std::string tail = "0000000000000000";
        if (a.code == "0000") {
            ++v.accepted;
            std::string tradeNo = "0000000", price = "000000000";
            if (!a.retention) {
                // Trade numbers are handed out in file order from nextTradeNo, which load set past
                // the completed ones.
                tradeNo = num(day.nextTradeNo++, 7);
                // Average price, rounded half up: amount 75000000 over 600 shares gives (75000000
                // + 300) / 600 = 125000, written 000125000. Shares is positive here, since
                // wellFormed requires it.
                price = num((a.amount + a.shares / 2) / a.shares, 9);
            }
            tail = tradeNo + price;
            // The accepted line joins the day's completed lines, so a later upload sees its trade
            // as declared (4207) or its group as retained (4214, 4215).
            day.completed.push_back(fitted(a.text.substr(0, lay::allocLine::kJudged) + tradeNo +
                                               price + (a.retention ? "R" : " "),
                                           kCompletedLineLen));
        } else {
            ++v.rejected;
        }
        // A refused line carries sixteen zeros where an accepted one carries its trade number and
        // price.
        v.file += a.text + a.code + tail + "\n";
    }
    return v;
}

// ---- the server

Declarations::Declarations(Users &users, Catalog &catalog) : users_(users), catalog_(catalog) {}

void Declarations::load(const std::string &dataDir, const std::string &businessDate,
                        std::string *errors) {
    // Both days' lines and trade counters are reset on every load.
    today_ = DeclDay{};
    previous_ = DeclDay{};
    today_.date = businessDate;
    previous_.date = previousBusinessDay(businessDate);
    previous_.today = false;
    // t = 0 fills the previous day and t = 1 fills today, so the index picks the matching file
    // names and demo date.
    for (int t = 0; t < 2; ++t) {
        DeclDay &d = t ? today_ : previous_;
        const char *demoDate = t ? kDemoToday : kDemoPrevious;
        for (auto [name, into] :
             {std::pair{kOrderFiles[t], &d.orders}, std::pair{kTradeFiles[t], &d.trades},
              std::pair{kCompletedFiles[t], &d.completed}}) {
            std::string text;
            // A missing file is reported in errors and leaves that list empty; the other files
            // still load.
            if (!readPlainFile(dataDir + "/" + name, &text)) {
                if (errors) *errors += std::string("declaration data ") + name + " missing\n";
                continue;
            }
            *into = datedLines(text, demoDate, d.date);
        }
        // New trade numbers continue after the completed ones.
        for (const std::string &c : d.completed)
            if (std::string_view no = get(c, lay::completedLine::newTradeNo); isDigits(no))
                d.nextTradeNo = std::max<int>(d.nextTradeNo, std::stoi(std::string(no)) + 1);
    }
}

const Declarations::Code *Declarations::find(const std::string &code) {
    // Each code names a kind and whether it serves today (true) or the previous business day.
    static const Code codes[] = {
        {"065", Kind::OrderQuery, true},  {"06E", Kind::OrderQuery, false},
        {"066", Kind::OrderUpload, true}, {"06F", Kind::OrderUpload, false},
        {"067", Kind::OrderAnswer, true}, {"06G", Kind::OrderAnswer, false},
        {"060", Kind::Trades, true},      {"06A", Kind::Trades, false},
        {"061", Kind::AllocUpload, true}, {"06B", Kind::AllocUpload, false},
        {"062", Kind::AllocAnswer, true}, {"06C", Kind::AllocAnswer, false},
        {"063", Kind::Completed, true},   {"06D", Kind::Completed, false},
    };
    for (const Code &c : codes)
        if (code == c.code) return &c;
    return nullptr;
}

const Declarations::Code *Declarations::answerOf(Kind uploadKind, bool today) {
    // Any kind other than an order upload maps to the allocation answer codes.
    if (uploadKind == Kind::OrderUpload) return find(today ? "067" : "06G");
    return find(today ? "062" : "06C");
}

bool Declarations::permitted(const Peer &peer) const {
    const User *u = users_.find(peer.broker, peer.userId);
    // Either permission bit 8 or bit 1 is enough.
    return u && (u->permission & (8 | 1)) != 0;
}

std::string Declarations::prepare(const Code &c, const std::string &broker) const {
    const DeclDay &d = c.today ? today_ : previous_;
    const std::vector<std::string> *src = nullptr;
    switch (c.kind) {
    case Kind::OrderQuery:
        src = &d.orders;
        break;
    case Kind::Trades:
        src = &d.trades;
        break;
    case Kind::Completed:
        src = &d.completed;
        break;
    case Kind::OrderAnswer:
    case Kind::AllocAnswer: {
        // Answer files are the last verdict stored for this code and broker, and stay empty until
        // an upload has been judged.
        auto it = verdicts_.find(std::string(c.code) + "/" + broker);
        return it == verdicts_.end() ? std::string() : it->second;
    }
    default:
        return {};
    }
    std::vector<std::string> mine;
    // Only the requesting broker's lines are returned, each ending in a newline; when there are
    // none, the result is an empty string.
    for (const std::string &l : *src)
        if (get(l, lay::declLine::broker) == broker) mine.push_back(l);
    return joinLines(mine);
}

void Declarations::install(Business &biz, ControlTable &) {
    // For codes not in the table, onFileRequest returns false to Business.
    biz.addHandler("0121", [this, &biz](Gateway &gw, Peer &p, const std::string &r) {
        return onFileRequest(biz, gw, p, r);
    });
    biz.addHandler("0105", [this, &biz](Gateway &gw, Peer &p, const std::string &r) {
        onUploadNotice(biz, gw, p, r);
        return true;
    });
    // Uploads under the four upload codes are only stored; a later upload of the same code and
    // firm replaces one not yet judged.
    for (const char *code : {"066", "06F", "061", "06B"})
        biz.addUploadHandler(code,
                             [this](Gateway &gw, const std::string &c, const std::string &firm,
                                    const std::string &path, const std::string &data) {
                                 // Kept for the uploader's firm: another firm's F05 never judges
                                 // it.
                                 pending_[c + "/" + firm] = data;
                                 gw.log("declaration upload " + c + " of " +
                                        (firm.empty() ? "-" : firm) + " stored as " + path + ", " +
                                        std::to_string(data.size()) + " bytes; awaiting F05");
                             });
}

bool Declarations::onFileRequest(Business &biz, Gateway &gw, Peer &peer, const std::string &rec) {
    std::string code(get(rec, lay::fileRequest::code));
    const Code *c = find(code);
    if (!c) return false;
    std::string content;
    std::string computed = "0000";
    // A missing permission wins over missing data, because content is prepared only for a
    // permitted peer.
    if (!permitted(peer))
        computed = "0002";
    else if ((content = prepare(*c, peer.broker)).empty())
        computed = "0001";
    // Business may replace the computed status with a forced one.
    std::string st = biz.status("0122", computed);
    // Only a 0000 answer publishes the content to the catalog for this firm, and only then does
    // the 0115 notice follow.
    if (st == "0000") catalog_.setForFirm(code, peer.broker, content);
    gw.sendRecord(peer.id, biz.answer(rec, "0122", st, code));
    gw.log("declaration file " + code + " for " + peer.broker + " -> " + st +
           (st == "0000" ? ", " + std::to_string(content.size()) + " bytes prepared" : ""));
    if (st == "0000")
        gw.sendRecord(peer.id, biz.answer(rec, "0115", biz.status("0115", "0000"), code));
    return true;
}

void Declarations::onUploadNotice(Business &biz, Gateway &gw, Peer &peer, const std::string &rec) {
    std::string code(get(rec, lay::uploadNotice::code));
    const Code *c = find(code);
    std::string computed = "0000";
    auto pending = pending_.end();
    // Gives 0005 for a code that is not an upload, 0002 without permission, and 0001 when no
    // upload of this code is waiting for the broker.
    if (!c || (c->kind != Kind::OrderUpload && c->kind != Kind::AllocUpload))
        computed = "0005";
    else if (!permitted(peer))
        computed = "0002";
    else if ((pending = pending_.find(code + "/" + peer.broker)) == pending_.end())
        computed = "0001";
    std::string st = biz.status("0106", computed);
    Verdict v;
    // Judging needs both the computed and the final status at 0000, so a forced refusal leaves the
    // upload pending for a later notice.
    if (computed == "0000" && st == "0000") {
        DeclDay &d = c->today ? today_ : previous_;
        v = c->kind == Kind::OrderUpload ? judgeOrders(d, peer.broker, pending->second)
                                         : judgeAllocations(d, peer.broker, pending->second);
        const Code *answer = answerOf(c->kind, c->today);
        // The verdict replaces any earlier one under the same answer code. Erasing the upload
        // makes a repeated notice answer 0001.
        verdicts_[std::string(answer->code) + "/" + peer.broker] = v.file;
        pending_.erase(pending);
        gw.log("declaration " + code + " of " + peer.broker +
               " judged: " + std::to_string(v.accepted) + " accepted, " +
               std::to_string(v.rejected) + " rejected; verdict file " + answer->code);
    } else {
        gw.log("declaration notice F05 " + code + " of " + peer.broker + " -> " + st);
    }
    // The answer carries the code and both counts, each taken modulo 100000 in five digits; a
    // notice that judged nothing reports zeros.
    gw.sendRecord(peer.id, biz.answer(rec, "0106", st,
                                      padRight(code, 3) + num(v.accepted % 100000, 5) +
                                          num(v.rejected % 100000, 5)));
}

} // namespace gs
