/*
 * Provides the terminal's dialog service. WidgetDialogs shows real Qt message boxes, file choosers
 * and two hand-built warning dialogs. dialogs() returns it unless setDialogService installed
 * another service. The DialogService base gives orderWarning and quotePriceWarning a fallback that
 * asks a Question through message(), and exec a plain QDialog::exec. RecordingDialogs logs every
 * request and answers from its queues without showing anything.
 */
#include "dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

class WidgetDialogs : public DialogService {
  public:
    Answer message(QWidget *parent, Kind kind, const QString &rawText,
                   const QString &caption) override {
        // Dialog texts break lines with CR LF or a lone CR; the message box breaks on LF.
        QString text = rawText;
        // CR LF is replaced before lone CR so that "a\r\nb" becomes "a\nb", not "a\n\nb".
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // An empty caption falls back to a fixed program title.
        QString title = caption.isEmpty() ? QStringLiteral("dealdesk") : caption;
        switch (kind) {
        case Kind::Error:
            QMessageBox::critical(parent, title, text);
            return Answer::Ok;
        case Kind::Warning:
            QMessageBox::warning(parent, title, text);
            return Answer::Ok;
        case Kind::Information:
            QMessageBox::information(parent, title, text);
            return Answer::Ok;
        case Kind::Question:
            // Only an explicit Yes counts as Yes; closing the box or any other result maps to No.
            return QMessageBox::question(parent, title, text) == QMessageBox::Yes ? Answer::Yes
                                                                                  : Answer::No;
        }
        // Reached only for a Kind value outside the four cases above.
        return Answer::Ok;
    }
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    }
    bool orderWarning(QWidget *parent, const QString &warning, const QString &details) override {
        // TfrmOrderWarning: stays on top, no close box; freed when it closes.
        QDialog dlg(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowStaysOnTopHint);
        dlg.setObjectName(QStringLiteral("TfrmOrderWarning"));
        dlg.setWindowTitle(QString::fromUtf8("委託警示"));
        auto *lab1 = new QLabel(warning, &dlg);
        lab1->setObjectName(QStringLiteral("lab1"));
        lab1->setStyleSheet(QStringLiteral("color: red;"));
        auto *lab2 = new QLabel(details, &dlg);
        lab2->setObjectName(QStringLiteral("lab2"));
        auto *btnBack = new QPushButton(QString::fromUtf8("返回"), &dlg);
        btnBack->setObjectName(QStringLiteral("btnBack"));
        auto *btnContinue = new QPushButton(QString::fromUtf8("下單"), &dlg);
        btnContinue->setObjectName(QStringLiteral("btnContinue"));
        QObject::connect(btnBack, &QPushButton::clicked, &dlg, &QDialog::reject);
        QObject::connect(btnContinue, &QPushButton::clicked, &dlg, &QDialog::accept);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(btnBack);
        buttons->addWidget(btnContinue);
        auto *v = new QVBoxLayout(&dlg);
        v->addWidget(lab1);
        v->addWidget(lab2);
        v->addLayout(buttons);
        // Enter triggers the safe "返回" button, so a stray key press does not place the order.
        btnBack->setDefault(true);
        // Only the "下單" button accepts; "返回" and Escape both reject and give false.
        return dlg.exec() == QDialog::Accepted;
    }
    bool quotePriceWarning(QWidget *parent, const QString &rawMessage) override {
        // TfrmAskConfirmPrice: "修正報價" is the default and any other way out.
        QString message = rawMessage;
        message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        message.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QDialog dlg(parent);
        dlg.setObjectName(QStringLiteral("TfrmAskConfirmPrice"));
        dlg.setWindowTitle(QString::fromUtf8("報價提示"));
        // Trimming drops blank lines left at either end after the line-break conversion.
        auto *lblMsg = new QLabel(message.trimmed(), &dlg);
        lblMsg->setObjectName(QStringLiteral("lblMsg"));
        auto *lblNote = new QLabel(QString::fromUtf8("請注意確認報價是否無誤"), &dlg);
        lblNote->setStyleSheet(QStringLiteral("color: red;"));
        auto *btnFixPrice = new QPushButton(QString::fromUtf8("修正報價"), &dlg);
        btnFixPrice->setObjectName(QStringLiteral("btnFixPrice"));
        auto *btnSend = new QPushButton(QString::fromUtf8("強制報價"), &dlg);
        btnSend->setObjectName(QStringLiteral("btnSend"));
        QObject::connect(btnFixPrice, &QPushButton::clicked, &dlg, &QDialog::reject);
        QObject::connect(btnSend, &QPushButton::clicked, &dlg, &QDialog::accept);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(btnFixPrice);
        buttons->addWidget(btnSend);
        auto *v = new QVBoxLayout(&dlg);
        v->addWidget(lblMsg);
        v->addWidget(lblNote);
        v->addLayout(buttons);
        // As in the order warning, the default button is the one that does not send.
        btnFixPrice->setDefault(true);
        return dlg.exec() == QDialog::Accepted;
    }
};

