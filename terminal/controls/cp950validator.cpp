/*
 * Validator for record fields: digits-only fields are checked by character count, and other fields
 * by their code page 950 byte length plus a round trip that must give back the typed text.
 */
#include "controls/cp950validator.h"

#include "controls/cp950.h"

#include <algorithm>

Cp950WidthValidator::Cp950WidthValidator(int widthBytes, bool digitsOnly, QObject *parent)
    : QValidator(parent), width_(widthBytes), digitsOnly_(digitsOnly) {}

bool Cp950WidthValidator::Fits(const QString &text, int widthBytes, bool digitsOnly) {
    // Digits 0-9 take one byte each, so here the character count equals the byte count.
    if (digitsOnly)
        return text.size() <= widthBytes && std::all_of(text.begin(), text.end(), [](QChar c) {
                   return c >= QLatin1Char('0') && c <= QLatin1Char('9');
               });
    const std::string bytes = cp950::fromUnicode(text);
    if (static_cast<int>(bytes.size()) > widthBytes) return false;
    // A character without a code page 950 form comes back as "?": refuse it.
    return cp950::toUnicode(bytes) == text;
}

QValidator::State Cp950WidthValidator::validate(QString &input, int &) const {
    return Fits(input, width_, digitsOnly_) ? Acceptable : Invalid;
}
