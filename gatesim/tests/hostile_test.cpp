// gatesim against clients that misbehave on purpose: strangers on the control port, clients
// that never read, unfinished uploads, idle connections, running out of descriptors, CompIDs
// and frames built to garble the log. Time bounds are generous: each case waits for an
// outcome, never for a moment.

#include "conv.h"
#include "fixmsg.h"
#include "fixproto.h"
#include "gstestutil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using gstest::fixField;
using gstest::Gatesim;
using gstest::RawClient;
using gstest::Terminal;

namespace {

// The "pending" figure of a connection in the control command "list" (0 when none).
long pendingOf(const Gatesim &sim, const std::string &id) {
    std::istringstream in(sim.ctl("list"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.substr(0, line.find(' ')) != id) continue;
        std::size_t p = line.find(" pending ");
        return p == std::string::npos ? 0 : std::stol(line.substr(p + 9));
    }
    return -1;
}

// The id of the newest connection of a kind ("msg", "file") in "list".
std::string lastConn(const Gatesim &sim, const std::string &kind) {
    std::istringstream in(sim.ctl("list"));
    std::string line, id;
    while (std::getline(in, line))
        if (line.find(" " + kind + " ") != std::string::npos) id = line.substr(0, line.find(' '));
    return id;
}

// A FIX message of the file channel packed from a record, with one field's value replaced
// (BodyLength and CheckSum made right again).
std::string fileMessage(const std::string &rec, const std::string &from = {},
                        const std::string &to = {}) {
    gs::Conv conv;
    std::string err, wire;
    conv.load(gstest::profilePath(), &err);
    gl::fixs_t ctx;
    ctx.marker = gl::kFixsMarker;
    std::snprintf(ctx.senderCompId, sizeof ctx.senderCompId, "FTERM01");
    std::snprintf(ctx.targetCompId, sizeof ctx.targetCompId, "mirelFileSvr");
    if (!conv.toFix(true, rec, {}, &ctx, &wire, &err)) return {};
    if (from.empty()) return wire;
    std::size_t at = wire.find(from);
    if (at == std::string::npos) return {};
    wire.replace(at, from.size(), to);
    std::size_t b = wire.find("\x01"
                              "9=");
    std::size_t bodyStart = wire.find('\x01', b + 1) + 1;
    std::size_t sum = wire.rfind("\x01"
                                 "10=");
    std::string body = wire.substr(bodyStart, sum + 1 - bodyStart);
    std::string head = wire.substr(0, b + 1) + "9=" + std::to_string(body.size()) + "\x01" + body;
    char tail[16];
    std::snprintf(tail, sizeof tail, "10=%03u\x01",
                  gl::fixCheckSum(head.data(), static_cast<int>(head.size())));
    return head + tail;
}

const std::string kF11 = "020111userdefi1200000000017 ";

std::string f01(const std::string &code) {
    return fileMessage("020101userdefi1200000000" + code);
}

// An F03 upload block (the data in the binary field 96 after the byte count 95).
std::string f03(const std::string &data) {
    char count[16];
    std::snprintf(count, sizeof count, "%08zu", data.size());
    std::string field = "95=" + std::string(count) + "\x01";
    return fileMessage("020103userdefi1200000000" + std::string(count), field,
                       data.empty() ? field : field + "96=" + data + "\x01");
}

// Status of the record in a file channel answer ("" when none came).
std::string statusOf(RawClient &c, const char *funcCode) {
    for (;;) {
        std::string m = c.readMsg(5000);
        if (m.empty()) return {};
        gs::Conv conv;
        std::string err;
        conv.load(gstest::profilePath(), &err);
        gs::FromFix r;
        if (conv.fromFix(true, m, &r, &err) && r.record.substr(2, 4) == funcCode)
            return r.record.substr(20, 4);
    }
}

} // namespace

