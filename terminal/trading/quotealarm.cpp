/*
 * Keeps a market maker's per-stock quote alarm switches as text lines and merges the saved
 * settings file with the firm's current recommendations. BuildSettings reads and filters the saved
 * lines and indexes them. It then drops stocks no longer recommended, adds new ones with both
 * switches "Y", sorts, reindexes and saves. The query and switch methods go through the index to a
 * line and read or write the switch characters just after "="; each change is saved and then
 * announced through the host. StartQuoteAlarm creates the object for logins whose mark is 'T' and
 * hands it to the session services.
 */
#include "trading/quotealarm.h"

#include "controls/cp950.h"
#include "shell/records.h"
#include "shell/service.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"

#include <algorithm>
#include <memory>
#include <set>

namespace {

// Positions of a settings line after the "=": two switches, the code in 6, ",", the name.
constexpr std::size_t kSwitches = 2;
// Together with kSwitches this puts the comma at rest[8], e.g. rest "YY1101  ,name".
constexpr std::size_t kCodeWidth = 6;

// Every line ends in CRLF, the last one included; an empty vector gives an empty text.
std::string JoinLines(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines)
        out += l + "\r\n";
    return out;
}

// The older form of the settings file: its first line has no "," or has it at position 13.
bool OlderForm(const std::vector<std::string> &lines) {
    // An empty file is not taken as the older form; it has no lines to keep anyway.
    if (lines.empty()) return false;
    const std::size_t comma = lines.front().find(',');
    // A current line with a four-character code, "1101=YY1101  ,name", has its comma at index 13
    // (4 + 1 + 2 + 6). A comma at index 12, or none at all, marks the older form, and every line
    // of that file is dropped.
    return comma == std::string::npos || comma == 12;
}

} // namespace

TzelQuoteAlarm::TzelQuoteAlarm(Host host) : host_(std::move(host)) {}

std::string TzelQuoteAlarm::CodeOf(std::string_view line) {
    const std::size_t eq = line.find('=');
    // A line without "=" gives an empty code.
    return eq == std::string_view::npos ? std::string() : std::string(line.substr(0, eq));
}

bool TzelQuoteAlarm::WellFormed(std::string_view line) {
    const std::size_t eq = line.find('=');
    // A line starting with "=" has an empty code and is rejected.
    if (eq == std::string_view::npos || eq == 0) return false;
    const std::string_view rest = line.substr(eq + 1);
    // rest needs at least 9 characters: two switches, six code characters and the comma. The name
    // after it may be empty.
    if (rest.size() < kSwitches + kCodeWidth + 1) return false;
    for (std::size_t i = 0; i < kSwitches; ++i)
        if (rest[i] != 'Y' && rest[i] != 'N') return false;
    return rest[kSwitches + kCodeWidth] == ',';
}

void TzelQuoteAlarm::BuildSettings(const std::string &stockFile, const std::string &recommendFile,
                                   const std::string &settingsFile, const std::string &brokerId) {
    // The path is stored before anything is read, so save() writes here even when the file does
    // not exist yet.
    settingsFile_ = settingsFile;
    lines_.clear();
    if (auto bytes = ReadWholeFile(settingsFile)) {
        std::vector<std::string> read = SplitLines(*bytes);
        // An older-form file leaves lines_ empty, so every recommended stock starts again with
        // "YY".
        if (!OlderForm(read))
            for (std::string &l : read)
                if (WellFormed(l)) lines_.push_back(std::move(l));
    }
    // Indexed now because the early returns below keep these read lines as the settings, without
    // saving them.
    reindex();

    const auto stocks = ReadWholeFile(stockFile);
    if (!stocks) {
        host_.log(cp950::lit("QuoteAlarm -> 無 StockFile ") + stockFile);
        return;
    }
    const auto recommend = ReadWholeFile(recommendFile);
    if (!recommend) {
        host_.log(cp950::lit("QuoteAlarm -> 無 RecommendFile ") + recommendFile);
        return;
    }

    // The firm's recommended stocks.
    static const FieldRef introStock(records::IntroBrokerLine, "stock"),
        introBroker(records::IntroBrokerLine, "broker");
    std::set<std::string> recommended;
    // Only lines whose broker field equals brokerId count. A stock listed twice collapses into one
    // entry of the set.
    for (const std::string &l : SplitLines(*recommend))
        if (introBroker.text(l) == brokerId) recommended.insert(introStock.text(l));

    // One candidate line per recommended stock of the stock file, sorted.
    static const FieldRef stockCode(records::StockLine, "code"),
        stockName(records::StockLine, "name");
    std::vector<std::string> candidates;
    for (const std::string &l : SplitLines(*stocks)) {
        const std::string code = stockCode.text(l);
        if (code.empty() || !recommended.count(code)) continue;
        // E.g. code "1101" gives "1101=YY1101  ,name"; stocks with an empty code were skipped
        // above.
        candidates.push_back(code + "=YY" + PadRightTo(code, kCodeWidth) + "," + stockName.text(l));
    }
    std::sort(candidates.begin(), candidates.end());

    // Stocks no longer recommended go; the others keep their lines; new ones are added.
    std::set<std::string> candidateCodes;
    for (const std::string &c : candidates)
        candidateCodes.insert(CodeOf(c));
    // Example: saved 1101 (NY) and 9999, recommended 1101 and 2330. 9999 goes, 1101 keeps NY, and
    // 2330 is added below as YY.
    std::erase_if(lines_, [&](const std::string &l) { return !candidateCodes.count(CodeOf(l)); });
    std::set<std::string> kept;
    for (const std::string &l : lines_)
        kept.insert(CodeOf(l));
    for (std::string &c : candidates)
        if (kept.insert(CodeOf(c)).second) lines_.push_back(std::move(c));
    std::sort(lines_.begin(), lines_.end());
    // Reindexed after sorting because every line's position may have changed.
    reindex();

    save();
    host_.log("QuoteAlarm.Count = " + std::to_string(lines_.size()));
}

