/*
 * Loads the reference files of the system data folder (stocks "017", introducing brokers "008",
 * brokers "002", currency names "DollarName", error texts "error.tbl") into vectors with
 * code-to-index maps, and answers name and text lookups from them. Each file is found by
 * FindFileNoCase, split into lines by readLines, and cut into fields by the LineLayout tables of
 * records. Stock and broker lookups trim the key first and return pointers into the vectors. The
 * Fill methods turn one listing of CodeBoxItems into combo box or list items.
 */
#include "shell/refdata.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/logsink.h"
#include "shell/records.h"
#include "shell/texthelpers.h"

#include <QByteArray>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>

namespace {
// File names are converted with the local 8-bit file name encoding in both directions, so a name
// found in a directory listing round-trips back to the same bytes.
QString qpath(const std::string &path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string trimmedKey(std::string_view code) {
    return Trim(code);
}

// "key=text" lines into a map; the first line of a key wins.
void readPairs(const std::vector<std::string> &lines, std::map<std::string, std::string> &out) {
    for (const std::string &line : lines) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trim(std::string_view(line).substr(0, eq));
        if (key.empty()) continue;
        out.emplace(key, Trim(std::string_view(line).substr(eq + 1)));
    }
}

// Logs a rejected line with its length and its bytes, e.g. "...[12]" followed by the 12-byte line.
void logShort(const char *what, const std::string &line) {
    shelllog::add(cp950::lit(what) + std::to_string(line.size()) + "]" + line, shelllog::Error);
}
} // namespace

// The folder is joined by plain concatenation, so it must end with its separator; when neither the
// exact name nor a case-insensitive match exists, the exact path is still returned and the
// caller's open fails.
std::string FindFileNoCase(const std::string &folder, const std::string &name) {
    std::string exact = folder + name;
    if (QFile::exists(qpath(exact))) return exact;
    QDir dir(qpath(folder));
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    QString want = qpath(name);
    for (const QString &e : entries)
        if (e.compare(want, Qt::CaseInsensitive) == 0)
            return folder + QFile::encodeName(e).toStdString();
    return exact;
}

ReferenceData::ReferenceData(std::string systemDataFolder, Edition edition)
    : folder_(std::move(systemDataFolder)), edition_(edition) {}

void ReferenceData::Clear() {
    stocks_.clear();
    stockIndex_.clear();
    brokers_.clear();
    brokerIndex_.clear();
    brokerCodes_.clear();
    introBrokers_.clear();
    currencies_.clear();
    errors_.clear();
}

// An empty missingText opens no dialog, which is how LoadErrorTable treats error.tbl as optional.
bool ReferenceData::readLines(const std::string &name, std::vector<std::string> &lines,
                              const std::string &missingText) const {
    lines.clear();
    QFile f(qpath(FindFileNoCase(folder_, name)));
    if (!f.open(QIODevice::ReadOnly)) {
        if (!missingText.empty()) dialogs().error(nullptr, cp950::toUnicode(missingText));
        return false;
    }
    QByteArray all = f.readAll();
    std::string_view text(all.constData(), static_cast<std::size_t>(all.size()));
    std::size_t pos = 0;
    // Splits on '\n' and drops one '\r' before it: "A\r\nB\n" gives "A" and "B", while a blank
    // line in the middle gives an empty string. A final newline adds no empty line because pos
    // then equals the size.
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::size_t cut = end;
        if (cut > pos && text[cut - 1] == '\r') --cut;
        lines.emplace_back(text.substr(pos, cut - pos));
        pos = end + 1;
    }
    return true;
}

// The Declaration edition reads only the broker file. Otherwise the stock, introducing broker and
// broker loads report a missing file only by their dialogs, and only the currency names load
// decides the result.
bool ReferenceData::LoadReferenceData() {
    if (edition_ == Edition::Declaration) return LoadBrokers();
    LoadStocks();
    LoadIntroBrokers();
    LoadBrokers();
    return LoadCurrencyNames();
}

