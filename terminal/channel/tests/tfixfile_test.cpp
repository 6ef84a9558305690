// The file channel component: the acknowledgement texts, downloads and uploads against gatesim
// (byte for byte, the block sizes on the wire, every refusal the gateway can give), requests
// while disconnected, and a disconnect in the middle of a transfer.

#include "channel/tfixfile.h"
#include "channel_fixture.h"
#include "controls/cp950.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace chantest;

namespace {

// One OnFileTransferAck signal as received: form id, file code, status and description.
struct Ack {
    std::string formId, fileCode, status, description;
};

// Collects every acknowledgement in arrival order; it is built before Connect so none is missed.
struct Acks {
    explicit Acks(TFIXFILE &f) {
        QObject::connect(&f, &TFIXFILE::OnFileTransferAck,
                         [this](const std::string &id, const std::string &code,
                                const std::string &status, const std::string &desc) {
                             list.push_back({id, code, status, desc});
                         });
    }
    std::vector<Ack> list;
};

// The real library, with every record sent noted down.
class SpyLibrary : public FileChannelLibrary {
  public:
    fileCliHdl connect(const char *s, const char *t, const char *b, const char *h, int port, int hb,
                       const char *p) override {
        return gatelinkFileChannel().connect(s, t, b, h, port, hb, p);
    }
    int disconnect(fileCliHdl h) override { return gatelinkFileChannel().disconnect(h); }
    // Records under the mutex because the transfer worker calls send while the test thread reads
    // the list through sentCopy.
    int send(fileCliHdl h, const char *name, int len, const char *rec) override {
        {
            std::lock_guard<std::mutex> lock(mu);
            sent.emplace_back(name, std::string(rec, static_cast<std::size_t>(len)));
        }
        return gatelinkFileChannel().send(h, name, len, rec);
    }
    int recv(fileCliHdl h, int size, char *buf) override {
        return gatelinkFileChannel().recv(h, size, buf);
    }
    // Returns a copy taken under the lock, so the caller can iterate while transfers go on.
    std::vector<std::pair<std::string, std::string>> sentCopy() {
        std::lock_guard<std::mutex> lock(mu);
        return sent;
    }

  private:
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> sent;
};

// Byte i is (7i + 3) mod 256: i = 0 gives 3, i = 1 gives 10, and i = 219 gives 0, since 7·219 + 3
// = 1536 = 6·256.
std::string bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + 3) & 0xff); // every byte value, NULs included
    return s;
}

class FileChannelGatesim : public ::testing::Test {
  protected:
    // Each test gets its own gatesim, started with --upload-codes U04 for the code the upload
    // tests use, and a TFIXFILE connected through the spy library with an empty base folder.
    void SetUp() override {
#ifndef GATESIM_BIN
        // Without GATESIM_BIN every test of this fixture is skipped rather than failed.
        GTEST_SKIP() << "gatesim is not built";
#endif
        ensureApp();
        sim = std::make_unique<Gatesim>(std::vector<std::string>{"--upload-codes", "U04"});
        ASSERT_TRUE(sim->ok());
        f = std::make_unique<TFIXFILE>(nullptr, &spy);
        f->setSenderID("FTERM01");
        f->setTargetID("mirelFileSvr");
        f->setHost("127.0.0.1");
        f->setPort(sim->filePort);
        f->setBasePath(base.path());
        f->setProfile(CORVANE_PROFILE);
        acks = std::make_unique<Acks>(*f);
        ASSERT_EQ(f->Connect(), 0);
    }
    // True once at least n acknowledgements have arrived, with events pumped meanwhile; false if
    // pumpUntil gives up first.
    bool waitAcks(std::size_t n) {
        return pumpUntil([&] { return acks->list.size() >= n; });
    }
    // The F03 byte counts of the records sent so far.
    std::vector<std::string> f03Counts() {
        // The list covers every F03 since SetUp, so a test takes the tail after a size it noted
        // beforehand.
        std::vector<std::string> counts;
        for (const auto &[name, rec] : spy.sentCopy())
            if (name == "F03") counts.push_back(rec.substr(24, 8));
        return counts;
    }

