#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

class WidgetDialogs : public DialogService {
  public:
    Answer message(QWidget *parent, Kind kind, const QString &rawText,
                   const QString &caption) override {
        // Dialog texts break lines with CR LF or a lone CR; the message box breaks on LF.
        QString text = rawText;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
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
            return QMessageBox::question(parent, title, text) == QMessageBox::Yes ? Answer::Yes
                                                                                  : Answer::No;
        }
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
};

WidgetDialogs g_widgetDialogs;
DialogService *g_service = nullptr;

} // namespace

DialogService &dialogs() {
    return g_service ? *g_service : g_widgetDialogs;
}

void setDialogService(DialogService *service) {
    g_service = service;
}

DialogService::Answer RecordingDialogs::message(QWidget *, Kind kind, const QString &text,
                                                const QString &caption) {
    shown.push_back({kind, text, caption});
    if (onShown) onShown(shown.back());
    if (kind != Kind::Question) return Answer::Ok;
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

QString RecordingDialogs::saveFileName(QWidget *w, const QString &c, const QString &d,
                                       const QString &f) {
    return openFileName(w, c, d, f);
}