bool ReferenceData::LoadStocks() {
    stocks_.clear();
    stockIndex_.clear();
    std::vector<std::string> lines;
    if (!readLines("017", lines,
                   cp950::lit("找不到股票基本檔(017) SystemData/017！系統無法執行！")))
        return false;
    for (const std::string &line : lines) {
        // A line shorter than 20 bytes is logged and skipped; at 20 bytes or more, a field past
        // the line's end reads as empty, so a short line leaves the currency blank.
        if (line.size() < 20) {
            logShort("主：股票基本資料長度錯誤[", line);
            continue;
        }
        TStockRec r;
        r.code = records::StockLine.text(line, "code");
        r.industry = records::StockLine.text(line, "industry");
        r.name = records::StockLine.text(line, "name");
        r.netValue = records::StockLine.text(line, "netValue");
        r.progressDate = records::StockLine.text(line, "progressDate");
        r.progressCode = records::StockLine.text(line, "progressCode");
        r.foreign =
            records::StockLine.text(line, "foreign").empty() ? std::string() : cp950::lit("外國");
        r.currency = records::StockLine.text(line, "currency");
        // With a duplicate code, emplace keeps the first line's index while both lines stay in
        // stocks_ and in the code box listings.
        stockIndex_.emplace(r.code, stocks_.size());
        stocks_.push_back(std::move(r));
    }
    return true;
}

bool ReferenceData::LoadIntroBrokers() {
    introBrokers_.clear();
    std::vector<std::string> lines;
    if (!readLines("008", lines, cp950::lit("找不到推薦券商基本檔 SystemData/008！系統無法執行！")))
        return false;
    for (const std::string &line : lines) {
        if (line.size() < 38) {
            logShort("主：推薦券商基本資料長度錯誤[", line);
            continue;
        }
        TIntroBrokerRec r;
        r.stockCode = records::IntroBrokerLine.text(line, "stock");
        r.brokerCode = records::IntroBrokerLine.text(line, "broker");
        r.trader = records::IntroBrokerLine.text(line, "trader");
        r.areaCode = records::IntroBrokerLine.text(line, "areaCode");
        r.phone = records::IntroBrokerLine.text(line, "phone");
        r.extension = records::IntroBrokerLine.text(line, "extension");
        introBrokers_.push_back(std::move(r));
    }
    return true;
}

bool ReferenceData::LoadBrokers() {
    brokers_.clear();
    brokerIndex_.clear();
    brokerCodes_.clear();
    std::vector<std::string> lines;
    if (!readLines("002", lines,
                   cp950::lit("找不到券商基本檔 ") + folder_ + "002" +
                       cp950::lit("！系統無法執行！")))
        return false;
    for (const std::string &line : lines) {
        if (line.size() < 20) {
            logShort("主：券商基本資料長度錯誤[", line);
            continue;
        }
        TBrokerRec r;
        r.code = records::BrokerLine.text(line, "code");
        r.name = records::BrokerLine.text(line, "name");
        r.fieldA = records::BrokerLine.text(line, "fieldA");
        r.fieldB = records::BrokerLine.text(line, "fieldB");
        r.fieldC = records::BrokerLine.text(line, "fieldC");
        r.fieldD = records::BrokerLine.text(line, "fieldD");
        brokerIndex_.emplace(r.code, brokers_.size());
        // The codes are joined with a trailing comma, e.g. "1020,1030,".
        brokerCodes_ += r.code + ",";
        brokers_.push_back(std::move(r));
    }
    return true;
}

bool ReferenceData::LoadCurrencyNames() {
    currencies_.clear();
    std::vector<std::string> lines;
    if (!readLines("DollarName", lines,
                   cp950::lit("找不到幣別名稱檔 SystemData/DollarName！系統無法執行！")))
        return false;
    readPairs(lines, currencies_);
    return true;
}

bool ReferenceData::LoadErrorTable() {
    errors_.clear();
    std::vector<std::string> lines;
    bool ok = readLines("error.tbl", lines, std::string());
    readPairs(lines, errors_);
    // These are added after the file, and emplace does not overwrite, so an error.tbl line with
    // the same key keeps its own text.
    AddErrorText("05210001", cp950::lit("使用者檔案為空檔"));
    AddErrorText("05210002", cp950::lit("無權限取得使用者設定檔"));
    return ok;
}

void ReferenceData::AddErrorText(const std::string &key, const std::string &text) {
    errors_.emplace(key, text);
}

// The pointer points into stocks_ and is valid only until the next LoadStocks or Clear empties the
// vector.
const TStockRec *ReferenceData::FindStock(std::string_view code) const {
    auto it = stockIndex_.find(trimmedKey(code));
    return it == stockIndex_.end() ? nullptr : &stocks_[it->second];
}

const TBrokerRec *ReferenceData::FindBroker(std::string_view code) const {
    auto it = brokerIndex_.find(trimmedKey(code));
    return it == brokerIndex_.end() ? nullptr : &brokers_[it->second];
}

