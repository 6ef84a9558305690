// The declaration file conversation: a fetch through F21, F22, F15 and the download; an upload
// through the file channel, F05 and F06 to the answer file; each refusal and time-out.
#include "decl_fixture.h"
#include "declaration/declconversation.h"

#include <gtest/gtest.h>

namespace {
// Wires a DeclConversation to a fake host and records every file-ready, message and
// upload-accepted callback. The three constructor texts show up below as the log prefix, the
// download-done information and the F06 log line.
struct Conv {
    FakeDeclHost host;
    DeclConversation conv{host, {"[T] ", L("下載完成"), "[T] F06"}};
    std::vector<std::pair<std::string, std::string>> ready;
    std::vector<std::string> boxes;
    std::vector<std::pair<int, int>> accepted;
    Conv() {
        conv.onFileReady = [this](auto c, auto p) { ready.emplace_back(c, p); };
        conv.onMessage = [this](auto t) { boxes.push_back(t); };
        conv.onUploadAccepted = [this](int a, int r) { accepted.emplace_back(a, r); };
    }
};
} // namespace

TEST(DeclConversation, FetchRunsF21F22F15AndTheDownload) {
    Conv c;
    c.conv.fetch("065", "mirelordqry");
    ASSERT_EQ(c.host.sent.size(), 1u);
    const std::string &f21 = c.host.sent[0];
    // 125 = 22 header characters + 3 for the file code + 100 spaces. The status field at offsets
    // 18 to 21 stays blank in a request.
    EXPECT_EQ(f21.size(), 125u);
    EXPECT_EQ(f21.substr(0, 12), "012100000007");
    EXPECT_EQ(f21.substr(18, 4), "    ");
    EXPECT_EQ(f21.substr(22, 3), "065");
    EXPECT_EQ(f21.substr(25), std::string(100, ' '));
    EXPECT_TRUE(c.host.logged("[T] SendChildTCPData : 0121"));
    EXPECT_EQ(c.conv.state(), DeclConversation::State::WaitF22);

    // Each answer carries Answer's fixed time 163005, which reappears as 16:30:05 in the final
    // information text.
    c.conv.onRecord(Answer("0122", "0000", "065"));
    EXPECT_EQ(c.conv.state(), DeclConversation::State::WaitF15);
    EXPECT_TRUE(c.host.logged("等待Server下載檔案通知FileCode : [ 065 ] "));
    c.conv.onRecord(Answer("0115", "0000", "065"));
    ASSERT_EQ(c.host.transfers.size(), 1u);
    EXPECT_FALSE(c.host.transfers[0].upload);
    EXPECT_EQ(c.host.transfers[0].mode, '4'); // Thursday
    // The download lands in the host's download folder under the name passed to fetch.
    EXPECT_EQ(c.host.transfers[0].path, c.host.downloadFolder() + "mirelordqry");

    // An ack that starts with status 0000 and file code 065 ends the conversation and fires
    // onFileReady once.
    c.conv.onFileAck("0000"
                     "065"
                     "0FileName");
    EXPECT_FALSE(c.conv.busy());
    ASSERT_EQ(c.ready.size(), 1u);
    EXPECT_EQ(c.ready[0].first, "065");
    EXPECT_EQ(c.conv.information(), L("下載完成 - [ 16:30:05 ]"));
    EXPECT_TRUE(c.host.logged("[T] 下載檔案 : [ 065 ] 完成!"));
}

// Each refusal ends the conversation with exactly one message and no ready file. The information
// is the bare error code for F22 and a prefixed text for F15 and for the download.
TEST(DeclConversation, RefusalsEndTheFetchWithTheirTexts) {
    struct Case {
        const char *name;
        std::vector<std::string> records;
        std::string ack;
        std::string info;
    } cases[] = {
        {"F22 refused", {Answer("0122", "0001", "065")}, "", "ERR01220001"},
        {"F15 refused",
         {Answer("0122", "0000", "065"), Answer("0115", "0002", "065")},
         "",
         L("查詢失敗 : ") + "ERR01150002"},
        {"download failed",
         {Answer("0122", "0000", "065"), Answer("0115", "0000", "065")},
         "1018"
         "065",
         L("下載檔案 : [ 065 ] 失敗!")},
    };
    for (const Case &k : cases) {
        Conv c;
        c.conv.fetch("065", "mirelordqry");
        for (const auto &r : k.records)
            c.conv.onRecord(r);
        // Only the download case delivers an ack, here with the failing status 1018.
        if (!k.ack.empty()) c.conv.onFileAck(k.ack);
        EXPECT_FALSE(c.conv.busy()) << k.name;
        EXPECT_EQ(c.conv.information(), k.info) << k.name;
        EXPECT_EQ(c.boxes.size(), 1u) << k.name;
        EXPECT_TRUE(c.ready.empty()) << k.name;
    }
}

