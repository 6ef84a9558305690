// dealdesk: the terminal program. Creates the application with its font and the main window,
// which selects the edition, runs the start-up checks and opens the login.
//
// Options:
//   --edition trading|declaration   the edition (overrides COMMON/Edition of the settings file)
//   --demo                          demo mode: the options below fill the login window
//   --user BROKER/USER              broker ID and user ID for the login window (demo mode)
//   --password-file FILE            the first line of FILE is typed into the password box
//                                   (demo mode; the password is kept in memory only)
//   --autologin                     types the verification code and presses the login button
//                                   once (demo mode)
//   --demo-script declaration       after the login: opens the allocation and order-detail
//                                   windows, fetches the day's lists in both, imports the sample
//                                   allocation file and uploads it so that each line's verdict
//                                   shows, then arranges the windows for screenshots, printing
//                                   "demo: ..." progress lines and finally "demo: done" on
//                                   standard output; every dialog is answered (questions Yes)
//                                   and printed instead of shown (demo mode, declaration edition)
//   --demo-script trading           after the login: waits for the market order book, then
//                                   shows the main window with the quote reminder, the book's
//                                   maintenance view twice, the net position, the quote alarm
//                                   settings, the trade price limits and the spread ratio, then
//                                   the quotation sheet (a batch file imported and declared)
//                                   and the quick quotation window, one at a time, announced as
//                                   "demo: ..." lines (demo mode, trading edition)
//   --demo-sample FILE              the file the script imports: the allocation file of the
//                                   declaration script (default:
//                                   ../share/gatesim/data/samples/alloc_today.txt beside the
//                                   program folder, or ../../share/... when installed; its lines
//                                   are dated 2027-01-05, so gatesim runs with --business-date
//                                   20270105), the quotation batch file of the trading script
//                                   (default:
//                                   ../share/gatesim/data/samples/U05)
//   -h, --help / -v, --version      the options / the program's version (need no display)
//   --demo-window-ids FILE          appends "<class> <window id>" to FILE whenever one of the
//                                   program's top-level windows is shown (the main frame is
//                                   TfrmQAXMain, the login window TfrmLogin), so that a headless
//                                   run can take screenshots of the program's own windows
//                                   (demo mode)
#include "declaration/declviews.h"
#include "declaration/demoscript.h"
#include "shell/edition.h"
#include "shell/mainwindow.h"
#include "shell/records.h"
#include "trading/tradingdemo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <cstdio>
#include <locale>
#include <memory>
#include <string_view>

namespace {

// Demo mode: notes the native window id of every top-level window when it is shown.
class WindowIdNotes : public QObject {
  public:
    explicit WindowIdNotes(QString path, QObject *parent = nullptr)
        : QObject(parent), path_(std::move(path)) {}

  protected:
    bool eventFilter(QObject *object, QEvent *event) override {
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            auto *w = static_cast<QWidget *>(object);
            if (w->isWindow()) {
                QFile f(path_);
                if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
                    f.write(w->metaObject()->className());
                    f.write(" " + QByteArray::number(static_cast<qulonglong>(w->winId())) + "\n");
                }
            }
        }
        return QObject::eventFilter(object, event);
    }

  private:
    QString path_;
};

void usage(std::FILE *out = stderr) {
    std::fprintf(
        out,
        "usage: dealdesk [--edition trading|declaration] [--demo [--user "
        "BROKER/USER] [--password-file FILE] [--autologin] [--demo-script "
        "trading | --demo-script declaration [--demo-sample FILE]] [--demo-window-ids FILE]]\n");
}

void help() {
    usage(stdout);
    std::fputs(
        "\n"
        "  --edition E            trading or declaration (default: COMMON/Edition of the\n"
        "                         settings file, otherwise declaration)\n"
        "  --demo                 demo mode; the options below need it\n"
        "  --user BROKER/USER     broker ID and user ID for the login window\n"
        "  --password-file FILE   the first line of FILE is typed into the password box\n"
        "  --autologin            types the verification code and logs in once\n"
        "  --demo-script S        declaration or trading: shows the edition's windows at work\n"
        "  --demo-sample FILE     the file the demo script imports\n"
        "  --demo-window-ids FILE notes the id of every top-level window shown\n"
        "  -h, --help             this text\n"
        "  -v, --version          the program's version\n"
        "\n"
        "Settings: dealdesk.ini beside the program, or, installed under <prefix>/lib/dealdesk,\n"
        "in $XDG_DATA_HOME/dealdesk (~/.local/share/dealdesk) with the user's logs and files.\n",
        stdout);
}

} // namespace