    // Members are destroyed in reverse order, so f goes before sim, spy and both folders: the
    // channel never outlives the library it calls or the folders it uses.
    TempDir base, work;
    SpyLibrary spy;
    std::unique_ptr<Gatesim> sim;
    std::unique_ptr<TFIXFILE> f;
    std::unique_ptr<Acks> acks;
};

} // namespace

TEST(FileChannelTexts, statuses_are_described_as_the_acknowledgement_table_says) {
    struct Case {
        const char *status, *text;
    } cases[] = {
        {"0000", "Successful"},
        {"0023", "F02 Response Error[0003]"},
        {"0123", "F12 response error [0003]"},
        {"0131", "F13 response error [0001]"},
        {"1001", "Upload File Can not Load"},
        {"1002", "Upload File does not exist"},
        {"1003", "Send F01 error "},
        {"1005", "receive F02 error"},
        {"1006", "fileCliRecv Error！"},
        {"1007", "send F03 error"},
        {"1008", "Wait F04, receive unknown error"},
        {"1009", "Wait F04, fileCliRecv Error！"},
        {"1010", "fileCliSend Error "},
        {"1011", "Send F11 error "},
        {"1012", "Wait F12 , fileCliRecv error "},
        {"1013", "Wait F12 , but not F12 received "},
        {"1014", "Wait F12 , fileCliRecv negative "},
        {"1015", "F13 Status Error"},
        {"1016", "Can not save file "},
        {"1017", "Can not send F14 "},
        {"1018", "Wait F13 , Recv Error "},
        {"0005", "unknown: 0005"},
    };
    // A status missing from the table falls back to "unknown: " plus the code, as the 0005 case
    // shows.
    for (const auto &c : cases)
        EXPECT_EQ(TFixFileThread::StatusText(c.status), cp950::lit(c.text)) << c.status;
    // The expected strings show the layout: "0" for a download or "1" for an upload, the form id
    // zero-filled to 8 digits, the file code to 3 ("17" becomes "017"), the type character (a
    // blank for an upload), then the path.
    EXPECT_EQ(TFIXFILE::BuildRequest(false, "0012", "17", '3', "/d/017"), "0000000120173/d/017");
    EXPECT_EQ(TFIXFILE::BuildRequest(true, "00000000", "U04", 'x', "/u"), "100000000U04 /u");
}

TEST_F(FileChannelGatesim, downloads_run_in_order_and_report_each_outcome) {
    const std::string got = work.file("017"), unknown = work.file("123"), beat = work.file("999");
    // A false return means the request was queued; the three run in order and each yields one
    // acknowledgement.
    EXPECT_FALSE(f->RequestDownload("00000012", "017", ' ', got));
    EXPECT_FALSE(f->RequestDownload("0034", "123", ' ', unknown));
    EXPECT_FALSE(f->DownloadFile("0000", "999", beat));
    ASSERT_TRUE(waitAcks(3));
    const auto &a = acks->list;
    // The acknowledgement carries the form id widened to 8 digits, and its description is the
    // status text followed by the local path.
    EXPECT_EQ(a[0].formId + a[0].fileCode + a[0].status, "000000120170000");
    EXPECT_EQ(a[0].description, "Successful" + got);
    EXPECT_EQ(readFile(got), readFile(std::string(GATESIM_DATA) + "/017"));
    EXPECT_GT(readFile(got).size(), 1600u);               // several blocks
    EXPECT_FALSE(std::filesystem::exists(got + ".part")); // written aside, then renamed

    // The unknown file code is reported as 0123, and no file is created for it.
    EXPECT_EQ(a[1].formId + a[1].fileCode + a[1].status, "000000341230123");
    EXPECT_EQ(a[1].description, "F12 response error [0003]" + unknown);
    // The heartbeat file never has data: F13 "0001" is reported as "0001".
    EXPECT_EQ(a[2].formId + a[2].fileCode + a[2].status, "000000009990001");
    EXPECT_EQ(a[2].description, "F13 response error [0001]" + beat);
    EXPECT_FALSE(std::filesystem::exists(unknown));
    EXPECT_FALSE(std::filesystem::exists(beat));
}

