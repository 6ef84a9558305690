/*
 * Validator that refuses any edit whose code page 950 form is longer than its byte limit or holds
 * a substituted character.
 */
#include "controls/bytewidth.h"

#include "controls/cp950.h"

#include <QLineEdit>
#include <algorithm>

ByteWidthValidator::ByteWidthValidator(int maxBytes, QObject *parent)
    : QValidator(parent), maxBytes_(maxBytes) {}

bool ByteWidthValidator::fits(const QString &text, int maxBytes) {
    const std::string bytes = cp950::fromUnicode(text);
    // Comparing '?' bytes with typed '?' characters separates a substitution from a real question
    // mark: "a?" passes, while an unencodable character adds an extra '?'.
    if (static_cast<int>(bytes.size()) > maxBytes) return false;
    // A character without a code page 950 form comes back as "?".
    return std::count(bytes.begin(), bytes.end(), '?') == text.count(QLatin1Char('?'));
}

QValidator::State ByteWidthValidator::validate(QString &input, int &) const {
    return fits(input, maxBytes_) ? Acceptable : Invalid;
}

void limitBytes(QLineEdit *edit, int maxBytes) {
    // The edit becomes the validator's parent and deletes it with itself.
    edit->setValidator(new ByteWidthValidator(maxBytes, edit));
}
