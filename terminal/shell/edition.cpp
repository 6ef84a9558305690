/*
 * Turns the COMMON/Edition setting and the command line into one EditionChoice. A bad setting is
 * kept in badSetting and the default edition applies. A valid option replaces the setting's
 * edition.
 */
#include "shell/edition.h"

#include "shell/texthelpers.h"

#include <algorithm>
#include <cctype>

std::optional<Edition> ParseEdition(std::string_view text) {
    std::string t = Trim(text);
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (t == "trading") return Edition::Trading;
    if (t == "declaration") return Edition::Declaration;
    return std::nullopt;
}

const char *EditionName(Edition edition) {
    return edition == Edition::Trading ? "trading" : "declaration";
}

EditionChoice ResolveEdition(std::string_view settingValue, const QStringList &arguments) {
    EditionChoice choice;
    // A blank setting counts as not given, so it sets neither the edition nor badSetting.
    if (!Trim(settingValue).empty()) {
        if (auto e = ParseEdition(settingValue))
            choice.edition = *e;
        else
            choice.badSetting = std::string(settingValue);
    }
    std::optional<QString> option;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--edition")) {
            // "--edition" as the last argument yields an empty value, which is later reported as
            // "(missing)".
            option = i + 1 < arguments.size() ? arguments[i + 1] : QString();
            ++i;
        } else if (a.startsWith(QLatin1String("--edition="))) {
            // 10 is the length of "--edition=", so "--edition=Trading" leaves "Trading", which
            // parses case-insensitively.
            option = a.mid(10);
        }
    }
    if (option) {
        if (auto e = ParseEdition(option->toStdString()))
            choice.edition = *e;
        else
            choice.badOption = option->isEmpty() ? std::string("(missing)") : option->toStdString();
    }
    return choice;
}
