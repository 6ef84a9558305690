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
#include "declaration/declviews.h"
#include "shell/edition.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <cstdio>
#include <locale>

namespace {

void usage() {
    std::fprintf(stderr, "usage: dealdesk [--edition trading|declaration] [--demo [--user "
                         "BROKER/USER] [--password-file FILE] [--autologin]]\n");
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dealdesk"));
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK TC"), 10));

    StartOptions options;
    options.programFile = QCoreApplication::applicationFilePath().toStdString();
    options.arguments = QCoreApplication::arguments();
    const QStringList args = options.arguments;
    QString userOption, passwordFile;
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
        } else if (a == QLatin1String("--edition") && i + 1 < args.size()) {
            ++i;
        } else if (a.startsWith(QLatin1String("--edition="))) {
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage();
            return 0;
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
    if (!options.demo && (!userOption.isEmpty() || !passwordFile.isEmpty() || options.autologin)) {
        std::fprintf(stderr, "dealdesk: --user, --password-file and --autologin need --demo\n");
        return 2;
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

    registerDeclarationWindows();
    TfrmQAXMain main(options);
    options.demoPassword.assign(options.demoPassword.size(), '\0');
    if (!main.started()) return 1;
    main.show();
    return app.exec();
}