int main(int argc, char **argv) {
    // Answered before the application starts, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--version" || a == "-v") {
            std::printf("dealdesk %s\n", CORVANE_VERSION);
            return 0;
        }
        if (a == "--help" || a == "-h") {
            help();
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QApplication::setApplicationName(QStringLiteral("dealdesk"));
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK TC"), 10));

    // A field table or field name that does not fit is a fault of the program itself.
    if (const std::vector<std::string> faults = CheckFieldTables(); !faults.empty()) {
        for (const std::string &f : faults)
            std::fprintf(stderr, "dealdesk: %s\n", f.c_str());
        return 3;
    }

    StartOptions options;
    options.programFile = QCoreApplication::applicationFilePath().toStdString();
    options.arguments = QCoreApplication::arguments();
    const QStringList args = options.arguments;
    QString userOption, passwordFile, demoScript, demoSample, windowIds;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--demo")) {
            options.demo = true;
        } else if (a == QLatin1String("--autologin")) {
            options.autologin = true;
        } else if (a == QLatin1String("--user") && i + 1 < args.size()) {
            userOption = args[++i];
        } else if (a == QLatin1String("--password-file") && i + 1 < args.size()) {
            passwordFile = args[++i];
        } else if (a == QLatin1String("--demo-script") && i + 1 < args.size()) {
            demoScript = args[++i];
        } else if (a == QLatin1String("--demo-sample") && i + 1 < args.size()) {
            demoSample = args[++i];
        } else if (a == QLatin1String("--demo-window-ids") && i + 1 < args.size()) {
            windowIds = args[++i];
        } else if (a == QLatin1String("--edition") && i + 1 < args.size()) {
            ++i;
        } else if (a.startsWith(QLatin1String("--edition="))) {
        } else {
            std::fprintf(stderr, "dealdesk: unknown option %s\n", a.toLocal8Bit().constData());
            usage();
            return 2;
        }
    }
    EditionChoice edition = ResolveEdition("", args);
    if (!edition.badOption.empty()) {
        std::fprintf(stderr, "dealdesk: unknown edition %s\n", edition.badOption.c_str());
        usage();
        return 2;
    }
    if (!options.demo && (!userOption.isEmpty() || !passwordFile.isEmpty() || options.autologin ||
                          !demoScript.isEmpty() || !demoSample.isEmpty() || !windowIds.isEmpty())) {
        std::fprintf(stderr, "dealdesk: --user, --password-file, --autologin, --demo-script, "
                             "--demo-sample and --demo-window-ids need --demo\n");
        return 2;
    }
    const bool tradingScript = demoScript == QLatin1String("trading");
    if (!demoScript.isEmpty() && demoScript != QLatin1String("declaration") && !tradingScript) {
        std::fprintf(stderr, "dealdesk: unknown demo script %s\n",
                     demoScript.toLocal8Bit().constData());
        usage();
        return 2;
    }
    if (!demoSample.isEmpty() && demoScript.isEmpty()) {
        std::fprintf(stderr, "dealdesk: --demo-sample needs --demo-script\n");
        return 2;
    }
    if (!demoScript.isEmpty()) {
        if (demoSample.isEmpty()) {
            // The demo's program folder <run>/bin, or an installed <prefix>/lib/dealdesk.
            const QString sample =
                tradingScript ? QStringLiteral("/share/gatesim/data/samples/U05")
                              : QStringLiteral("/share/gatesim/data/samples/alloc_today.txt");
            const QString dir = QCoreApplication::applicationDirPath();
            demoSample = dir + QStringLiteral("/..") + sample;
            if (!QFileInfo(demoSample).isFile())
                demoSample = dir + QStringLiteral("/../..") + sample;
        }
        if (!QFileInfo(demoSample).isFile()) {
            std::fprintf(stderr, "dealdesk: the demo sample file %s does not exist\n",
                         demoSample.toLocal8Bit().constData());
            return 2;
        }
        demoSample = QDir::cleanPath(QFileInfo(demoSample).absoluteFilePath());
    }
    if (options.demo) {
        qsizetype slash = userOption.indexOf(QLatin1Char('/'));
        if (slash >= 0) {
            options.demoBroker = userOption.left(slash).toStdString();
            options.demoUser = userOption.mid(slash + 1).toStdString();
        } else {
            options.demoUser = userOption.toStdString();
        }
        if (!passwordFile.isEmpty()) {
            QFile f(passwordFile);
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "dealdesk: cannot read the password file\n");
                return 2;
            }
            options.demoPassword = f.readLine().trimmed().toStdString();
        }
    }

    std::unique_ptr<WindowIdNotes> windowNotes;
    if (!windowIds.isEmpty()) {
        windowNotes = std::make_unique<WindowIdNotes>(windowIds);
        app.installEventFilter(windowNotes.get());
    }

    TfrmQAXMain main(options);
    // The trading demo types the password once more, into a trade confirmation.
    std::string tradePassword = tradingScript ? options.demoPassword : std::string();
    options.demoPassword.assign(options.demoPassword.size(), '\0');
    if (!main.started()) return 1;
    std::unique_ptr<DeclarationDemo> demo;
    std::unique_ptr<TradingDemo> tradingDemo;
    if (tradingScript) {
        if (!main.tradingEdition()) {
            std::fprintf(stderr, "dealdesk: --demo-script trading needs the trading edition\n");
            return 2;
        }
        tradingDemo = std::make_unique<TradingDemo>(main, demoSample);
        tradingDemo->setTradePassword(std::move(tradePassword));
        tradingDemo->start();
    } else if (!demoScript.isEmpty()) {
        if (main.tradingEdition()) {
            std::fprintf(stderr, "dealdesk: --demo-script declaration needs the declaration "
                                 "edition\n");
            return 2;
        }
        demo = std::make_unique<DeclarationDemo>(main, demoSample);
        demo->start();
    }
    main.show();
    return app.exec();
}
