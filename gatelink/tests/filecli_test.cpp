// File channel client against a scripted gateway on 127.0.0.1, and its message scanner fed
// from byte chunks.
#include "codes.h"
#include "filecli.h"
#include "gatelink.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using gltest::bar;
using gltest::soh;

namespace {

const std::string kProfile = CORVANE_SOURCE_DIR "/profiles/fixzel.ini";

// A complete FIX 4.3 message around body (fields with "|" for SOH), with correct BodyLength and
// CheckSum.
std::string wire(const std::string &bodyBars) {
    // Builds the body first because BodyLength (9) counts only the bytes after the SOH that ends
    // "9=n" up to the checksum field. The sum covers every byte before "10=", including
    // BeginString and BodyLength. A sum of 1234, for example, gives 1234 % 256 = 210, written as
    // "10=210".
    std::string body = soh(bodyBars);
    std::string msg = "8=FIX.4.3\x01"
                      "9=" +
                      std::to_string(body.size()) + "\x01" + body;
    unsigned sum = 0;
    for (unsigned char c : msg)
        sum += c;
    // "10=" plus three digits, an SOH and the terminating NUL take 8 bytes, so 16 is ample.
    char tail[16];
    std::snprintf(tail, sizeof tail, "10=%03u\x01", sum % 256);
    return msg + tail;
}

// The standard header the gateway sends, addressed back to "SENDER" with MsgSeqNum 0. Appended
// after MsgType (35) so that 35 stays the first body field.
const std::string kHeader = "49=GW|56=SENDER|34=0|52=20260102-12:00:00|";

// A gateway answer F12 or F02 (header-only records) with the given status.
std::string answer(const char *type, const char *funcCode, const std::string &status) {
    // Fields 81001 to 81005 map one to one onto the packed record the client returns. With
    // funcCode "0112" and status "0000", the record is "02"+"0112"+"userdefi"+"120000"+"0000",
    // which is kF12Ok, 24 bytes.
    return wire(std::string("35=") + type + "|" + kHeader + "81001=02|81002=" + funcCode +
                "|81003=userdefi|81004=120000|81005=" + status + "|");
}

// Field 95 holds the data length as text and 96 the raw bytes. The tests pass a count that
// disagrees with the data to provoke a conversion failure.
std::string f13(const std::string &count, const std::string &data) {
    return wire("35=UF13|" + kHeader +
                "81001=02|81002=0113|81003=userdefi|81004=120000|81005=0000|95=" + count +
                "|96=" + data + "|");
}

// The scripted gateway: one listening socket on loopback, one accepted connection.
class Peer {
  public:
    // The address is zeroed, so sin_port is 0 and the kernel picks a free loopback port.
    // getsockname then reads it back so that the client can be pointed at it.
    Peer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
            ::listen(listen_, 4) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
            throw std::runtime_error("peer: cannot listen");
        port_ = ntohs(sa.sin_port);
    }
    // The writer thread sends on conn_, so it is joined before the socket is closed underneath it.
    ~Peer() {
        if (writer_.joinable()) writer_.join();
        if (conn_ >= 0) ::close(conn_);
        ::close(listen_);
    }
    int port() const { return port_; }
    // The client's connect completes against the backlog, so accepting afterwards is enough.
    void accept() {
        // Reconnecting through TearDown and SetUp reuses this peer, so the previous server-side
        // connection is closed first.
        if (conn_ >= 0) ::close(conn_);
        conn_ = ::accept(listen_, nullptr, nullptr);
    }
    // True when bytes from the client are waiting (looked for during 100 ms).
    bool pending() const {
        pollfd p{conn_, POLLIN, 0};
        // A result of 0 means nothing arrived within 100 ms. That is how tests assert that the
        // client wrote nothing.
        return ::poll(&p, 1, 100) > 0;
    }
    void send(const std::string &bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a reset connection into an error return instead of a
            // SIGPIPE that would kill the test process. The error then becomes an exception.
            ssize_t n = ::send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("peer: send failed");
            done += static_cast<std::size_t>(n);
        }
    }
    // Sends bytes in pieces from a thread, pausing between them so that each is a segment.
    void sendInPieces(std::string bytes, std::size_t piece, int gapMs) {
        // Only one writer may be pending. Assigning to writer_ while it is still joinable would
        // call std::terminate, and the destructor joins it.
        writer_ = std::thread([this, bytes = std::move(bytes), piece, gapMs] {
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                // The pause comes before every piece, including the first. For example, 7-byte
                // pieces with a 15 ms gap make the client see each piece as a separate read.
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
                send(bytes.substr(at, piece));
            }
        });
    }
    // Reads exactly n bytes (fewer if none arrive for 5 s).
    std::string read(std::size_t n) const {
        std::string out;
        char buf[4096];
        while (out.size() < n) {
            pollfd p{conn_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            // The request is capped at the bytes still wanted, so a following message stays in the
            // socket for the next read.
            ssize_t got = ::recv(conn_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0) break;
            out.append(buf, static_cast<std::size_t>(got));
        }
        return out;
    }
    void close() {
        ::close(conn_);
        // conn_ is reset so that the destructor or a later accept does not close the descriptor a
        // second time.
        conn_ = -1;
    }

  private:
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
    std::thread writer_;
};

