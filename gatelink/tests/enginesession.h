// One engine session (fixs_t) with a folder of its own against a scripted gateway on 127.0.0.1:
// what the engine's tests share. Waits are generous bounds; a test that expects nothing passes
// a short time-out of its own.
#pragma once

#include "fixpeer.h"
#include "fixproto.h"
#include "fixsess.h"
#include "log.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace gltest {

class EngineSession {
  public:
    EngineSession() = default;
    ~EngineSession() { end(); }
    EngineSession(const EngineSession &) = delete;
    EngineSession &operator=(const EngineSession &) = delete;

    // Prepares the session as "ME" towards "GW" in its folder (FixInitClient's result).
    int open(int version = 43, const unsigned char *key = nullptr) {
        return gl::FixInitClient("ME", "GW", dir.path().c_str(), version, key, &fs);
    }

    // Closes the gateway's end, disconnects and frees the session; later calls do nothing.
    void end() {
        if (ended_) return;
        ended_ = true;
        peer.end.close();
        if (fs.sess) gl::FixDisconnect(&fs);
        gl::fixRelease(&fs);
    }

    // Connects, answers the Logon with answer and returns the Logon the engine sent.
    std::string logon(int heartBtInt, const std::string &answer) {
        int rc = 1;
        std::thread t([&] { rc = gl::FixConnect(&fs, "127.0.0.1", peer.port(), heartBtInt); });
        std::string l;
        if (peer.accept()) {
            l = peer.end.next(5000);
            peer.end.sendRaw(fixpeer::gw("A", 1, answer));
        }
        t.join();
        EXPECT_EQ(0, rc);
        return l;
    }

    // Next frame for the caller within timeoutMs: its length, or the negative result.
    int recvApp(std::string *out, int timeoutMs = 5000) {
        char buf[2049];
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int n = gl::FixRecv(&fs, buf, 2048);
            if (n > 0 && out) out->assign(buf, static_cast<std::size_t>(n));
            if (n != 0) return n;
        }
        return 0;
    }

    bool waitState(char st, int timeoutMs = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs.sess && fs.sess->state.load() == st) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::string engineLog() {
        char path[512];
        gl::logCurrentPath(&fs.engineLog, path, sizeof path);
        return readFile(path);
    }

    // Waits until the engine log holds needle.
    bool waitLog(const std::string &needle, int timeoutMs = 20000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (engineLog().find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    TempDir dir;
    gl::fixs_t fs;
    fixpeer::FixPeer peer;

  private:
    bool ended_ = false;
};

} // namespace gltest
