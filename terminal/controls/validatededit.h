// A line edit that checks its text when the user leaves it (or presses Enter) and marks a text
// that fails: red text struck out. Entering the field again removes the mark.
#pragma once

#include <QFont>
#include <QLineEdit>
#include <QPalette>

#include <functional>
#include <optional>
#include <string>

class ValidatedLineEdit : public QLineEdit {
    Q_OBJECT
  public:
    // A field's check: takes the text (code page 950) and gives the text to show (the same, or
    // reformatted, e.g. zero-padded), or nothing when the text is invalid.
    using Check = std::function<std::optional<std::string>(const std::string &)>;

    explicit ValidatedLineEdit(QWidget *parent = nullptr);

    void setCheck(Check check) { check_ = std::move(check); }
    // Whether an empty field is checked too; by default an empty field is left unmarked.
    void setCheckEmpty(bool on) { checkEmpty_ = on; }

    // Runs the check now: rewrites the text or marks the field. True when the text passed.
    bool validate();
    bool isInvalid() const { return invalid_; }
    // Sets or removes the mark by hand (a check made elsewhere, e.g. across fields).
    void setInvalid(bool invalid);

    // The text as code page 950 bytes, and back.
    std::string value() const;
    void setValue(const std::string &cp950Text);

  signals:
    void invalidChanged(bool invalid);

  protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

  private:
    Check check_;
    bool checkEmpty_ = false;
    bool invalid_ = false;
    QPalette normalPalette_;
    QFont normalFont_;
};
