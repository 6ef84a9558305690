#include "harness_qt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <filesystem>

namespace fs = std::filesystem;

namespace harness {

void ensureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "terminal_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

bool pumpUntil(const std::function<bool()> &done, int timeoutMs) {
    ensureApp();
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void pumpFor(int ms) {
    ensureApp();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

void ProgramFolder::writeBinOnly() const {
    writeFile(bin() + "/libgatelink.so", "");
}

void ProgramFolder::write(const std::string &edition, const Gatesim &gs) const {
    writeBinOnly();
    fs::copy_file(profilePath(), bin() + "/fixzel.ini", fs::copy_options::overwrite_existing);
    // The terminal adds 1000 per host index to the ports of its settings.
    writeFile(bin() + "/dealdesk.ini",
              "[COMMON]\r\nEdition=" + edition +
                  "\r\n[FIX]\r\nHeartBeat=30\r\nmsgSenderID=ZELH1021\r\nmsgHost=127.0.0.1"
                  "\r\nmsgPort=" +
                  std::to_string(gs.msgPort - 1000) +
                  "\r\nmsgInterval=10\r\nfileSenderID=ZELH1023\r\nFileHost=127.0.0.1"
                  "\r\nFilePort=" +
                  std::to_string(gs.filePort - 1000) + "\r\n");
    for (const char *sys : {"SystemData", "Mirel_SystemData"}) {
        fs::create_directories(fs::path(root_) / sys);
        for (const char *f : {"002", "008", "017", "DollarName", "error.tbl"})
            fs::copy_file(fs::path(demoDataDir()) / f, fs::path(root_) / sys / f,
                          fs::copy_options::overwrite_existing);
    }
}

StartOptions ProgramFolder::startOptions() const {
    StartOptions options;
    options.programFile = bin() + "/dealdesk";
    options.arguments = {QStringLiteral("dealdesk")};
    return options;
}

} // namespace harness
