// The edition of the terminal: chosen once at start-up, read by setProgramUI and by every later
// branch. The declaration edition is the default; key "Edition" of section COMMON of the settings
// file ("trading" or "declaration") chooses it, and the command-line option
// "--edition trading|declaration" overrides the key.
#pragma once

#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

enum class Edition { Declaration, Trading };

// The settings key of the edition (section COMMON).
inline constexpr std::string_view kEditionKey = "Edition";

// "trading" or "declaration" (ASCII case ignored, blanks around allowed); nullopt otherwise.
std::optional<Edition> ParseEdition(std::string_view text);
const char *EditionName(Edition edition);

struct EditionChoice {
    Edition edition = Edition::Declaration;
    // Set when a value was given but not understood: the option's value (then the program should
    // refuse to start and show its usage) or the settings value (then the default applies).
    std::string badOption;
    std::string badSetting;
};

// The edition from the settings value of COMMON/Edition and the program's arguments
// ("--edition X" or "--edition=X"; the last one given counts).
EditionChoice ResolveEdition(std::string_view settingValue, const QStringList &arguments);