class FileChannel : public testing::Test {
  protected:
    void SetUp() override {
        // The handle is created before the accept. The connect already completes against the
        // listen backlog, so the client does not block waiting for it.
        h_ = fileCliFixConn("SENDER", "mirelFileSvr", dir_.path().c_str(), "127.0.0.1",
                            peer_.port(), 6, kProfile.c_str());
        ASSERT_NE(nullptr, h_);
        peer_.accept();
    }
    void TearDown() override {
        // The handle is kept after a disconnect. SetUp overwrites it when a test reconnects.
        if (h_) {
            EXPECT_EQ(0, fileCliFixDisconn(h_));
        }
    }
    // fileCliRecv until it reports something other than "nothing yet" (bounded at 10 s).
    int recvWait(int bufSize, char *buf) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int rc = 0;
        // 0 means "nothing yet", so any data or negative result ends the loop. If the 10 s bound
        // is reached, 0 is returned.
        while (rc == 0 && std::chrono::steady_clock::now() < until)
            rc = fileCliRecv(h_, bufSize, buf);
        return rc;
    }
    std::string recvRecord(int bufSize = 2048) {
        std::vector<char> buf(static_cast<std::size_t>(bufSize));
        int rc = recvWait(bufSize, buf.data());
        // Failures come back as "rc N" text, so a mismatch in an EXPECT_EQ against a record shows
        // the code.
        if (rc <= 0) return "rc " + std::to_string(rc);
        return std::string(buf.data(), static_cast<std::size_t>(rc));
    }
    std::string engineLog() {
        char path[1024];
        gl::logCurrentPath(&h_->fs.engineLog, path, sizeof path);
        return gltest::readFile(path);
    }

    // Declared before peer_ and h_: members are destroyed in reverse order, and TearDown
    // disconnects h_ while the peer and folder still exist.
    gltest::TempDir dir_;
    gltest::LogCapture log_;
    Peer peer_;
    fileCliHdl h_ = nullptr;
};

// The packed record of answer("UF12", "0112", "0000"): 02, 0112, userdefi, 120000, 0000.
const std::string kF12Ok = "020112userdefi1200000000";
// Data bytes with SOH and NUL among them.
const std::string kData5 = std::string("a\x01") + "b" + '\0' + "c";

} // namespace

// ---- Connect and disconnect -------------------------------------------------------------

