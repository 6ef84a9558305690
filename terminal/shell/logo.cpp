/*
 * Builds the start-up logo dialog: a read-only text area over a centred closing line, fixed at 420
 * by 260. setText converts code page 950 bytes to Unicode, and showCentred places the dialog
 * before showing it. Any mouse press hides the dialog without deleting it, whether on the dialog
 * itself or, through the event filter, on the text viewport or the label.
 */
#include "shell/logo.h"

#include "controls/cp950.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

TfrmLogo::TfrmLogo(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
    auto *layout = new QVBoxLayout(this);
    memText = new QPlainTextEdit(this);
    memText->setReadOnly(true);
    labClose = new QLabel(QString::fromUtf8("點選本視窗 即可關閉"), this);
    labClose->setAlignment(Qt::AlignCenter);
    layout->addWidget(memText);
    layout->addWidget(labClose);
    setFixedSize(420, 260);
    // Clicks on the text area and the line hide the window too.
    memText->viewport()->installEventFilter(this);
    labClose->installEventFilter(this);
}

void TfrmLogo::setText(const std::string &text) {
    memText->setPlainText(cp950::toUnicode(text));
}

void TfrmLogo::showCentred() {
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // Moves the dialog's own centre onto the available area's centre; with no primary screen
        // the dialog shows where it already is.
        move(area.center() - rect().center());
    }
    show();
}

bool TfrmLogo::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress) {
        hide();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmLogo::mousePressEvent(QMouseEvent *event) {
    hide();
    event->accept();
}