TEST_F(FileChannelGatesim, uploads_send_full_blocks_then_an_empty_one_and_are_stored) {
    RecordingLog log;
    f->SetLog(&log);
    struct Case {
        const char *name;
        std::size_t size;
        std::vector<std::string> blocks;
    } cases[] = {
        {"empty", 0, {"00000000"}},
        {"two full blocks", 3200, {"00001600", "00001600", "00000000"}},
        {"one and a part", 1601, {"00001600", "00000001", "00000000"}},
    };
    // done counts uploads so far; acknowledgements, stored uploads and log lines must each grow by
    // one per case.
    std::size_t done = 0;
    // Blocks hold at most 1600 bytes and a count of 0 closes the file: 3200 bytes give 1600, 1600,
    // 0, and 1601 give 1600, 1, 0.
    for (const auto &c : cases) {
        const std::string path = work.file(c.name);
        const std::string data = bytes(c.size);
        writeFile(path, data);
        const std::size_t before = f03Counts().size();
        EXPECT_FALSE(f->UploadFile("0007", "U04", path)) << c.name;
        ASSERT_TRUE(waitAcks(++done)) << c.name;
        const Ack &a = acks->list.back();
        EXPECT_EQ(a.formId + a.fileCode + a.status, "00000007U040000") << c.name;
        EXPECT_EQ(a.description, "Successful" + path);
        auto counts = f03Counts();
        EXPECT_EQ(
            std::vector<std::string>(counts.begin() + static_cast<long>(before), counts.end()),
            c.blocks)
            << c.name;
        auto stored = sim->uploads();
        ASSERT_EQ(stored.size(), done) << c.name;
        // gatesim's stored copy must match byte for byte, NULs included.
        EXPECT_EQ(readFile(stored.back()), data) << c.name;
        ASSERT_EQ(log.lines.size(), done);
        // Each upload logs one line at level 0 (Information) naming the form id, file code and
        // path.
        EXPECT_EQ(log.lines.back(),
                  std::make_pair(" sHwnd [ 0007" + cp950::lit(" ] 上傳 FileCode [ ") + "U04" +
                                     cp950::lit(" ] 檔案 [ ") + path +
                                     cp950::lit(" ] 至 Gateway 中.."),
                                 0));
    }
}

TEST_F(FileChannelGatesim, a_refused_upload_is_a_failure_with_the_gateways_status) {
    const std::string path = work.file("decl.txt");
    writeFile(path, "declaration\r\n");
    // The forced answer shows up as status 0005 on the first upload, which gatesim still stores.
    EXPECT_EQ(sim->ctl("force 0104 0005").substr(0, 2), "OK");
    EXPECT_FALSE(f->RequestUpload("0009", "U04", path));
    ASSERT_TRUE(waitAcks(1));
    // The next upload is reported as 0023 carrying the gateway's 0003, and nothing is stored for
    // it.
    EXPECT_EQ(sim->ctl("force 0102 0003").substr(0, 2), "OK");
    EXPECT_FALSE(f->RequestUpload("0009", "U04", path));
    // Local failures: a missing file gives 1002, a folder 1001.
    EXPECT_FALSE(f->RequestUpload("0009", "U04", work.file("missing.txt")));
    EXPECT_FALSE(f->RequestUpload("0009", "U04", work.path())); // a folder cannot be read
    EXPECT_FALSE(f->RequestUpload("0009", "U04", path));        // the conversation goes on
    ASSERT_TRUE(waitAcks(5));
    const auto &a = acks->list;
    EXPECT_EQ(a[0].status, "0005"); // F04 "not stored" is not a success
    EXPECT_EQ(a[0].description, "unknown: 0005" + path);
    EXPECT_EQ(a[1].status, "0023");
    EXPECT_EQ(a[1].description, "F02 Response Error[0003]" + path);
    EXPECT_EQ(a[2].status, "1002");
    EXPECT_EQ(a[3].status, "1001");
    EXPECT_EQ(a[4].status, "0000");
    EXPECT_EQ(sim->uploads().size(), 2u); // the refused one was stored, then reported 0005
}