TEST(FileCliConn, logs_and_failures) {
    gltest::TempDir dir;
    gltest::LogCapture log;
    {
        Peer peer;
        fileCliHdl h = fileCliFixConn("SENDER", "mirelFileSvr", dir.path().c_str(), "127.0.0.1",
                                      peer.port(), 6, kProfile.c_str());
        ASSERT_NE(nullptr, h);
        EXPECT_TRUE(log.contains(
            "========== initiate File Client for connecting to mirelFileSvr =========="));
        EXPECT_EQ(0, fileCliFixDisconn(h));
    }

    int port = 0;
    {
        // The listener is closed when this block ends, so connecting to the remembered port is
        // refused.
        Peer gone; // a loopback port with no listener once this peer is gone
        port = gone.port();
    }
    log.clear();
    EXPECT_EQ(nullptr, fileCliFixConn("SENDER", "mirelFileSvr", dir.path().c_str(), "127.0.0.1",
                                      port, 6, kProfile.c_str()));
    EXPECT_TRUE(log.contains("connect to 127.0.0.1, port " + std::to_string(port) + ", failed"));

    // Pads the folder path with 'x' to 65 characters. FixInitClient refuses it with -2008
    // (GL_ENG_BAD_OPTION in the code table), so the "initiate" line is never logged.
    std::string base65 = dir.path() + "/";
    base65.resize(65, 'x');
    log.clear();
    EXPECT_EQ(nullptr, fileCliFixConn("SENDER", "mirelFileSvr", base65.c_str(), "127.0.0.1", port,
                                      6, kProfile.c_str()));
    EXPECT_TRUE(log.contains("filecliFixConn, FixInitClient, rc(-2008)"));
    EXPECT_FALSE(log.contains("initiate File Client"));
}

TEST(FileCliConn, released_and_foreign_handles_are_refused_without_being_read) {
    gltest::TempDir dir;
    gltest::LogCapture log;
    Peer peer;
    fileCliHdl h = fileCliFixConn("SENDER", "mirelFileSvr", dir.path().c_str(), "127.0.0.1",
                                  peer.port(), 6, kProfile.c_str());
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, fileCliFixDisconn(h));
    // h is released memory now: the calls below must recognise it without touching it.
    EXPECT_EQ(-2, fileCliFixDisconn(h));
    EXPECT_TRUE(log.contains("fileCliFixDisconn has been called more than once."));
    const std::string rec = "020111userdefi1200000000017 ";
    EXPECT_EQ(-2, fileCliSend(h, "F11", static_cast<int>(rec.size()), rec.data()));
    char buf[64];
    EXPECT_EQ(-1, fileCliRecv(h, sizeof buf, buf));

    // A zeroed buffer that was never registered: disconnect gives -3 for it and -1 for nullptr, so
    // released, unknown and null handles are told apart.
    alignas(16) char foreign[sizeof(void *) * 8] = {};
    auto *f = reinterpret_cast<fileCliHdl>(foreign);
    EXPECT_EQ(-3, fileCliFixDisconn(f));
    EXPECT_TRUE(log.contains("fileCliFixDisconn, fileCliHdl is not valid."));
    EXPECT_EQ(-1, fileCliFixDisconn(nullptr));
    EXPECT_TRUE(log.contains("fileCliFixDisconn, fileCliHdl is NULL."));
    EXPECT_EQ(-2, fileCliSend(f, "F11", static_cast<int>(rec.size()), rec.data()));
    EXPECT_TRUE(log.contains("fileCliSend, fileCliHdl is not valid."));
    EXPECT_EQ(-1, fileCliRecv(f, sizeof buf, buf));
    EXPECT_TRUE(log.contains("fileCliRecv, fileCliHdl is not valid."));
}

TEST(FileHandleRegistry, an_address_handed_out_again_is_a_live_handle) {
    gl::fileHandleRegistry reg;
    using st = gl::fileHandleRegistry::state;
    int a = 0, b = 0;
    EXPECT_EQ(st::unknown, reg.stateOf(&a));
    ASSERT_TRUE(reg.add(&a));
    EXPECT_EQ(st::live, reg.stateOf(&a));
    // claimForRelease returns the state before the claim and marks a live entry released. A second
    // claim therefore sees released, and an address never added sees unknown.
    EXPECT_EQ(st::live, reg.claimForRelease(&a));
    EXPECT_EQ(st::released, reg.claimForRelease(&a));
    EXPECT_EQ(st::unknown, reg.claimForRelease(&b));
    // The allocator returns the same address for a new handle: it is live again.
    ASSERT_TRUE(reg.add(&a));
    EXPECT_EQ(st::live, reg.stateOf(&a));
    EXPECT_EQ(st::live, reg.claimForRelease(&a));
    EXPECT_EQ(st::released, reg.stateOf(&a));
}