TEST(Hostile, control_port_obeys_only_the_holder_of_the_secret) {
    Gatesim sim;
    ASSERT_TRUE(sim.ok());
    ASSERT_FALSE(sim.secretPath.empty());
    struct stat st {};
    ASSERT_EQ(::stat(sim.secretPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(sim.secret().size(), 48u);

    struct Case {
        const char *name;
        std::string first;
    } cases[] = {{"no secret", "force 0202 1000"},
                 {"wrong secret", std::string(48, 'a')},
                 {"secret with a suffix", sim.secret() + " "},
                 {"empty line", ""}};
    for (const Case &c : cases) {
        RawClient raw(sim.ctlPort);
        ASSERT_TRUE(raw.connected()) << c.name;
        raw.send(c.first + "\nforce 0202 1000\nshutdown\n");
        EXPECT_EQ(raw.readMsg(), "ERR refused: the first line must be the control secret\n")
            << c.name;
        EXPECT_TRUE(raw.waitClosed()) << c.name;
    }
    {
        // Silence without a secret is closed after the idle time (default 10 s).
        RawClient raw(sim.ctlPort);
        EXPECT_TRUE(raw.waitClosed(30000));
    }
    // Nothing was obeyed: gatesim runs, and a wrong password still fails.
    std::string help = sim.ctl("help");
    EXPECT_EQ(help.substr(help.size() - 3), "OK\n");
    Terminal t(sim.msgPort, "TERM01");
    ASSERT_TRUE(t.logon());
    ASSERT_TRUE(t.sendRecord("030201QAX 1005120005"
                             "0512HOST01  wrongpw1585000410"));
    EXPECT_EQ(t.recvRecord().substr(20, 4), "0003");
    EXPECT_NE(sim.log().find("refused: no control secret"), std::string::npos);
}

TEST(Hostile, a_client_that_never_reads_is_held_at_the_output_cap) {
    Gatesim sim({"--output-soft-cap", "64", "--stall-timeout", "3"});
    ASSERT_TRUE(sim.ok());
    RawClient raw(sim.filePort);
    ASSERT_TRUE(raw.connected());
    // 3,000 downloads of "017" asked for at once, none read.
    // 20,000 downloads of "017" (2,430 bytes) asked for at once, none read: far more than the
    // socket buffers take.
    std::string req = fileMessage(kF11), all;
    for (int i = 0; i < 20000; ++i)
        all += req;
    std::thread sender([&] { raw.send(all); }); // blocks once gatesim stops reading
    std::string id;
    for (int i = 0; i < 100 && id.empty(); ++i) {
        id = lastConn(sim, "file");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(id.empty());
    long pending = 0;
    for (int i = 0; i < 200 && pending == 0; ++i) {
        pending = pendingOf(sim, id);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Other clients are served meanwhile, and the reader's pending output stays at the soft
    // cap plus one answer ...
    gstest::TempDir base;
    gstest::FileClient other(sim.filePort, base.path(), "FTERM02");
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other.send("F11", kF11), 0);
    std::string f12 = other.recv();
    EXPECT_EQ(f12.substr(2, 4) + f12.substr(20, 4), "01120000");
    EXPECT_GT(pending, 0);
    EXPECT_LT(pending, 64 * 1024 + 8 * 1024);
    EXPECT_LT(pendingOf(sim, id), 64 * 1024 + 8 * 1024);
    // ... until its output has not moved for the stall time: then it is dropped.
    EXPECT_TRUE(sim.waitLog("bytes of output have not moved for 3 s", 30000));
    sender.join(); // its send fails once the connection is closed
}

TEST(Hostile, a_burst_to_a_session_that_never_reads_is_sliced_and_bounded) {
    Gatesim sim({"--output-soft-cap", "64", "--output-hard-cap", "256", "--stall-timeout", "4"});
    ASSERT_TRUE(sim.ok());
    Terminal t(sim.msgPort, "TERM01");
    ASSERT_TRUE(t.logon());
    std::string id = sim.messageSession();
    ASSERT_FALSE(id.empty());
    std::string answer;
    std::atomic<bool> answered{false};
    std::thread burst([&] {
        answer = sim.ctl("burst 200000 " + id + " 0512 0000");
        answered = true;
    });
    // While the burst waits for the session to read, gatesim answers everyone else.
    EXPECT_TRUE(sim.waitLog("send ", 10000));
    std::string list = sim.ctl("list");
    EXPECT_NE(list.find(" msg "), std::string::npos) << list;
    EXPECT_LT(pendingOf(sim, id), 256 * 1024);
    Terminal other(sim.msgPort, "TERM02");
    EXPECT_TRUE(other.logon());
    // The session that never reads is dropped; the burst then ends.
    EXPECT_TRUE(sim.waitLog("dropped: ", 30000));
    burst.join();
    EXPECT_EQ(answer, "OK sent to 1 session(s), 200000 times\n");
}

TEST(Hostile, uploads_are_limited_in_codes_number_and_size) {
    Gatesim sim({"--max-uploads", "2", "--upload-limit", "4", "--idle-timeout", "2"});
    ASSERT_TRUE(sim.ok());
    // A code no service takes.
    RawClient unknown(sim.filePort);
    unknown.send(f01("U99"));
    EXPECT_EQ(statusOf(unknown, "0102"), "0003");
    // Two unfinished uploads take every place; a third is refused.
    RawClient a(sim.filePort), b(sim.filePort), c(sim.filePort);
    for (RawClient *r : {&a, &b}) {
        r->send(f01("066") + f03(std::string(1600, 'x')));
        EXPECT_EQ(statusOf(*r, "0102"), "0000");
    }
    c.send(f01("061"));
    EXPECT_EQ(statusOf(c, "0102"), "0009");
    // Stalled uploads are closed after the idle time and free their places.
    EXPECT_TRUE(a.waitClosed(20000));
    EXPECT_TRUE(b.waitClosed(20000));
    EXPECT_TRUE(sim.waitLog("closed: upload stalled"));
    // An upload larger than the limit (4 kB) is refused at its end; nothing is stored.
    RawClient d(sim.filePort);
    d.send(f01("061"));
    EXPECT_EQ(statusOf(d, "0102"), "0000");
    std::string blocks;
    for (int i = 0; i < 4; ++i)
        blocks += f03(std::string(1600, 'y'));
    d.send(blocks + f03(""));
    EXPECT_EQ(statusOf(d, "0104"), "0005");
    EXPECT_TRUE(sim.uploads().empty());
}

TEST(Hostile, idle_and_excess_connections_are_closed) {
    Gatesim sim({"--idle-timeout", "1", "--max-connections", "6"});
    ASSERT_TRUE(sim.ok());
    Terminal t(sim.msgPort, "TERM01");
    ASSERT_TRUE(t.logon());
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int port : {sim.msgPort, sim.filePort, sim.ctlPort})
        idle.push_back(std::make_unique<RawClient>(port));
    // Six connections are open (with the terminal's and the control command's own): the
    // next is refused at once.
    for (auto &c : idle)
        EXPECT_TRUE(c->connected());
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let gatesim accept them
    RawClient extra1(sim.msgPort), extra2(sim.msgPort), extra3(sim.msgPort);
    int refused = 0;
    for (RawClient *e : {&extra1, &extra2, &extra3})
        refused += e->waitClosed(5000) ? 1 : 0;
    EXPECT_GE(refused, 1);
    for (auto &c : idle)
        EXPECT_TRUE(c->waitClosed(20000));
    EXPECT_TRUE(sim.waitLog("closed: no logon in time"));
    EXPECT_TRUE(sim.waitLog("closed: no request in time"));
    EXPECT_TRUE(sim.waitLog("closed: no control secret in time"));
    EXPECT_TRUE(sim.waitLog("connection limit 6 reached"));
    // The logged-on terminal stays.
    EXPECT_FALSE(t.raw().waitClosed(500));
    EXPECT_NE(sim.ctl("list").find("TERM01 logged-on"), std::string::npos);
}

TEST(Hostile, running_out_of_descriptors_pauses_accepting_and_recovers) {
    Gatesim sim({"--fd-limit", "32", "--idle-timeout", "3"});
    ASSERT_TRUE(sim.ok());
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < 60; ++i)
        flood.push_back(std::make_unique<RawClient>(sim.msgPort));
    EXPECT_TRUE(sim.waitLog("cannot accept connections: Too many open files", 20000));
    // The idle ones are closed; then gatesim accepts again and serves a terminal.
    flood.clear();
    bool ok = false;
    for (int i = 0; i < 40 && !ok; ++i) {
        Terminal t(sim.msgPort, "TERM01");
        ok = t.logon();
        if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(ok);
    EXPECT_TRUE(sim.waitLog("accepting connections again"));
}

TEST(Hostile, peer_bytes_cannot_forge_or_flood_the_log) {
    Gatesim sim;
    ASSERT_TRUE(sim.ok());
    for (std::string sender : {std::string("EV\nIL"), std::string("A\rB"), std::string("X\x7fY")}) {
        RawClient raw(sim.msgPort);
        raw.send(gstest::packFix("A", sender, "mirelMsgSvr", 1, {{108, "30"}, {98, "0"}}));
        std::string m = raw.readMsg();
        EXPECT_EQ(fixField(m, 35), "5") << gstest::bar(m);
        EXPECT_EQ(fixField(m, 56), "UNKNOWN") << gstest::bar(m);
        EXPECT_EQ(fixField(m, 58), "SenderCompID(49) must be printable ASCII");
        EXPECT_TRUE(raw.waitClosed());
    }
    EXPECT_TRUE(sim.waitLog("SenderCompID(49) \"X\\x7FY\" is not printable ASCII"));
    std::string log = sim.log();
    EXPECT_NE(log.find("\"EV\\x0AIL\""), std::string::npos);
    EXPECT_EQ(log.find("\nIL"), std::string::npos);

    // 100 kB of "8=FIX" costs a few log lines, not one a chunk.
    std::size_t before = std::count(log.begin(), log.end(), '\n');
    {
        RawClient raw(sim.msgPort);
        std::string junk;
        while (junk.size() < 100000)
            junk += "8=FIX";
        raw.send(junk);
        EXPECT_TRUE(raw.waitClosed(20000)); // never logged on: closed after the idle time
    }
    EXPECT_TRUE(sim.waitLog("garbled bytes in"));
    log = sim.log();
    EXPECT_LT(std::count(log.begin(), log.end(), '\n') - before, 40);
}

TEST(Hostile, oversized_and_ill_formed_requests_are_answered) {
    Gatesim sim;
    ASSERT_TRUE(sim.ok());
    // A file code wider than its column: F12 "0003", F02 "0003".
    RawClient files(sim.filePort);
    files.send(fileMessage(kF11, "=017\x01", "=0170\x01"));
    EXPECT_EQ(statusOf(files, "0112"), "0003");
    files.send(fileMessage("020101userdefi1200000000066", "=066\x01", "=0666\x01"));
    EXPECT_EQ(statusOf(files, "0102"), "0003");
    // A logged-on session sending a frame over the size limit, or a broken header: a Reject
    // saying why.
    struct Case {
        const char *name, *bytes, *text;
    } cases[] = {
        {"too long",
         "8=FIX.4.3\x01"
         "9=5000\x01"
         "35=U",
         "Message longer than 2047 bytes"},
        {"broken header",
         "8=FIX.4.3\x01"
         "9=12x\x01",
         "Garbled message header"},
    };
    for (const Case &c : cases) {
        Terminal t(sim.msgPort, "TERM01");
        ASSERT_TRUE(t.logon()) << c.name;
        t.raw().send(c.bytes);
        std::string m;
        for (int i = 0; i < 5 && fixField(m, 35) != "3"; ++i)
            m = t.raw().readMsg();
        EXPECT_EQ(fixField(m, 35), "3") << c.name;
        EXPECT_EQ(fixField(m, 58), c.text) << c.name;
    }
}
