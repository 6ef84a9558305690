// TfrmLogo, the logo window of start-up: a fixed-size window without caption buttons, always on
// top and centred on the screen, with a read-only text area above the line
// "點選本視窗 即可關閉"; a click on any of them hides the window.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

class TfrmLogo : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmLogo(QWidget *parent = nullptr);

    // The text of the read-only area (code page 950 bytes).
    void setText(const std::string &text);
    // Shows the window centred on the screen.
    void showCentred();

    QPlainTextEdit *memText = nullptr;
    QLabel *labClose = nullptr;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