// ---- Sending ----------------------------------------------------------------------------

TEST_F(FileChannel, send_writes_the_packed_record_exactly) {
    struct Row {
        const char *name;
        std::string record;
        std::string body; // fields after the header, "|" for SOH
    };
    const std::vector<Row> rows = {
        {"F11", "020111userdefi1234560000017 ",
         "35=UF11|49=SENDER|56=mirelFileSvr|34=0|52=20260102-03:04:05|81001=02|81002=0111|"
         "81003=userdefi|81004=123456|81005=0000|81006=017|81007= |"},
        {"F03", "020103userdefi123456000000000005" + kData5,
         "35=UF03|49=SENDER|56=mirelFileSvr|34=0|52=20260102-03:04:05|81001=02|81002=0103|"
         "81003=userdefi|81004=123456|81005=0000|95=00000005|96=" +
             kData5 + "|"},
        {"F14", "020114userdefi1234560000",
         "35=UF14|49=SENDER|56=mirelFileSvr|34=0|52=20260102-03:04:05|81001=02|81002=0114|"
         "81003=userdefi|81004=123456|81005=0000|"},
    };
    // Fixes the clock so that SendingTime (52) in each expected wire message is known in advance.
    gltest::FakeClock clock(1767323045); // 2026-01-02 03:04:05 UTC
    ASSERT_EQ(5u, kData5.size());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // F11's record "020111userdefi1234560000017 " splits into 02, 0111, userdefi, 123456,
        // 0000, 017 and a blank, which become fields 81001 to 81007. For F03 the 8 digits after
        // the status become 95 and the following 5 bytes become 96.
        ASSERT_EQ(
            0, fileCliSend(h_, row.name, static_cast<int>(row.record.size()), row.record.data()));
        std::string expected = wire(row.body);
        // Reads exactly as many bytes as expected and compares with SOH shown as "|", so a failure
        // prints readable text.
        EXPECT_EQ(bar(expected), bar(peer_.read(expected.size())));
    }
}

TEST_F(FileChannel, send_refuses_records_before_converting) {
    struct Row {
        const char *name;
        std::string record;
        int expect;
        const char *logText;
    };
    // The order of checks shows in the codes: length -1, unknown function code -3, name not
    // matching the function code -4, conversion -5. The last F11 record is one byte short of the
    // 28 the layout needs.
    const std::vector<Row> rows = {
        {"F11", "02011", -1, "fileCliSend, msg too short, msgLen(5)!!!"},
        {"F11", "029999userdefi1234560000", -3,
         "fileCliSend, getZelConvEntry, funcIdMsgType[9999]"},
        {"F02", "020101userdefi1234560000017", -4, "fileCliSend, msgName(F02) is not the msg name"},
        {"U05", "020801userdefi1234560000", -3, "funcIdMsgType[0801]"}, // message channel code
        {"F11", "020111userdefi1234560000017", -5, "fileCliSend, cob2Fix error. rc("},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.logText);
        log_.clear();
        EXPECT_EQ(row.expect, fileCliSend(h_, row.name, static_cast<int>(row.record.size()),
                                          row.record.data()));
        EXPECT_TRUE(log_.contains(row.logText));
    }
    // Every refusal happens before any byte is written to the socket.
    EXPECT_FALSE(peer_.pending()); // nothing reached the gateway
}

