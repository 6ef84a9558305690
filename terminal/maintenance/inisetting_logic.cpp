/*
 * Keeps the quote price percent setting. The value is stored in the context's settings as a
 * decimal fraction text, for example 7% as "0.07", and shown to the user as a whole percent.
 * FractionText and PercentText convert between the two forms. query and cancel reread the stored
 * value, modify starts editing, and confirm validates the entry, stores it, logs it and passes the
 * fraction to the market book when there is one. Each step sets editing_ and the message, and
 * calls onChanged.
 */
#include "maintenance/inisetting_logic.h"

#include "controls/cp950.h"
#include "orders/bookaccess.h"
#include "shell/windowcontext.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Only spaces are stripped, from both ends; text made only of spaces gives an empty string.
std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}
} // namespace

IniSettingLogic::IniSettingLogic(WindowContext &ctx) : ctx_(ctx) {}

// The sign is handled apart and a trailing zero of the hundredths is dropped: 7 gives "0.07", 50
// gives "0.5", 105 gives "1.05", 100 gives "1" and -1 gives "-0.01".
std::string IniSettingLogic::FractionText(int percent) {
    const bool negative = percent < 0;
    const int v = negative ? -percent : percent;
    std::string s = std::to_string(v / 100);
    if (const int rest = v % 100; rest != 0) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02d", rest);
        s += '.';
        s += digits[0];
        if (digits[1] != '0') s += digits[1];
    }
    return negative ? "-" + s : s;
}

std::string IniSettingLogic::PercentText(std::string_view stored) {
    const std::string text = trimmed(stored);
    if (text.empty()) return "0";
    errno = 0;
    char *end = nullptr;
    const double fraction = std::strtod(text.c_str(), &end);
    // A non-numeric tail, a range error, zero, a negative value or NaN all show as "0", so the
    // stored "-1" and "-0.01" both read as 0.
    if (end != text.c_str() + text.size() || errno != 0 || !(fraction > 0)) return "0";
    // Ten significant digits take away the binary rest of the product (0.07 * 100).
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", fraction * 100);
    return buf;
}

void IniSettingLogic::show(const std::string &message) {
    message_ = message;
    if (onChanged) onChanged();
}

void IniSettingLogic::query() {
    show(L("查詢報價比例設定中..."));
    std::string stored = ctx_.setting(kQuotePricePercentKey);
    // An empty setting is taken as "-1", which PercentText shows as "0".
    if (trimmed(stored).empty()) stored = "-1";
    field_ = PercentText(stored);
    editing_ = false;
    show(L("查詢完成"));
}

void IniSettingLogic::modify() {
    editing_ = true;
    show(L("修改狀態"));
}

bool IniSettingLogic::confirm(const std::string &field) {
    const std::string value = trimmed(field);
    // At most three digits are accepted, so the range is 0 to 999; anything else returns false and
    // changes nothing.
    if (value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    std::string message, stored;
    double fraction = 0;
    // An empty entry clears the setting: "-0.01" is stored and the field shows "0".
    if (value.empty()) {
        message = L("取消報價價差比例設定 ");
        stored = "-0.01";
        fraction = -0.01;
        field_ = "0";
    } else {
        // This cannot throw, because value holds one to three digits; "007" gives 7, which is
        // stored as "0.07" with the field showing "7".
        const int percent = std::stoi(value);
        message = L("報價價差比例異動為 [ ") + std::to_string(percent) + L(" ]% ");
        stored = FractionText(percent);
        fraction = percent / 100.0;
        field_ = std::to_string(percent);
    }
    ctx_.log(message);
    ctx_.setSetting(kQuotePricePercentKey, stored);
    // Without a market book, only the setting is written.
    if (MarketBookOps *book = marketBook()) book->setQuotePricePercent(fraction);
    editing_ = false;
    show(message);
    return true;
}

void IniSettingLogic::cancel() {
    const std::string message = L("使用者取消修改,資料還原!");
    ctx_.log(message);
    // The edited field is dropped and the stored value is read again, just as query does.
    std::string stored = ctx_.setting(kQuotePricePercentKey);
    if (trimmed(stored).empty()) stored = "-1";
    field_ = PercentText(stored);
    editing_ = false;
    show(message);
}