void TzelQuoteAlarm::reindex() {
    index_.clear();
    for (std::size_t i = 0; i < lines_.size(); ++i)
        index_.emplace(CodeOf(lines_[i]), i);
}

std::string *TzelQuoteAlarm::find(std::string_view stock) {
    // The stock is trimmed, so a padded "1101  " finds the line of "1101".
    auto it = index_.find(Trim(stock));
    return it == index_.end() ? nullptr : &lines_[it->second];
}

const std::string *TzelQuoteAlarm::find(std::string_view stock) const {
    // Shares the lookup; the non-const find only reads.
    return const_cast<TzelQuoteAlarm *>(this)->find(stock);
}

bool TzelQuoteAlarm::SellReminderAllowed(std::string_view stock) const {
    const std::string *l = find(stock);
    // Index code length + 1 is the first character after "=", the sell switch: 5 for "1101=YY...".
    // A stock without a line is allowed.
    return !l || (*l)[CodeOf(*l).size() + 1] == 'Y';
}

bool TzelQuoteAlarm::ReminderAllowed(std::string_view stock, char side) const {
    return side == 'S' ? SellReminderAllowed(stock) : true;
}

bool TzelQuoteAlarm::SetSellSwitch(std::string_view stock, char value) {
    return SetSwitch(stock, value, 'S');
}

bool TzelQuoteAlarm::SetSwitch(std::string_view stock, char value, char side) {
    // Checked before the lookup, so a bad value or side neither logs nor writes anything.
    if ((value != 'Y' && value != 'N') || (side != 'S' && side != 'B')) return false;
    std::string *l = find(stock);
    if (!l) {
        host_.log("QuoteAlarm: SetQuoteAlarm NO StockID->" + std::string(stock));
        return false;
    }
    (*l)[CodeOf(*l).size() + 1 + (side == 'S' ? 0 : 1)] = value;
    save();
    // The host is told only after the file is saved.
    if (host_.switchesChanged) host_.switchesChanged();
    return true;
}

void TzelQuoteAlarm::ListSettings(std::vector<std::string> *list) const {
    if (!list) {
        host_.log("no QuoteAlarmList exist");
        return;
    }
    list->clear();
    for (const std::string &l : lines_)
        list->push_back(l.substr(CodeOf(l).size() + 1));
    WriteWholeFile(host_.systemDataFolder + "quotelist2.txt", JoinLines(*list));
}

void TzelQuoteAlarm::save() const {
    // A settings file that cannot be written raises no message.
    if (!settingsFile_.empty()) WriteWholeFile(settingsFile_, JoinLines(lines_));
}

void StartQuoteAlarm(MainService &main, SessionServices &session) {
    const SessionIdentity &id = session.identity();
    // Other marks get no object, so session lookups for TzelQuoteAlarm find none.
    if (id.quoteAlarmMark != 'T') return;
    const std::string sys = main.folders().systemData;
    // The host callbacks reach the main service through this pointer; log lines go out at level 0.
    MainService *m = &main;
    auto alarm = std::make_shared<TzelQuoteAlarm>(TzelQuoteAlarm::Host{
        .log = [m](const std::string &line) { m->log(line, 0); },
        .switchesChanged = [m] { m->service(svc::cmdMarketNA, ""); },
        .systemDataFolder = sys,
    });
    // "017" is passed as the stock file and "008" as the recommending broker file.
    alarm->BuildSettings(sys + "017", sys + "008", id.userFolder + "QuoteAlarm2.log", id.brokerId);
    // From here on the session services own the object.
    session.put(std::move(alarm));
}

namespace {
// A market maker's login gets its quote alarm settings for the session.
const bool hooked = registerSessionHook({.start = StartQuoteAlarm});
} // namespace
