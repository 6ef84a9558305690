// The one dialog service of the terminal. Windows ask it for error, warning, information and
// question dialogs (and the few input dialogs of the shell); none of them calls QMessageBox
// itself. Tests install a recording fake that answers without showing anything.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class QDialog;
class QWidget;

class DialogService {
  public:
    enum class Kind { Error, Warning, Information, Question };
    enum class Answer { Ok, Yes, No, Cancel };

    virtual ~DialogService() = default;
    // Shows a modal message. Questions answer Yes or No; the others Ok.
    virtual Answer message(QWidget *parent, Kind kind, const QString &text,
                           const QString &caption = QString()) = 0;
    // Asks for a file name to open or save; an empty result means cancelled.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    // The order warning (委託警示): the warning in red, its details, "返回" and "下單"; stays on
    // top and has no close box. True for "下單". Services without a window of their own ask it
    // as a question.
    virtual bool orderWarning(QWidget *parent, const QString &warning, const QString &details);
    // The quotation warning (報價提示): the message, the fixed line "請注意確認報價是否無誤",
    // "修正報價" and "強制報價". True for "強制報價" (send anyway); closing the dialog in any
    // other way is "修正報價". Services without a window of their own ask it as a question.
    virtual bool quotePriceWarning(QWidget *parent, const QString &message);
    // Runs a window's own modal dialog (QDialog::exec); its result code.
    virtual int exec(QDialog &dialog);

    // Short forms.
    void error(QWidget *p, const QString &t) { message(p, Kind::Error, t); }
    void warning(QWidget *p, const QString &t) { message(p, Kind::Warning, t); }
    void information(QWidget *p, const QString &t) { message(p, Kind::Information, t); }
    bool ask(QWidget *p, const QString &t) { return message(p, Kind::Question, t) == Answer::Yes; }
};

// The service in force: the widget implementation unless a test installed another.
DialogService &dialogs();
// Installs a service (nullptr restores the widget implementation). Not owned.
void setDialogService(DialogService *service);

// A service for tests: records every dialog and answers from a queue (default Yes/Ok, empty
// file names); order warnings share the queue with questions.
class RecordingDialogs : public DialogService {
  public:
    struct Shown {
        Kind kind;
        QString text;
        QString caption;
    };
    Answer message(QWidget *, Kind kind, const QString &text, const QString &caption) override;
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override;
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override;
    // Recorded in orderWarnings; answered from the queue like a question (Yes: "下單").
    bool orderWarning(QWidget *, const QString &warning, const QString &details) override;
    // Recorded in quoteWarnings; answered from the queue like a question (Yes: "強制報價").
    bool quotePriceWarning(QWidget *, const QString &message) override;
    // Hands the dialog to onExec (which drives its widgets and returns the result) instead of
    // showing it; rejected without one. Records the dialog's object name in execs.
    int exec(QDialog &dialog) override;

    struct Warned {
        QString warning;
        QString details;
    };
    std::vector<Warned> orderWarnings;
    std::vector<QString> quoteWarnings;
    std::vector<Shown> shown;
    std::vector<Answer> answers;                // taken from the front for questions
    std::vector<QString> fileNames;             // taken from the front for file dialogs
    std::function<void(const Shown &)> onShown; // called after recording
    std::function<int(QDialog &)> onExec;
    std::vector<QString> execs;
};
