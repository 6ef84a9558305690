// A line edit validator for fixed-width record fields: the text must fit the field's width in
// code page 950 bytes and hold only characters code page 950 can encode (optionally digits
// only), so no record carries a cut or substituted text.
#pragma once

#include <QValidator>

class Cp950WidthValidator : public QValidator {
  public:
    Cp950WidthValidator(int widthBytes, bool digitsOnly, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
    // The same check on a whole text.
    static bool Fits(const QString &text, int widthBytes, bool digitsOnly);

  private:
    int width_;
    bool digitsOnly_;
};
