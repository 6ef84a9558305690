// A one-line strip that scrolls its text from right to left (announcements, the trade ticker).
#pragma once

#include <QTimer>
#include <QWidget>

class AnnounceStrip : public QWidget {
    Q_OBJECT
  public:
    explicit AnnounceStrip(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return text_; }
    void start();
    void stop();
    bool running() const { return timer_.isActive(); }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QString text_;
    QTimer timer_;
    int offset_ = 0;
};
