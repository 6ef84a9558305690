// The session engine's incoming handler fed arbitrary bytes from a scripted gateway: the first
// byte picks the session state and whether the wire is enciphered, the rest arrives on the
// gateway socket. Every message is read, checked and answered until the line ends.
#include "clock.h"
#include "fixin.h"
#include "fixproto.h"
#include "fixsess.h"
#include "log.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

gl::clkTime noon() {
    return {1797076800, 0};
} // a fixed day, far from midnight

gl::fixs_t *context() {
    static gl::fixs_t fs;
    static bool ready = false;
    if (!ready) {
        setenv("TZ", "UTC", 1);
        gl::clkSetSource(noon);
        char tmpl[] = "/tmp/fixinfuzz.XXXXXX";
        const char *dir = mkdtemp(tmpl);
        gl::FixInitClient("ME", "GW", dir ? dir : "/tmp", 43, nullptr, &fs);
        ready = true;
    }
    return &fs;
}

// Drains what the engine wrote so its writes never block.
void drain(int fd) {
    char buf[8192];
    while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

// The library's log lines would cost each input more than the work under test.
[[maybe_unused]] const bool kLogsOff = (gl::logSetSilent(true), true);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    gl::fixs_t *fs = context();
    static const char kStates[] = {gl::kStConnected, gl::kStLogon, gl::kStTestRequest};
    std::uint8_t mode = data[0];
    int gw[2], ap[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gw) != 0) return 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ap) != 0) {
        ::close(gw[0]);
        ::close(gw[1]);
        return 0;
    }
    int sz = 1 << 20;
    for (int fd : {gw[0], gw[1], ap[0], ap[1]}) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &sz, sizeof sz);
    }

    gl::fixSession *s = gl::sessOf(fs);
    s->state = kStates[mode % 3];
    s->inSeq = 1;
    s->logoutFlag = 0;
    s->stop = false;
    fs->outSeqNum = 1;
    fs->encryptMethod = (mode & 4) ? '2' : '0';
    static const unsigned char kKey[8] = {'k', 'q', 'v', '4', '0', '3', '7', '2'};
    gl::sessAttachGateway(fs, gw[0], (mode & 4) ? kKey : nullptr);
    // The reader's pause after a garbled chunk only spends the fuzzer's time.
    gl::sessSetGarbledWaitMs(fs, 0);
    s->apSessFd = ap[0];

    std::size_t done = 0;
    while (done < size - 1) {
        ssize_t n = ::send(gw[1], data + 1 + done, size - 1 - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::shutdown(gw[1], SHUT_WR);
    for (int i = 0; i < 64; ++i) {
        int rc = gl::incomingRequest(fs);
        drain(gw[1]);
        drain(ap[1]);
        if (rc < 0 || s->state.load() == gl::kStUnconnected) break;
    }
    ::close(gw[1]);
    ::close(ap[1]);
    gl::sessFree(fs);
    return 0;
}