TEST_F(FileChannelGatesim, requests_while_disconnected_are_refused_and_never_acknowledged) {
    EXPECT_EQ(f->Disconnect(), 0);
    EXPECT_FALSE(f->Connected());
    // While disconnected the request calls return true, meaning refused, and no acknowledgement
    // follows even after events are pumped.
    EXPECT_TRUE(f->RequestDownload("0001", "017", ' ', work.file("017")));
    EXPECT_TRUE(f->RequestUpload("0001", "U04", work.file("x")));
    pumpFor(200);
    EXPECT_TRUE(acks->list.empty());
    // A second Disconnect gives -1, as there is no session to end.
    EXPECT_EQ(f->Disconnect(), -1);

    std::vector<int> results;
    QObject::connect(f.get(), &TFIXFILE::ConnectFinished, [&](int rc) { results.push_back(rc); });
    // ConnectAsync returns at once and reports through ConnectFinished; after 0 the channel
    // accepts requests again.
    f->ConnectAsync();
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0], 0);
    EXPECT_FALSE(f->RequestDownload("0001", "017", ' ', work.file("017")));
    ASSERT_TRUE(waitAcks(1));
    EXPECT_EQ(acks->list[0].status, "0000");
}

// ---- A disconnect in the middle of a transfer ------------------------------------------------

namespace {

// A gateway that never answers; it checks that the handle is released only after the worker
// has left the library.
class SilentLibrary : public FileChannelLibrary {
  public:
    // Any non-null value serves as the handle; nothing behind it is used.
    fileCliHdl connect(const char *, const char *, const char *, const char *, int, int,
                       const char *) override {
        return reinterpret_cast<fileCliHdl>(&dummy);
    }
    // A release while a recv is in flight, or any call after it, counts as a violation; the flags
    // are atomic because the worker and the test thread both touch them.
    int disconnect(fileCliHdl) override {
        if (inCall) ++violations;
        released = true;
        return 0;
    }
    int send(fileCliHdl, const char *, int, const char *) override {
        check();
        ++sends;
        return 0;
    }
    // Sleeps 3 ms with inCall set and returns 0 bytes, so the worker keeps waiting for a reply
    // that never comes.
    int recv(fileCliHdl, int, char *) override {
        check();
        inCall = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        inCall = false;
        ++recvs;
        return 0;
    }
    void check() {
        if (released) ++violations;
    }
    int dummy = 0;
    std::atomic<bool> inCall{false}, released{false};
    std::atomic<int> violations{0}, sends{0}, recvs{0};
};

} // namespace

TEST(FileChannel, a_disconnect_mid_transfer_waits_for_the_worker_and_drops_the_queue) {
    ensureApp();
    SilentLibrary lib;
    TFIXFILE f(nullptr, &lib);
    Acks acks(f);
    ASSERT_EQ(f.Connect(), 0);
    // Paths under /nonexistent are never written, because no download here gets any data.
    EXPECT_FALSE(f.RequestDownload("0001", "017", ' ', "/nonexistent/017"));
    EXPECT_FALSE(f.RequestDownload("0001", "008", ' ', "/nonexistent/008"));
    ASSERT_TRUE(pumpUntil([&] { return lib.recvs > 5; })); // waiting for F12
    // Disconnect has to wait for the worker to leave recv before the handle is released, and the
    // second queued download is dropped.
    EXPECT_EQ(f.Disconnect(), 0);
    EXPECT_TRUE(lib.released);
    // sends is read right after Disconnect and again after 100 ms of events; both must still be
    // the first request's single send.
    const int sends = lib.sends;
    pumpFor(100);
    EXPECT_EQ(sends, 1); // the second request never ran
    EXPECT_EQ(lib.sends, 1);
    EXPECT_EQ(lib.violations, 0);
    // The interrupted download is not acknowledged at all.
    EXPECT_TRUE(acks.list.empty());
}
