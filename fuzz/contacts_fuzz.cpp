// Feeds the contact and report windows' file readers. The first byte picks the file: 'B' the
// firm contacts "070", 'S' the stock contacts "071", anything else the report list "099"; the
// rest is the file ('|' for CR LF). The window fetches it as from the exchange and reads it.
//   contacts: the change body always has its record's width, the stock box one item per
//             entry, and sending what was loaded sends nothing
//   reports:  every report download stays inside the weekday folder under a name ending in
//             ".data" with a code of three letters or digits other than "099", every row
//             without a download has failed, and acknowledging every download ends the run
#include "controls/cp950.h"
#include "maintenance/contact_logic.h"
#include "maintenance/reports_logic.h"
#include "shell/textfiles.h"
#include "terminalfuzz.h"
#include "testsupport/fake_context.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using terminalfuzz::app;
using terminalfuzz::fileText;

void check(bool ok) {
    if (!ok) std::abort();
}

std::string answer(const std::string &fc, const std::string &body) {
    return fc + "00000007" + "163010" + "0000" + body;
}

void contacts(FakeWindowContext &ctx, bool broker, const std::string &file) {
    ContactLogic l(ctx, broker ? ContactLogic::Kind::Broker : ContactLogic::Kind::Stock);
    l.query();
    const std::string code = l.fileCode();
    l.onRecord(answer("0122", code));
    l.onRecord(answer("0115", code));
    check(ctx.transfers.size() == 1);
    WriteWholeFile(ctx.transfers[0].path, file);
    l.onFileAck("0000" + code + " " + code);
    check(l.state() == ContactLogic::State::Shown);
    check(l.body().size() == (broker ? 32u : 34u));
    check(broker || l.items().size() <= file.size());
    const std::size_t sent = ctx.sent.size();
    for (int i = 0; i < static_cast<int>(l.items().size()) && i < 20; ++i) {
        l.chooseEntry(i);
        check(l.body().size() == 34u);
        l.modify();
        l.send();
        check(ctx.sent.size() == sent);
    }
    if (broker) {
        l.modify();
        l.send();
        check(ctx.sent.size() == sent);
    }
}

void reports(FakeWindowContext &ctx, const std::string &file) {
    ReportsLogic::openDocument = [](const std::string &) { return true; };
    ReportsLogic l(ctx);
    l.open();
    l.onRecord("0542" + ctx.originId() + "163010" + "0000");
    check(ctx.transfers.size() == 1);
    WriteWholeFile(ctx.transfers[0].path, file);
    l.onFileAck("0000099 099");
    const std::string folder = l.weekdayFolder();
    std::size_t downloads = 0;
    for (std::size_t i = 1; i < ctx.transfers.size(); ++i) {
        const auto &t = ctx.transfers[i];
        check(ReportsLogic::ReportCode(t.code));
        check(t.path.compare(0, folder.size(), folder) == 0);
        const std::string name = t.path.substr(folder.size());
        check(name.size() > 5 && name.compare(name.size() - 5, 5, ".data") == 0);
        // One plain component: no separator, no leading dot, no ".." in the part taken from the
        // gateway (a base ending in "." meets the ".data" put after it: "T1." + ".data").
        const std::string base = name.substr(0, name.size() - 5);
        check(name.find('/') == std::string::npos && base.find("..") == std::string::npos &&
              name[0] != '.');
        ++downloads;
    }
    std::size_t pending = 0;
    for (const auto &r : l.rows())
        if (r.state == cp950::lit("未完成")) ++pending;
    check(pending == downloads);
    for (std::size_t i = 1; i < ctx.transfers.size(); ++i)
        l.onFileAck((i % 2 ? "0000" : "0009") + ctx.transfers[i].code + " x");
    check(l.controlsEnabled());
    ReportsLogic::openDocument = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    app();
    if (size == 0) return 0;
    FakeWindowContext ctx;
    ctx.login();
    const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::string file = fileText(bytes);
    if (data[0] == 'B' || data[0] == 'S')
        contacts(ctx, data[0] == 'B', file);
    else
        reports(ctx, file);
    return 0;
}
