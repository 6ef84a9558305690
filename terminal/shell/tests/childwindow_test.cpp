// The child window base: registration, requests with the answer timer, closing.
#include "shell/childwindow.h"
#include "shell/registry.h"
#include "testsupport/fake_context.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

QApplication &app() {
    static int argc = 1;
    static char name[] = "childwindow_test";
    static char *argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

struct FakeMain : FakeMainService {
    FakeMain() { timeOut = 3; }
    WindowRegistry &reg = registry();
};

struct Quote : TChildWindow {
    Quote(MainService &m) : TChildWindow(m, 321) {}
    std::vector<std::string> records, acks;
    int timeouts = 0;
    void onRecord(const std::string &r) override { records.push_back(r); }
    void onFileAck(const std::string &a) override { acks.push_back(a); }
    void onAnswerTimeout() override { ++timeouts; }
};

} // namespace

TEST(ChildWindow, registers_sends_through_the_main_window_and_times_out_once) {
    app();
    FakeMain main;
    Quote w(main);
    EXPECT_EQ(w.windowId(), "0001");
    EXPECT_EQ(w.originId(), "00000001");
    EXPECT_EQ(main.reg.FindById("0001"), &w);
    w.sendRequest("0801000000011200000000");
    ASSERT_EQ(main.commands.size(), 1u);
    EXPECT_EQ(main.commands[0].first, svc::cmdSendRecord);
    EXPECT_TRUE(w.answerWait().waiting());
    w.answerWait().tick();
    w.answerWait().tick();
    EXPECT_EQ(w.timeouts, 0);
    w.answerWait().tick();
    EXPECT_EQ(w.timeouts, 1);
    w.answerWait().tick();
    EXPECT_EQ(w.timeouts, 1);
    // Notices to every window of a tag arrive while a request waits: they leave it waiting,
    // whatever they carry in place of this window's id. The answer with its id ends the wait.
    w.sendRequest("0801000000011200000000");
    w.answerWait().tick();
    for (const char *notice : {"0517000000001200000000", "0524000099991200000000", "0507"})
        w.ReceiveDispatchData(svc::dispRecord, notice);
    EXPECT_TRUE(w.answerWait().waiting());
    EXPECT_EQ(w.answerWait().remaining(), 2);
    w.ReceiveDispatchData(svc::dispRecord, "0810000000011200010000");
    EXPECT_FALSE(w.answerWait().waiting());
    EXPECT_EQ(w.records.size(), 4u);
    w.answerWait().tick();
    EXPECT_EQ(w.timeouts, 1);
    w.ReceiveDispatchData(svc::dispFileAck, "0000F050FileName");
    EXPECT_EQ(w.acks.size(), 1u);
}

TEST(ChildWindow, closing_unregisters_and_tells_the_main_window_once) {
    app();
    FakeMain main;
    auto *w = new Quote(main);
    std::string handle = WindowRegistry::HandleText(w);
    w->close();
    EXPECT_TRUE(main.reg.entries().empty());
    ASSERT_EQ(main.commands.size(), 1u);
    EXPECT_EQ(main.commands[0], std::make_pair(svc::cmdChildClose, "321," + handle));
    w->close();
    EXPECT_EQ(main.commands.size(), 1u);
    delete w;
    // A window destroyed without closing leaves no entry either.
    auto *other = new Quote(main);
    EXPECT_EQ(main.reg.entries().size(), 1u);
    delete other;
    EXPECT_TRUE(main.reg.entries().empty());
}
