#include "trading/sheetstatus.h"

#include <QHBoxLayout>
#include <QLabel>

SheetStatusBar::SheetStatusBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sbSheet"));
    for (int i = 0; i < 5; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("pnlStatus%1").arg(i));
        panels_[i]->setFrameShape(QFrame::StyledPanel);
    }
    panels_[4]->setFixedWidth(24);
    panels_[4]->setAlignment(Qt::AlignCenter);
    countdown_ = new QLabel(this);
    countdown_->setObjectName(QStringLiteral("dxftmCountDown"));
    countdown_->setFrameShape(QFrame::StyledPanel);
    auto *bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);
    for (int i = 0; i < 4; ++i)
        bar->addWidget(panels_[i], i == 3 ? 3 : 1);
    bar->addWidget(countdown_);
    bar->addWidget(panels_[4]);

    flash_.setInterval(300);
    connect(&flash_, &QTimer::timeout, this, [this] {
        flashOn_ = !flashOn_;
        panels_[3]->setStyleSheet(flashOn_ ? QStringLiteral("color: white; background: red;")
                                           : QStringLiteral("color: white; background: black;"));
    });
}

void SheetStatusBar::setPanel(int i, const QString &text) {
    if (i >= 0 && i < 4 && panels_[i]->text() != text) panels_[i]->setText(text);
}

void SheetStatusBar::setBlinking(bool on) {
    if (on) {
        if (!flash_.isActive()) flash_.start();
    } else if (flash_.isActive() || flashOn_) {
        flash_.stop();
        flashOn_ = false;
        panels_[3]->setStyleSheet(QString());
    }
}

void SheetStatusBar::setErrorSign(bool on) {
    panels_[4]->setText(on ? QString::fromUtf8("●") : QString());
    panels_[4]->setStyleSheet(on ? QStringLiteral("color: red;") : QString());
}

void SheetStatusBar::setCountdown(bool busy, int seconds) {
    countdown_->setVisible(busy);
    countdown_->setText(busy ? QString::number(seconds) : QString());
}
