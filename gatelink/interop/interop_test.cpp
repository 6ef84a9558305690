// The message channel against an independent FIX engine (QuickFIX as the gateway): logon,
// U-type application messages both ways through a test profile, heartbeats and test requests,
// a ResendRequest answered with gap fills, and logout; no Reject on either side.
#include "gatelink.h"
#include "log.h"
#include "msgcli.h"
#include "qfpeer.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// QuickFIX 1.15 has no bind-address setting: its acceptor binds every interface. This test
// binary moves such binds to the loopback interface, so nothing listens beyond 127.0.0.1.
extern "C" int bind(int fd, const struct sockaddr *addr, socklen_t len) {
    using bindFn = int (*)(int, const struct sockaddr *, socklen_t);
    static bindFn real = reinterpret_cast<bindFn>(dlsym(RTLD_NEXT, "bind"));
    if (addr && addr->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
        sockaddr_in a;
        std::memcpy(&a, addr, sizeof a);
        if (a.sin_addr.s_addr == htonl(INADDR_ANY)) a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return real(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    }
    return real(fd, addr, len);
}

namespace {

// A free loopback port.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

template <class Pred> bool eventually(Pred pred, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

int recvRecord(msgCliHdl h, std::string *out, int timeoutMs = 5000) {
    char buf[12];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int n = msgCliRecv(h, sizeof buf, buf);
        if (n > 0) out->assign(buf, static_cast<std::size_t>(n));
        if (n != 0) return n;
    }
    return 0;
}

TEST(QuickFixPeer, session_runs_without_reject_on_either_side) {
    gltest::TempDir dir;
    dir.write("fixzel.ini", "[P01]\ncolName = 9001,9002,9003\ncobOffset = 0-1,2-5,6-11\n");
    int port = freePort();
    qfpeer::Peer qf(port, dir.path());

    int err = -1;
    std::string profile = dir.file("fixzel.ini");
    msgCliHdl h =
        msgCliFixConn("ME", "GW", dir.path().c_str(), "127.0.0.1", port, 2, profile.c_str(), &err);
    ASSERT_NE(nullptr, h) << "error number " << err;
    EXPECT_TRUE(eventually([&] { return qf.counts().logons == 1; }));

    // U-type messages both ways: QuickFIX echoes each one.
    for (const char *rec : {"030801AAAAAA", "030801BBBBBB", "030801CCCCCC"}) {
        ASSERT_EQ(0, msgCliSend(h, "P01", 12, rec));
        std::string back;
        ASSERT_EQ(12, recvRecord(h, &back));
        EXPECT_EQ(rec, back);
    }

    // Heartbeats (HeartBtInt 2) and a TestRequest from QuickFIX.
    qf.sendTestRequest();
    EXPECT_TRUE(eventually([&] { return qf.counts().testReplies == 1; }));
    EXPECT_TRUE(eventually([&] { return qf.counts().heartbeatsIn >= 3; }, 8000));

    // QuickFIX sees a gap and asks to resend; the gap fill and the closing reset let the
    // session go on.
    qf.lowerExpected(2);
    ASSERT_EQ(0, msgCliSend(h, "P01", 12, "030801DDDDDD"));
    EXPECT_TRUE(eventually([&] { return qf.counts().resetsIn == 1; }));
    EXPECT_EQ(1, qf.counts().resendsOut);
    EXPECT_EQ(1, qf.counts().gapFillsIn);
    ASSERT_EQ(0, msgCliSend(h, "P01", 12, "030801EEEEEE"));
    std::string back;
    ASSERT_EQ(12, recvRecord(h, &back));
    EXPECT_EQ("030801EEEEEE", back);

    char path[512];
    gl::logCurrentPath(&h->fs.engineLog, path, sizeof path);
    std::string log = gltest::readFile(path);
    EXPECT_EQ(0, msgCliFixDisconn(h));
    EXPECT_TRUE(eventually([&] { return qf.counts().logouts == 1; }));

    qfpeer::Counts c = qf.counts();
    EXPECT_EQ(0, c.rejectsIn);
    EXPECT_EQ(0, c.rejectsOut);
    EXPECT_EQ("", c.logoutText);
    EXPECT_EQ(std::string::npos, log.find("Receive a Reject message"));
    EXPECT_EQ(std::string::npos, log.find("[ERR]"));
}

} // namespace
