// The market announcements window from its files to a filled view: a bulletin of 2,000
// announcements (a title and two text lines each, 6,000 lines) and a warning-stock file of 300
// stocks (both kinds, limits and a ratio), read, grouped, formatted and shown in the window's
// grid and content box (offscreen), then painted once. Prints the median and the slowest of
// 21 runs; the budget is 100 ms.
//
//   broadcast_bench
#include "controls/cp950.h"
#include "maintenance/broadcast_view.h"
#include "shell/textfiles.h"
#include "testsupport/fake_context.h"

#include <QApplication>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

std::string bulletin(int count) {
    std::string out;
    static const char *categories[] = {"01", "02", "03", "04", "05", "06", "11", "12", "99"};
    for (int n = 1; n <= count; ++n) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", n);
        const std::string head = std::string(number);
        const std::string rest =
            std::string(categories[n % 9]) + "093000" + "20261210" + std::string(8, ' ') + "6405";
        out += pad(head + "01" + rest + cp950::lit("公告標題第") + std::to_string(n), 94) + "\r\n";
        out += pad(head + "02" + rest + cp950::lit("公告內容第一行，說明交易事項"), 94) + "\r\n";
        out += pad(head + "02" + rest + cp950::lit("公告內容第二行，生效日期"), 94) + "\r\n";
    }
    return out;
}

std::string warningStocks(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const std::string code = pad(std::to_string(6400 + i), 6);
        const std::string name = pad(cp950::lit("測試股票") + std::to_string(i % 100), 16);
        out += code + name + std::string(14, ' ') + (i % 2 ? "1" : "0") + (i % 3 ? "1" : "0") +
               "05000" + std::string(15, ' ') + std::to_string(i % 4) + "000020000" + "000050000" +
               "050\r\n";
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakeMainService main;
    const std::string sys = main.folders().systemData;
    if (!WriteWholeFile(sys + "Bulletin.dat", bulletin(2000)) ||
        !WriteWholeFile(sys + "019", warningStocks(300))) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }
    TfrmBroadcast w(main);
    w.show();
    QApplication::processEvents();
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        w.logic().reload();
        w.grdBroadcast->viewport()->repaint();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        QApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("announcements window: 2,000 announcements (6,000 lines) + 300 warning stocks, "
                "%zu rows\n",
                w.logic().rows().size());
    std::printf("file -> filled view: median %.2f ms, slowest %.2f ms (budget 100 ms)\n", ms[10],
                ms.back());
    return ms[10] < 100.0 ? 0 : 1;
}
