// The user maintenance window on a firm of 5,000 users (4,000 at the head office, 1,000 at its
// branch): from the downloaded "Users.dat" to the filled broker and user boxes and the shown
// user, the window offscreen against the tests' fake main window. The goal is below 100 ms.
//
//   usermaint_bench [Google Benchmark options]
#include "maintenance/usermaint_view.h"
#include "shell/textfiles.h"
#include "testsupport/fake_context.h"

#include <QApplication>
#include <QComboBox>
#include <benchmark/benchmark.h>

#include <string>

namespace {
std::string usersFile(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) {
        std::string l;
        const std::string broker = i <= n * 4 / 5 ? "1020" : "1021";
        std::string no = std::to_string(i);
        no = std::string(5 - no.size(), '0') + no;
        maint::UserLine.set(l, "broker", broker);
        maint::UserLine.set(l, "brokerName", "BROKER " + broker);
        maint::UserLine.set(l, "userNo", no);
        maint::UserLine.set(l, "userId", i == 1 ? std::string("DEALER01") : "U" + no);
        maint::UserLine.set(l, "chineseName", "NAME" + no);
        maint::UserLine.set(l, "phone", "27001234");
        maint::UserLine.set(l, "permission", "00002");
        maint::UserLine.set(l, "nextPermission", "00002");
        maint::UserLine.set(l, "status", "A");
        maint::UserLine.set(l, "nextStatus", "A");
        maint::UserLine.set(l, "brokerNo", "0" + broker);
        out += l + "\r\n";
    }
    return out;
}

void BM_UserFileToFilledView(benchmark::State &state) {
    FakeMainService main;
    main.login();
    TfrmUserMaintain w(main);
    w.show();
    (void)WriteWholeFile(main.folders().download + "Users.dat", usersFile(5000));
    for (auto _ : state) {
        w.logic().loadFile();
        QApplication::processEvents();
    }
    if (w.CboUserName->count() != 4000) state.SkipWithError("the user box is not filled");
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_UserFileToFilledView)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
