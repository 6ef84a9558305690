// A line edit check for fields that go into fixed-width records: the text must fit the field's
// width in code page 950 bytes and hold only characters code page 950 can encode, so a record
// never carries a cut or substituted text. Input beyond either limit is refused as typed.
#pragma once

#include <QValidator>

class QLineEdit;

class ByteWidthValidator : public QValidator {
  public:
    ByteWidthValidator(int maxBytes, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
    // True when the text encodes in code page 950 within maxBytes.
    static bool fits(const QString &text, int maxBytes);

  private:
    int maxBytes_;
};

// Gives the edit a ByteWidthValidator of that width.
void limitBytes(QLineEdit *edit, int maxBytes);