// An F15 that names a file other than the one asked for starts no transfer and leaves the
// conversation waiting for F15.
TEST(DeclConversation, NoticeOfAnotherFileIsNotDownloaded) {
    Conv c;
    c.conv.fetch("065", "mirelordqry");
    c.conv.onRecord(Answer("0122", "0000", "065"));
    c.conv.onRecord(Answer("0115", "0000", "../x"));
    EXPECT_TRUE(c.host.transfers.empty());
    EXPECT_EQ(c.conv.state(), DeclConversation::State::WaitF15);
}

// No record is sent while the file transfer runs. F05 goes out only after an ack with status 0000,
// and its body at offset 22 is the upload's file code.
TEST(DeclConversation, UploadSendsF05OnlyAfterASuccessfulAcknowledgement) {
    Conv c;
    c.conv.setInformation(L("委託申報傳送中..."));
    c.conv.upload("066", "/tmp/x", "067", "mirelordack");
    ASSERT_EQ(c.host.transfers.size(), 1u);
    EXPECT_TRUE(c.host.transfers[0].upload);
    EXPECT_TRUE(c.host.sent.empty());
    c.conv.onFileAck("0000"
                     "066"
                     "0FileName");
    ASSERT_EQ(c.host.sent.size(), 1u);
    EXPECT_EQ(c.host.sent[0].substr(0, 4), "0105");
    EXPECT_EQ(c.host.sent[0].substr(22), "066");
    EXPECT_EQ(c.conv.information(), L("[T] 送出F05完成_等待F06..."));
    // The F06 body after the file code holds the accepted and refused counts, 00008 and 00002,
    // which are reported as the pair (8, 2).
    c.conv.onRecord(Answer("0106", "0000",
                           "066"
                           "00008"
                           "00002"));
    ASSERT_EQ(c.accepted.size(), 1u);
    EXPECT_EQ(c.accepted[0], std::make_pair(8, 2));
    EXPECT_TRUE(c.host.logged("[T] F06"));
    // Then the answer file is fetched.
    ASSERT_EQ(c.host.sent.size(), 2u);
    EXPECT_EQ(c.host.sent[1].substr(0, 4), "0121");
    EXPECT_EQ(c.host.sent[1].substr(22, 3), "067");

    Conv failed;
    failed.conv.upload("066", "/tmp/x", "067", "mirelordack");
    failed.conv.onFileAck("1002"
                          "066"
                          "0FileName");
    EXPECT_TRUE(failed.host.sent.empty()); // no F05 after a failed upload
    EXPECT_FALSE(failed.conv.busy());
    EXPECT_EQ(failed.boxes.size(), 1u);

    Conv refused;
    refused.conv.onRecord(Answer("0106", "0000", "066")); // not waiting: ignored
    refused.conv.upload("066", "/tmp/x", "067", "mirelordack");
    refused.conv.onFileAck("0000"
                           "066"
                           "0FileName");
    // A refusing status on F06 sets the failure information, reports no counts and sends no F21,
    // so the only record in sent is the F05.
    refused.conv.onRecord(Answer("0106", "0003", "066"));
    EXPECT_EQ(refused.conv.information(), L("上傳失敗 : ") + "ERR01060003");
    EXPECT_TRUE(refused.accepted.empty());
    EXPECT_EQ(refused.host.sent.size(), 1u);
}

// Each tick adds a second to the waiting text, so two ticks show 2. The fifth tick ends the wait
// with the time-out text, and later answers are ignored.
TEST(DeclConversation, TicksCountAndTimeOut) {
    Conv c;
    c.conv.setInformation(L("要求委託明細資料中..."));
    c.conv.fetch("065", "mirelordqry");
    c.conv.tick();
    c.conv.tick();
    EXPECT_EQ(c.conv.information(), L("要求委託明細資料中...... 2 秒"));
    for (int i = 0; i < 3; ++i)
        c.conv.tick();
    EXPECT_FALSE(c.conv.busy());
    EXPECT_EQ(c.conv.information(), L("未在時內回應,請重新查詢...."));
    // An answer after the time-out is ignored.
    c.conv.onRecord(Answer("0122", "0000", "065"));
    EXPECT_FALSE(c.conv.busy());

    // The same five-tick limit applies while waiting for F06 after an upload, with its own failure
    // text.
    Conv up;
    up.conv.upload("061", "/tmp/x", "062", "mirelalcack");
    up.conv.onFileAck("0000"
                      "061"
                      "0FileName");
    for (int i = 0; i < 5; ++i)
        up.conv.tick();
    EXPECT_EQ(up.conv.information(), L("未在時內回應,申報失敗!"));
}