std::string ReferenceData::StockName(std::string_view code) const {
    const TStockRec *s = FindStock(code);
    return s ? s->name : std::string();
}

std::string ReferenceData::StockCurrencyName(std::string_view code) const {
    const TStockRec *s = FindStock(code);
    // An unknown stock gives its trimmed code rather than an empty name; a known stock with an
    // unlisted currency gives an empty name.
    return s ? CurrencyName(s->currency) : trimmedKey(code);
}

bool ReferenceData::IsForeignCurrencyStock(std::string_view code) const {
    const TStockRec *s = FindStock(code);
    // A stock line too short to carry a currency code is taken as local currency.
    return s && !s->currency.empty() && s->currency != "TWD";
}

std::string ReferenceData::CurrencyName(std::string_view code) const {
    std::string c = trimmedKey(code);
    // "TWD" has a fixed name and is never looked up in the currency file.
    if (c == "TWD") return cp950::lit("新台幣");
    auto it = currencies_.find(c);
    return it == currencies_.end() ? std::string() : it->second;
}

std::string ReferenceData::BrokerName(std::string_view code) const {
    std::string c = trimmedKey(code);
    // The hidden broker code "XXXX" gets its own text here, and a different text in
    // BrokerDisplayName; unknown codes give back the trimmed code.
    if (c == "XXXX") return " **** ";
    const TBrokerRec *b = FindBroker(c);
    return b ? b->name : c;
}

std::string ReferenceData::BrokerDisplayName(std::string_view code) const {
    std::string c = trimmedKey(code);
    if (c == "XXXX") return cp950::lit("隱名");
    const TBrokerRec *b = FindBroker(c);
    return b ? b->name : c;
}

// The lookup tries the status alone, then the function code followed by the status, then falls
// back to that key as text: "0521" with "0001" misses "0001", then finds "05210001".
std::string ReferenceData::ErrorText(std::string_view functionCode, std::string_view status) const {
    std::string fc = trimmedKey(functionCode), st = trimmedKey(status);
    auto text = [&](const std::string &key) {
        auto it = errors_.find(key);
        return it == errors_.end() ? std::string() : it->second;
    };
    std::string t = text(st);
    if (t.empty()) t = text(fc + st);
    if (t.empty()) t = fc + st;
    return t;
}

// The first three bytes are compared with the start of each introducing broker's code.
bool ReferenceData::IsRecommendingBroker(std::string_view first3) const {
    if (first3.size() < 3) return false;
    for (const auto &r : introBrokers_)
        if (r.brokerCode.compare(0, 3, first3.substr(0, 3)) == 0 && r.brokerCode.size() >= 3)
            return true;
    return false;
}

// Modes 0, 1 and 6 list stocks, 2 to 4 list brokers, and 5 lists introducing brokers as "stock -
// broker"; any other mode gives an empty list. Items keep file order and include duplicates.
std::vector<std::string> ReferenceData::CodeBoxItems(int mode) const {
    std::vector<std::string> out;
    switch (mode) {
    case 0:
        for (const auto &s : stocks_)
            out.push_back(s.code);
        break;
    case 1:
        for (const auto &s : stocks_)
            out.push_back(s.name);
        break;
    case 2:
        for (const auto &b : brokers_)
            out.push_back(b.code);
        break;
    case 3:
        for (const auto &b : brokers_)
            out.push_back(b.name);
        break;
    case 4:
        for (const auto &b : brokers_)
            out.push_back(b.code + " - " + b.name);
        break;
    case 5:
        for (const auto &r : introBrokers_)
            out.push_back(r.stockCode + " - " + r.brokerCode);
        break;
    case 6:
        for (const auto &s : stocks_)
            out.push_back(s.code + " - " + s.name);
        break;
    default:
        break;
    }
    return out;
}

namespace {
// Items are held in the code page 950 byte form and are converted to Unicode only for display.
QStringList toScreen(const std::vector<std::string> &items) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(items.size()));
    for (const auto &i : items)
        out << cp950::toUnicode(i);
    return out;
}
} // namespace

void ReferenceData::FillCodeBox(QComboBox *box, int mode) const {
    if (!box) return;
    box->clear();
    box->addItems(toScreen(CodeBoxItems(mode)));
}

void ReferenceData::FillCodeBox(QListWidget *box, int mode) const {
    if (!box) return;
    box->clear();
    box->addItems(toScreen(CodeBoxItems(mode)));
}
