/*
 * A scrolling banner: a 40 ms timer moves the text 2 pixels left per tick (50 pixels a second) and
 * repaints, and paintEvent draws the text starting offset_ pixels left of the strip's right edge.
 */
#include "announcestrip.h"

#include <QPainter>

AnnounceStrip::AnnounceStrip(QWidget *parent) : QWidget(parent) {
    timer_.setInterval(40);
    connect(&timer_, &QTimer::timeout, this, [this] {
        int width = fontMetrics().horizontalAdvance(text_);
        offset_ += 2;
        // Once the offset passes text width plus strip width, the text has left at the left edge,
        // so it starts again just off the right edge.
        if (offset_ > width + this->width()) offset_ = 0;
        update();
    });
    setMinimumHeight(fontMetrics().height() + 6);
}

void AnnounceStrip::setText(const QString &text) {
    // Setting the same text again keeps the current scroll position.
    if (text == text_) return;
    text_ = text;
    offset_ = 0;
    update();
}

void AnnounceStrip::start() {
    timer_.start();
}
void AnnounceStrip::stop() {
    timer_.stop();
}

QSize AnnounceStrip::sizeHint() const {
    return {400, fontMetrics().height() + 6};
}

void AnnounceStrip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 64));
    p.setPen(QColor(255, 255, 0));
    int x = width() - offset_;
    p.drawText(QRect(x, 0, fontMetrics().horizontalAdvance(text_) + 10, height()),
               Qt::AlignVCenter | Qt::AlignLeft, text_);
}
