// The rules of the quotation spread ratio window: the allowed difference between a quotation and
// the previous one, as a whole percentage on screen and as a fraction in the settings
// (COMMON/QuotePricePercent; "-1" or missing: not set), handed to the market order book when it
// changes. Against WindowContext only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class WindowContext;

class IniSettingLogic {
  public:
    explicit IniSettingLogic(WindowContext &ctx);

    // 查詢: reads the setting into the field (a percentage, "0" when not set).
    void query();
    // 修改: the field becomes editable.
    void modify();
    // 確認: writes the field (a whole number of at most three digits, or empty: not set).
    // False (nothing written) when the field holds something else.
    bool confirm(const std::string &field);
    // 取消: the field shows the setting again.
    void cancel();

    const std::string &field() const { return field_; }
    bool editing() const { return editing_; }
    // The message line (code page 950).
    const std::string &message() const { return message_; }

    // The stored fraction of a percentage in its shortest form: 7 -> "0.07", 50 -> "0.5",
    // 100 -> "1".
    static std::string FractionText(int percent);
    // The percentage a stored fraction shows ("0.07" -> "7"); "0" when it is not above 0 or not
    // a number.
    static std::string PercentText(std::string_view stored);

    std::function<void()> onChanged;

  private:
    void show(const std::string &message);

    WindowContext &ctx_;
    std::string field_ = "0";
    bool editing_ = false;
    std::string message_;
};

inline constexpr const char *kQuotePricePercentKey = "QuotePricePercent";