TEST_F(FileChannel, send_to_a_closed_peer_fails_with_write_error) {
    peer_.close();
    const std::string rec = "020114userdefi1234560000";
    int rc = 0;
    // The first writes may still be accepted by the local socket buffer; the reset follows.
    for (int i = 0; i < 500 && rc == 0; ++i) {
        rc = fileCliSend(h_, "F14", static_cast<int>(rec.size()), rec.data());
        if (rc == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(-6, rc);
    EXPECT_TRUE(log_.contains("fileCliSend, writen error. nb(0) <> fixMsgLen("));
}

// ---- Receiving --------------------------------------------------------------------------

TEST_F(FileChannel, idle_receive_returns_zero) {
    char buf[64];
    // 0 is returned at once when nothing has arrived, rather than blocking.
    EXPECT_EQ(0, fileCliRecv(h_, sizeof buf, buf));
}

TEST_F(FileChannel, two_messages_in_one_segment_come_from_two_calls) {
    // Both messages go out in one send, so one socket read can deliver both.
    peer_.send(answer("UF12", "0112", "0000") + answer("UF02", "0102", "0003"));
    EXPECT_EQ(kF12Ok, recvRecord());
    // The second message is already buffered: this call must not wait on the socket.
    char buf[64];
    int rc = fileCliRecv(h_, sizeof buf, buf);
    ASSERT_EQ(24, rc);
    EXPECT_EQ("020102userdefi1200000003", std::string(buf, 24));
    // The 40 bytes after the 24-byte record are spaces, not a NUL terminator, so callers must use
    // the returned length.
    EXPECT_EQ(std::string(40, ' '), std::string(buf + 24, 40)); // blank-filled, no NUL

    // The traffic line runs to the SOH after SendingTime.
    std::string first = bar(answer("UF12", "0112", "0000"));
    // Cuts the message just after the SOH that ends field 52. The log line carries only that much,
    // followed by a newline.
    std::string shown = first.substr(0, first.find('|', first.find("|52=") + 1) + 1);
    EXPECT_NE(std::string::npos, bar(engineLog()).find("[MSG] > recv " + shown + "\n"));
}

TEST_F(FileChannel, message_split_over_many_segments_is_returned_whole) {
    peer_.sendInPieces(answer("UF12", "0112", "0000"), 7, 15);
    EXPECT_EQ(kF12Ok, recvRecord());
}

TEST_F(FileChannel, noise_drops_the_message_that_begins_within_five_bytes) {
    struct Row {
        std::string noise;
        const char *status; // status of the record returned first
    };
    // Noise of 1 or 4 bytes costs the message that follows it, so the status-0002 record comes
    // back first. With 5 or more bytes the status-0001 message survives and the second is returned
    // by the next call.
    const Row rows[] = {{"X", "0002"}, {"XYZW", "0002"}, {"XYZWV", "0001"}, {"garbage!!", "0001"}};
    for (const Row &row : rows) {
        SCOPED_TRACE("noise " + row.noise);
        log_.clear();
        peer_.send(row.noise + answer("UF12", "0112", "0001") + answer("UF12", "0112", "0002"));
        EXPECT_EQ(std::string("020112userdefi120000") + row.status, recvRecord());
        // Only when the first message survived is the second still waiting in the buffer.
        if (row.status[3] == '1') { // the second message is still buffered
            EXPECT_EQ("020112userdefi1200000002", recvRecord());
        }
        EXPECT_TRUE(log_.contains("127.0.0.1(" + std::to_string(peer_.port()) +
                                  ") ignore garbled message..."));
        EXPECT_TRUE(
            log_.contains("127.0.0.1(" + std::to_string(peer_.port()) + ") new msg was read."));
    }
}

TEST_F(FileChannel, body_not_starting_with_msgtype_is_skipped) {
    // BodyLength and checksum are correct, but the body starts with 49 instead of 35, so the whole
    // message is dropped.
    std::string bad = wire("49=GW|35=UF12|56=SENDER|34=0|52=20260102-12:00:00|");
    peer_.send(bad + answer("UF12", "0112", "0000"));
    EXPECT_EQ(kF12Ok, recvRecord());
    EXPECT_TRUE(log_.contains("ignore garbled message..."));
}

TEST_F(FileChannel, receive_failures_map_to_their_results) {
    struct Row {
        const char *name;
        std::string msg;
        int expect;
        const char *logText;
    };
    const std::vector<Row> rows = {
        {"over-long message", wire("35=UF12|" + kHeader + "58=" + std::string(2100, 'x') + "|"), -4,
         "fileCliRecv, fileReadMsg, rc(-2005)"},
        {"message channel MsgType", wire("35=UF05|" + kHeader + "81001=02|"), -6,
         "fileCliRecv, getZelConvEntry, msg[8=FIX.4.3"},
        {"F13 data shorter than its count", f13("00000010", "123456789"), -7,
         "fileCliRecv, fix2Cob error. rc("},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh connection for each: a failed read leaves the stream where it stopped.
        TearDown();
        SetUp();
        log_.clear();
        peer_.send(row.msg);
        char buf[256];
        EXPECT_EQ(row.expect, recvWait(sizeof buf, buf));
        EXPECT_TRUE(log_.contains(row.logText));
    }
}

TEST_F(FileChannel, f13_carries_binary_data_after_its_count) {
    // The literal is split because "\x01c" would otherwise be read as one hex escape. The length 6
    // keeps the embedded NUL in the string.
    std::string data("ab\x01"
                     "c\0d",
                     6);
    peer_.send(f13("00000006", data));
    char buf[100];
    // 24 header bytes, the 8-digit count and 6 data bytes make 38. The remaining 62 of the
    // 100-byte buffer are spaces.
    ASSERT_EQ(38, recvWait(sizeof buf, buf));
    EXPECT_EQ("020113userdefi120000000000000006" + data, std::string(buf, 38));
    EXPECT_EQ(std::string(62, ' '), std::string(buf + 38, 62));
}

TEST_F(FileChannel, peer_close_surfaces_as_read_failure) {
    peer_.close();
    char buf[64];
    // The peer's close reaches the caller as -4, with the scanner's -2011 in the log.
    EXPECT_EQ(-4, recvWait(sizeof buf, buf));
    EXPECT_TRUE(log_.contains("No data received, must be the opposite link broken"));
    EXPECT_TRUE(log_.contains("fileCliRecv, fileReadMsg, rc(-2011)"));
}

// ---- Scanner over byte chunks -----------------------------------------------------------

namespace {

// Hands out the given chunks one per read, then reports a broken link.
class ChunkSource : public gl::fileByteSource {
  public:
    explicit ChunkSource(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
    // Returns at most size bytes and keeps the rest of a chunk for the next call, so two chunks
    // are never merged into one read. Once all chunks are used up, every call reports a broken
    // link.
    int readSome(char *buf, int size) override {
        if (next_ >= chunks_.size()) return gl::kFixErrLinkBroken;
        std::string &c = chunks_[next_];
        int n = std::min(size, static_cast<int>(c.size()));
        std::memcpy(buf, c.data(), static_cast<std::size_t>(n));
        c.erase(0, static_cast<std::size_t>(n));
        if (c.empty()) ++next_;
        return n;
    }

  private:
    std::vector<std::string> chunks_;
    std::size_t next_ = 0;
};

// Every message the scanner returns, then the code that ended the scan.
std::vector<std::string> scanAll(std::vector<std::string> chunks) {
    gl::fileRecvBuf buf;
    ChunkSource src(std::move(chunks));
    gl::fileScanner scanner(buf, src, "gw", 1);
    // A wait of 0 keeps garbled input from delaying the scan, so each row finishes immediately.
    scanner.setGarbledWaitMs(0);
    std::vector<std::string> out;
    char msg[gl::kFileCliBufSize];
    for (;;) {
        // Any negative result ends the list. With ChunkSource that is at the latest the broken
        // link after the last chunk.
        int n = scanner.readMsg(msg, sizeof msg);
        if (n < 0) {
            out.push_back("rc " + std::to_string(n));
            return out;
        }
        out.push_back(bar(std::string(msg, static_cast<std::size_t>(n))));
    }
}

} // namespace

TEST(FileScanner, framing_rules) {
    // BodyLength 5 counts "35=A|" exactly. a carries "10=000", which is not its real sum, and b
    // has no checksum digits. Both are accepted, so the checksum value is not verified, only its
    // digit count.
    const std::string a = "8=FIX.4.3|9=5|35=A|10=000|";
    const std::string b = "8=FIX.4.3|9=5|35=B|10=|";
    const std::string end = "rc -2011";
    struct Row {
        const char *name;
        std::vector<std::string> chunks;
        std::vector<std::string> expect;
    };
    // The dropped cases cover a 4-digit checksum, a BodyLength of 0, of 11 digits, above
    // 2147483647 or without digits, a BeginString whose SOH is at byte 22, and a wrong
    // BeginString. In each, the next well-formed message is still found.
    const std::vector<Row> rows = {
        {"checksum of 0 to 3 digits", {soh(a + b)}, {a, b, end}},
        {"message across reads",
         {soh(a.substr(0, 3)), soh(a.substr(3, 9)), soh(a.substr(12))},
         {a, end}},
        {"checksum of 4 digits", {soh("8=FIX.4.3|9=5|35=A|10=0000|xxxx" + b)}, {b, end}},
        {"BodyLength 0", {soh("8=FIX.4.3|9=0|10=000|" + b)}, {b, end}},
        {"BodyLength of 11 digits", {soh("8=FIX.4.3|9=00000000005|35=A|10=0|" + b)}, {b, end}},
        {"BodyLength beyond 32 bits", {soh("8=FIX.4.3|9=2147483648|35=A|" + b)}, {b, end}},
        {"BodyLength without digits", {soh("8=FIX.4.3|9=|35=A|10=0|" + b)}, {b, end}},
        {"BeginString SOH at byte 21",
         {soh("8=FIX.4.3.xxxxxxxxxx|9=5|35=A|10=000|" + a)},
         {"8=FIX.4.3.xxxxxxxxxx|9=5|35=A|10=000|", a, end}},
        {"BeginString SOH at byte 22",
         {soh("8=FIX.4.3.xxxxxxxxxxx|9=5|35=A|10=000|" + a)},
         {a, end}},
        {"wrong BeginString", {soh("8=FIZ.4.3|9=5|35=A|10=000|" + a)}, {a, end}},
        // After a refill within the dropped message the search starts 5 bytes into the buffer.
        {"garbled after a refill", {soh("8=FIX.4"), soh("x3|" + a + b)}, {b, end}},
        // Each read is searched on its own: a header split between two reads is not found.
        {"header split between reads",
         {soh("zzzzzzz8=F"), soh("IX.4.3|9=5|35=A|10=000|" + b)},
         {b, end}},
        {"link broken inside a message", {soh(a.substr(0, 10))}, {end}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.expect, scanAll(row.chunks));
    }
}

TEST(FileScanner, message_limit_is_2047_bytes) {
    auto sized = [](int total) {
        // "8=FIX.4.3|9=nnnn|" is 17 bytes, "10=000|" 7; the body fills the rest.
        int bodyLen = total - 17 - 7;
        std::string body =
            "35=A|58=" + std::string(static_cast<std::size_t>(bodyLen - 9), 'x') + "|";
        return "8=FIX.4.3|9=" + std::to_string(bodyLen) + "|" + body + "10=000|";
    };
    std::string fits = sized(2047);
    ASSERT_EQ(2047u, fits.size());
    EXPECT_EQ((std::vector<std::string>{fits, "rc -2011"}), scanAll({soh(fits)}));
    // One byte more, 2048, is refused with -2005 before the link-broken code is ever reached.
    EXPECT_EQ((std::vector<std::string>{"rc -2005"}), scanAll({soh(sized(2048))}));
}
