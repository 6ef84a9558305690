// gatesim's readers of what peers send: the framing, the record conversion and the file
// service's requests (downloads, uploads with their limits), and the message service's
// acceptor before and after a logon. The first byte picks the reader:
//   0 raw bytes to a file session, 1 raw bytes to a logged-on acceptor, 2 raw bytes to an
//   acceptor awaiting its Logon, 3 a file channel message packed from the rest (a record
//   name index, then "tag=value" fields separated by SOH), so that well-formed frames reach
//   the record and request handling.
#include "acceptor.h"
#include "catalog.h"
#include "conv.h"
#include "filesvc.h"
#include "fixmsg.h"
#include "fixproto.h"
#include "forces.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct World {
    World() {
        // The library writes its error lines to standard output: not wanted here.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        dir = std::filesystem::temp_directory_path() /
              ("gatesimreq_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "catalog.txt") << "017 017\n999 -\n";
        std::ofstream(dir / "017") << std::string(4000, 'x');
        std::string err;
        catalog.load(dir.string(), &err);
        if (!conv.load(CORVANE_PROFILE, &err)) std::abort();
        budget.limits.maxFile = 8000;
        budget.limits.maxHeld = 20000;
        budget.limits.maxConcurrent = 2;
        budget.limits.maxStored = 100000;
        budget.limits.maxStoredFiles = 20;
        budget.known = [](const std::string &code) { return code == "066" || code == "061"; };
    }
    ~World() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    gs::Catalog catalog;
    gs::Conv conv;
    gs::Forces forces;
    gs::UploadBudget budget;
};

std::unique_ptr<gs::FileSession> fileSession(World &w) {
    auto s = std::make_unique<gs::FileSession>(w.conv, w.catalog, w.forces, "mirelFileSvr",
                                               gs::FileSession::Hooks{});
    s->setUploadBudget(&w.budget);
    s->setPauseAt(16384);
    return s;
}

std::string packed(const char *type, std::string_view fields, const char *target = "mirelFileSvr") {
    gl::fixs_t ctx;
    ctx.marker = gl::kFixsMarker;
    std::snprintf(ctx.senderCompId, sizeof ctx.senderCompId, "TERM01");
    std::snprintf(ctx.targetCompId, sizeof ctx.targetCompId, "%s", target);
    gl::fixmsg_t m;
    gl::FixAllocMsg(&m);
    gl::FixHdrSet(&m, 35, static_cast<int>(std::strlen(type)), type);
    while (!fields.empty()) {
        std::size_t end = fields.find('\x01');
        std::string_view f = fields.substr(0, end);
        fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 1);
        std::size_t eq = f.find('=');
        if (eq == std::string_view::npos || eq == 0 || eq > 6) continue;
        int tag = 0;
        for (char c : f.substr(0, eq))
            tag = c >= '0' && c <= '9' ? tag * 10 + (c - '0') : -1;
        if (tag <= 0) continue;
        std::string_view v = f.substr(eq + 1);
        gl::FixBdyAdd(&m, tag, static_cast<int>(v.size()), v.data());
    }
    char buf[4096];
    int n = m.bodyLen > 0 ? gl::FixPackMsg(&ctx, &m, buf, 2048) : -1;
    gl::FixFreeMsg(&m);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static World world;
    if (size < 1) return 0;
    std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        auto s = fileSession(world);
        // In two pieces, so that a frame split across reads is handled too.
        std::size_t half = rest.size() / 2;
        s->onBytes(rest.substr(0, half));
        s->onBytes(rest.substr(half));
        s->setPauseAt(SIZE_MAX);
        s->pump();
        break;
    }
    case 1:
    case 2: {
        gs::AcceptorConfig cfg;
        gs::Acceptor::Hooks hooks;
        hooks.onApp = [](std::string_view fix) {
            gs::FromFix r;
            std::string err;
            world.conv.fromFix(false, fix, &r, &err);
        };
        gs::Acceptor acc(cfg, hooks, 0);
        if (data[0] % 4 == 1) {
            acc.onBytes(packed("A",
                               "108=30\x01"
                               "98=0",
                               "mirelMsgSvr"),
                        0);
            if (acc.state() != gs::Acceptor::State::LoggedOn) std::abort();
        }
        acc.onBytes(rest, 1000);
        acc.onTimer(100000);
        acc.flushLog();
        break;
    }
    case 3: {
        if (rest.empty()) break;
        static const char *const kTypes[] = {"UF11", "UF01", "UF03", "UF14", "UF13", "A"};
        const char *type = kTypes[static_cast<std::uint8_t>(rest[0]) % 6];
        auto s = fileSession(world);
        std::string_view fields = rest.substr(1);
        // Several messages: an upload needs its F01 and then F03 blocks.
        std::size_t sep;
        while ((sep = fields.find("\x02\x02")) != std::string_view::npos) {
            s->onBytes(packed(type, fields.substr(0, sep)));
            fields = fields.substr(sep + 2);
            if (!fields.empty()) {
                type = kTypes[static_cast<std::uint8_t>(fields[0]) % 6];
                fields = fields.substr(1);
            }
        }
        s->onBytes(packed(type, fields));
        break;
    }
    }
    return 0;
}
