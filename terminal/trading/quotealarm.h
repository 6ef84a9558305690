// The quote alarm settings of a market maker's login: per stock the firm recommends, two
// switches that decide whether the market order book's quote reminder may remind the dealer of
// that stock, the first for the sell side, the second for the buy side.
//
// The settings file ("QuoteAlarm2.log" in the user's folder) holds one line per recommended
// stock, sorted: the trimmed code, "=", the sell and buy switches ("Y"/"N"), the code
// left-aligned in 6, "," and the trimmed name, e.g. "1101=YY1101  ,name". A file whose first
// line has no "," or has it at position 13 is of an older form and is discarded; a line not of
// this form is dropped.
//
// One object per login, kept in the session services (a session hook creates it when the
// user's quote alarm mark is 'T'), so it goes with them at logout. UI thread only; texts are
// code page 950 bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class MainService;
class SessionServices;

class TzelQuoteAlarm {
  public:
    struct Host {
        std::function<void(const std::string &)> log;
        // The switches changed: the market order book runs its quote reminder again.
        std::function<void()> switchesChanged;
        std::string systemDataFolder; // with a trailing separator: where the list is saved
    };
    explicit TzelQuoteAlarm(Host host);

    // Reads the settings file (an older form is discarded), then makes one line per stock of
    // the stock file that the recommending broker file lists with brokerId: lines of stocks
    // still recommended are kept with their switches, new ones get "YY", the others go. Saves
    // the sorted lines to the settings file. A missing stock or recommending broker file is
    // logged and nothing more is done.
    void BuildSettings(const std::string &stockFile, const std::string &recommendFile,
                       const std::string &settingsFile, const std::string &brokerId);

    // True when the stock has no settings line or its sell switch is "Y".
    bool SellReminderAllowed(std::string_view stock) const;
    // Side 'S': as SellReminderAllowed; any other side: true (the buy switch is not asked).
    bool ReminderAllowed(std::string_view stock, char side) const;

    // Change one switch (side 'S' the first, 'B' the second) to 'Y' or 'N', save the settings
    // and tell the order book. An unknown stock is logged; false then, and for a value or side
    // not of the form.
    bool SetSellSwitch(std::string_view stock, char value);
    bool SetSwitch(std::string_view stock, char value, char side);

    // Fills list with the part after "=" of every line and saves it as "quotelist2.txt" in the
    // system data folder; without a list it logs "no QuoteAlarmList exist".
    void ListSettings(std::vector<std::string> *list) const;

    // The settings lines, sorted.
    const std::vector<std::string> &lines() const { return lines_; }

    // The stock code of a settings line (the text before "=").
    static std::string CodeOf(std::string_view line);
    // True when a line is of the settings form.
    static bool WellFormed(std::string_view line);

  private:
    std::string *find(std::string_view stock);
    const std::string *find(std::string_view stock) const;
    void save() const;

    Host host_;
    std::string settingsFile_;
    std::vector<std::string> lines_;
    // Each code's line (the first of a code), rebuilt whenever lines are added or removed:
    // the quote reminders ask it for every recommended stock after every change notice.
    std::unordered_map<std::string, std::size_t> index_;
    void reindex();
};

// The session's start for a market maker's login (quote alarm mark 'T'): builds the settings
// from "017" and "008" of the system data folder into the user's "QuoteAlarm2.log" and keeps
// them in the session services; a change of a switch sends the main window cmdMarketNA. Other
// logins get none. A session hook runs it at every full login.
void StartQuoteAlarm(MainService &main, SessionServices &session);
