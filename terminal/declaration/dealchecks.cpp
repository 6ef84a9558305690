/*
 * Checks allocation and retention entries field by field and converts them to and from lines of
 * the fixed-width AllocationLine layout. It also turns a typed decimal amount into 16 digits: 12
 * integer digits and 4 fraction digits. The check functions do not stop at the first bad field;
 * each failing field adds its message to one CheckResult, and CheckMessageText numbers those
 * messages for a single message box. AllocationLineOf and RetentionLineOf write lines, and the
 * *EntryOf functions read them back through the same named AllocationLine fields.
 */
#include "declaration/dealchecks.h"

#include "shell/accountcheck.h"

#include "controls/cp950.h"
#include "declaration/declformats.h"
#include "shell/texthelpers.h"

namespace decl {

namespace {
// Converts a UTF-8 literal to code page 950, so the messages share the encoding of the field
// values they are joined with.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// True for text that is empty, all blanks or all '0' after trimming: "000" and "  " count, "0010"
// does not.
bool blankOrZero(const std::string &v) {
    std::string t = Trim(v);
    return t.empty() || t.find_first_not_of('0') == std::string::npos;
}

// Looks only for the space character, in the untrimmed value, so inner blanks and blank padding
// are both caught.
bool hasBlank(const std::string &v) {
    return v.find(' ') != std::string::npos;
}

// A seven-digit number field: account, order and trade sequence numbers, investor account.
void sevenDigits(CheckResult &r, const std::string &label, const std::string &v) {
    // A blank or zero value gets this one message and skips the other checks. Otherwise the length
    // check and the digit check can both fire: "12a" gets the seven-digit message and the integer
    // message.
    if (blankOrZero(v)) {
        r.messages.push_back(label + L("_輸入錯誤:請勿輸入空白或0 "));
        return;
    }
    if (v.size() != 7) r.messages.push_back(label + L("_輸入錯誤: 請輸入7位數"));
    if (hasBlank(v))
        r.messages.push_back(label + L("_輸入錯誤:股數無法輸入空白，請檢查輸入格式是否皆為數字"));
    else if (!IsDigitText(v))
        r.messages.push_back(label + L("_輸入錯誤: 請輸入整數"));
}

// Runs the field checks that allocation and retention entries share. The broker message has the
// typed value appended so the user sees what was rejected.
void commonFields(CheckResult &r, const std::string &date, const std::string &broker,
                  const std::string &account, const std::string &stock, const std::string &side) {
    if (blankOrZero(date)) r.messages.push_back(L("成交日期_輸入錯誤:請勿輸入空白或0 "));
    if (blankOrZero(broker)) r.messages.push_back(L("證券商代號_輸入錯誤 ") + broker);
    sevenDigits(r, L("綜合交易帳戶帳號"), account);
    if (blankOrZero(stock)) r.messages.push_back(L("證券代碼_輸入錯誤:請勿輸入空白或0 "));
    if (Trim(side).empty()) r.messages.push_back(L("買賣別_輸入錯誤:請勿輸入空白 "));
}

} // namespace

// Example: "123.45" splits into whole "123" and frac "45", giving "000000000123" + "45" + "00" =
// "0000000001234500". More than 4 fraction digits, more than 12 significant integer digits, or a
// bare "." gives nullopt.
std::optional<std::string> AmountDigits(const std::string &typed) {
    const std::string t = typed;
    if (t.empty()) return std::nullopt;
    std::size_t dot = t.find('.');
    std::string whole = t.substr(0, dot);
    // With no dot, the whole text is the integer part and the fraction is empty.
    std::string frac = dot == std::string::npos ? std::string() : t.substr(dot + 1);
    if (whole.empty() && frac.empty()) return std::nullopt;
    if (!IsDigitText(whole) || !IsDigitText(frac) || frac.size() > 4) return std::nullopt;
    // Strips leading zeros so they do not count toward the 12-digit limit; "0007" keeps one digit
    // and an all-zero part becomes empty.
    std::size_t nz = whole.find_first_not_of('0');
    whole = nz == std::string::npos ? std::string() : whole.substr(nz);
    if (whole.size() > 12) return std::nullopt;
    // Pads the integer part with zeros on the left and the fraction with zeros on the right, so
    // the result is always exactly 16 digits.
    return std::string(12 - whole.size(), '0') + whole + frac + std::string(4 - frac.size(), '0');
}

// Each field is checked independently, so messages follow field order. The shares and amount
// checks add only their first matching failure.
CheckResult CheckAllocation(const AllocationEntry &e, bool amountFromFile) {
    CheckResult r;
    commonFields(r, e.date, e.broker, e.account, e.stock, e.side);
    sevenDigits(r, L("委託序號"), e.orderNo);
    sevenDigits(r, L("原始成交序號"), e.tradeNo);
    sevenDigits(r, L("分配後投資人帳號"), e.investor);

    if (blankOrZero(e.shares)) {
        r.messages.push_back(L("分配後投資人股數_輸入錯誤:請勿輸入空白或0 "));
    } else if (hasBlank(e.shares)) {
        r.messages.push_back(
            L("分配後投資人股數_輸入錯誤:股數無法輸入空白，請檢查輸入格式是否皆為數字"));
    } else if (!IsDigitText(e.shares)) {
        r.messages.push_back(L("分配後投資人股數_輸入錯誤: 請輸入整數"));
    } else if (e.shares.size() > 8) {
        r.messages.push_back(L("分配後投資人股數_輸入錯誤: 最多8位數"));
    }

    const std::string &a = e.amount;
    // "." and any float text equal to zero, such as "0.00", count as blank or zero.
    // StrToFloatDef's default of 1 keeps a text that fails to convert from counting as zero.
    if (blankOrZero(a) || Trim(a) == "." || (IsFloatText(a) && StrToFloatDef(a, 1) == 0.0)) {
        r.messages.push_back(L("分配後成交金額_輸入錯誤:請勿輸入空白或0 "));
    } else if (hasBlank(a)) {
        r.messages.push_back(
            L("分配後成交金額_輸入錯誤:金額無法輸入空白，請檢查輸入格式是否皆為數字"));
    } else if (amountFromFile) {
        // A file amount must already be 16 digits, and its last two (the third and fourth
        // decimals) must be "00": "0000000001234500" passes, while "0000000001234567" gets the
        // decimals message.
        if (a.size() != 16 || !IsDigitText(a))
            r.messages.push_back(L("分配後成交金額_輸入錯誤: 請檢查輸入格式是否為9(12)v9(4)"));
        else if (a.substr(14) != "00")
            r.messages.push_back(L("分配後成交金額_輸入錯誤:小數點第三第四位需為0 "));
    } else {
        std::size_t dot = a.find('.');
        std::string whole = a.substr(0, dot);
        std::string frac = dot == std::string::npos ? std::string() : a.substr(dot + 1);
        if (!IsDigitText(whole) || !IsDigitText(frac) || (whole.empty() && frac.empty())) {
            r.messages.push_back(L("分配後成交金額_輸入錯誤: 請檢查輸入格式是否為9(12)v9(4)"));
        } else {
            std::size_t nz = whole.find_first_not_of('0');
            std::size_t intDigits = nz == std::string::npos ? 0 : whole.size() - nz;
            // Up to two decimals pass, and four pass only when the last two are zero. For example,
            // "5.1" and "5.1200" pass, while "5.123" and "5.1234" fail.
            bool decimalsOk = frac.size() <= 2 || (frac.size() == 4 && frac.substr(2) == "00");
            // Only the too-large case sets clearAmount, which asks the caller to empty the field.
            if (intDigits > 12) {
                r.messages.push_back(L("分配後成交金額_輸入錯誤:請勿輸入過大之成交金額 "));
                r.clearAmount = true;
            } else if (!decimalsOk) {
                r.messages.push_back(L("分配後成交金額_輸入錯誤:小數點第三第四位需為0 "));
            }
        }
    }
    if (blankOrZero(e.reBroker)) r.messages.push_back(L("推薦證券商_輸入錯誤:請勿輸入空白或0 "));
    return r;
}

std::string RetentionAccount(const std::string &broker) {
    // Only a 4-character broker code gets an account; a negative check digit also yields "".
    if (broker.size() != 4) return std::string();
    int d = AccountCheckDigit(broker, "995555");
    return d < 0 ? std::string() : "995555" + std::to_string(d);
}

CheckResult CheckRetention(const RetentionEntry &e) {
    CheckResult r;
    commonFields(r, e.date, e.broker, e.account, e.stock, e.side);
    // The broker is trimmed before the account is derived, so trailing blanks from a line do not
    // make the size test fail.
    const std::string want = RetentionAccount(Trim(e.broker));
    // The account is compared only when every field check passed, so a bad field does not also
    // produce this message. An empty expected account (bad broker) always fails here.
    if (r.ok() && (want.empty() || e.account != want))
        r.messages.push_back(L("綜合交易帳戶帳號_輸入錯誤:僅[995555-檢查碼]可申報留存"));
    return r;
}

std::string CheckMessageText(const CheckResult &r) {
    // Produces the heading, then "1. message", "2. message" and so on, each ending in CRLF.
    std::string out = L("檢查輸入錯誤，錯誤如下所示: \r\n");
    for (std::size_t i = 0; i < r.messages.size(); ++i)
        out += std::to_string(i + 1) + ". " + r.messages[i] + "\r\n";
    return out;
}

// Number fields are read with raw, so the seven-digit and blank checks see the field exactly as
// stored in the line.
AllocationEntry AllocationEntryOf(const std::string &line) {
    const LineLayout &l = AllocationLine;
    AllocationEntry e;
    e.date = l.text(line, "tradeDate");
    e.broker = l.text(line, "broker");
    e.account = l.raw(line, "account");
    e.stock = l.text(line, "stock");
    e.side = l.text(line, "side");
    e.tradeNo = l.raw(line, "tradeNo");
    e.orderNo = l.raw(line, "orderNo");
    e.reBroker = l.text(line, "reBroker");
    e.investor = l.raw(line, "investor");
    e.shares = l.raw(line, "shares");
    e.amount = l.raw(line, "amount");
    return e;
}

RetentionEntry RetentionEntryOf(const std::string &line) {
    // Reads only the five shared fields, using the same AllocationLine layout as allocation lines.
    const LineLayout &l = AllocationLine;
    return {l.text(line, "tradeDate"), l.text(line, "broker"), l.raw(line, "account"),
            l.text(line, "stock"), l.text(line, "side")};
}

std::string AllocationLineOf(const AllocationEntry &e, bool amountFromFile) {
    const LineLayout &l = AllocationLine;
    // Starts from an all-blank line of the layout length, so fields not set stay blank.
    std::string line(l.length(), ' ');
    l.set(line, "tradeDate", e.date);
    l.set(line, "broker", e.broker);
    l.set(line, "account", e.account);
    l.set(line, "stock", e.stock);
    l.set(line, "side", e.side);
    l.set(line, "tradeNo", e.tradeNo);
    l.set(line, "orderNo", e.orderNo);
    l.set(line, "reBroker", e.reBroker);
    l.set(line, "investor", e.investor);
    l.set(line, "shares", e.shares);
    // A typed amount goes through AmountDigits and a file amount is copied as it is. An amount
    // that cannot be converted is written as 16 zeros.
    std::optional<std::string> digits =
        amountFromFile ? std::optional<std::string>(e.amount) : AmountDigits(e.amount);
    l.set(line, "amount", digits.value_or(std::string(16, '0')));
    // Keeps the line at exactly the layout length after the field writes.
    line.resize(l.length());
    return line;
}

std::string RetentionLineOf(const RetentionEntry &e) {
    const LineLayout &l = AllocationLine;
    std::string line(l.length(), ' ');
    l.set(line, "tradeDate", e.date);
    l.set(line, "broker", e.broker);
    l.set(line, "account", e.account);
    l.set(line, "stock", e.stock);
    l.set(line, "side", e.side);
    // A retention line carries zeros in its number fields, an empty reBroker and the "R" flag that
    // IsRetentionLine tests.
    l.set(line, "tradeNo", "0000000");
    l.set(line, "orderNo", "0000000");
    l.set(line, "reBroker", "");
    l.set(line, "investor", "0000000");
    l.set(line, "shares", "00000000");
    l.set(line, "amount", std::string(16, '0'));
    l.set(line, "retention", "R");
    line.resize(l.length());
    return line;
}

bool IsRetentionLine(const std::string &line) {
    // Reads the retention field raw, so only an exact "R" counts.
    return AllocationLine.raw(line, "retention") == "R";
}

} // namespace decl
