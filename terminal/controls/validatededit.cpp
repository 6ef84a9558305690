#include "controls/validatededit.h"

#include "controls/cp950.h"

#include <QFocusEvent>

ValidatedLineEdit::ValidatedLineEdit(QWidget *parent) : QLineEdit(parent) {
    // Leaving is handled in focusOutEvent: editingFinished skips a field left unchanged, and an
    // invalid text must be marked again each time the field is left.
    connect(this, &QLineEdit::returnPressed, this, [this] { validate(); });
}

bool ValidatedLineEdit::validate() {
    if (!check_) return !invalid_;
    const std::string typed = value();
    if (typed.empty() && !checkEmpty_) {
        setInvalid(false);
        return true;
    }
    const std::optional<std::string> shown = check_(typed);
    if (!shown) {
        setInvalid(true);
        return false;
    }
    if (*shown != typed) setValue(*shown);
    setInvalid(false);
    return true;
}

void ValidatedLineEdit::setInvalid(bool invalid) {
    if (invalid == invalid_) return;
    invalid_ = invalid;
    if (invalid) {
        normalPalette_ = palette();
        normalFont_ = font();
        QPalette p = normalPalette_;
        p.setColor(QPalette::Text, Qt::red);
        setPalette(p);
        QFont f = normalFont_;
        f.setStrikeOut(true);
        setFont(f);
    } else {
        setPalette(normalPalette_);
        setFont(normalFont_);
    }
    emit invalidChanged(invalid);
}

std::string ValidatedLineEdit::value() const {
    return cp950::fromUnicode(text());
}

void ValidatedLineEdit::setValue(const std::string &cp950Text) {
    setText(cp950::toUnicode(cp950Text));
}

void ValidatedLineEdit::focusInEvent(QFocusEvent *event) {
    // Coming back from a pop-up (a context menu) is not entering the field.
    if (event->reason() != Qt::PopupFocusReason) setInvalid(false);
    QLineEdit::focusInEvent(event);
}

void ValidatedLineEdit::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason) validate();
}