// This instance lives for the whole program and is the service whenever none is installed.
WidgetDialogs g_widgetDialogs;
DialogService *g_service = nullptr;

} // namespace

int DialogService::exec(QDialog &dialog) {
    return dialog.exec();
}

bool DialogService::orderWarning(QWidget *parent, const QString &warning, const QString &details) {
    // The base-class fallback joins warning and details with CR LF, which message() then turns
    // into a line break, and reads Yes as "下單".
    return message(parent, Kind::Question, warning + QStringLiteral("\r\n") + details,
                   QString::fromUtf8("委託警示")) == Answer::Yes;
}

bool DialogService::quotePriceWarning(QWidget *parent, const QString &text) {
    return message(parent, Kind::Question,
                   text + QStringLiteral("\r\n") + QString::fromUtf8("請注意確認報價是否無誤"),
                   QString::fromUtf8("報價提示")) == Answer::Yes;
}

DialogService &dialogs() {
    // The installed service wins; setDialogService(nullptr) brings back the widget one.
    return g_service ? *g_service : g_widgetDialogs;
}

void setDialogService(DialogService *service) {
    g_service = service;
}

DialogService::Answer RecordingDialogs::message(QWidget *, Kind kind, const QString &text,
                                                const QString &caption) {
    shown.push_back({kind, text, caption});
    if (onShown) onShown(shown.back());
    // Non-question messages are answered Ok and do not take an entry from the answer queue.
    if (kind != Kind::Question) return Answer::Ok;
    // With an empty queue every question is answered Yes, so tests need to queue only the No
    // answers they expect.
    if (answers.empty()) return Answer::Yes;
    Answer a = answers.front();
    answers.erase(answers.begin());
    return a;
}

QString RecordingDialogs::openFileName(QWidget *, const QString &, const QString &,
                                       const QString &) {
    if (fileNames.empty()) return QString();
    QString f = fileNames.front();
    fileNames.erase(fileNames.begin());
    return f;
}

// Takes from the same queue as message(), so with the queue No, Yes a question followed by an
// order warning gets No and then Yes. No, Cancel and Ok all mean "返回".
bool RecordingDialogs::orderWarning(QWidget *, const QString &warning, const QString &details) {
    orderWarnings.push_back({warning, details});
    if (answers.empty()) return true;
    Answer a = answers.front();
    answers.erase(answers.begin());
    return a == Answer::Yes;
}

bool RecordingDialogs::quotePriceWarning(QWidget *, const QString &message) {
    quoteWarnings.push_back(message);
    if (answers.empty()) return true;
    Answer a = answers.front();
    answers.erase(answers.begin());
    return a == Answer::Yes;
}

int RecordingDialogs::exec(QDialog &dialog) {
    execs.push_back(dialog.objectName());
    // Without an onExec handler every dialog counts as rejected.
    return onExec ? onExec(dialog) : int(QDialog::Rejected);
}

QString RecordingDialogs::saveFileName(QWidget *w, const QString &c, const QString &d,
                                       const QString &f) {
    // Save dialogs take from the same fileNames queue as open dialogs.
    return openFileName(w, c, d, f);
}
