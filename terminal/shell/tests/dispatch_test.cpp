// The main window's dispatch of received records, file acknowledgements and service commands,
// on fake channels and a recording view.
#include "mainwindow_fakes.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/login_flow.h"
#include "shell/logsink.h"
#include "shell/update.h"

#include "shell/update.h"
#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Expected texts are converted to code page 950 bytes, so they compare equal to what the logic
// logs and stores.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// One application object is built on first use and shared by every test in the program.
QCoreApplication &app() {
    static int argc = 1;
    static char name[] = "dispatch_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// A record: function code, window id, status and body.
std::string rec(const std::string &fc, const std::string &wid, const std::string &status,
                const std::string &body = std::string()) {
    // Example: rec("0802", "0001", "0000", "BODY") gives "0802" "0000" "0001" "120000" "0000"
    // "BODY", so the window id sits at offsets 8-11.
    return fc + "0000" + wid + "120000" + status + body;
}

class Dispatch : public ::testing::Test {
  protected:
    // The dialog service and log sink are installed before MainLogic is built, so anything logged
    // during construction is captured. Setting the session as logged in and both channels as
    // connected lets records pass the logged-out filter.
    void SetUp() override {
        app();
        setDialogService(&dialogs_);
        shelllog::install([this](const std::string &t, int level) { logs.push_back({t, level}); });
        logic = std::make_unique<MainLogic>(Edition::Trading, msg, file, settings, ref);
        logic->setView(&view);
        st().session.loggedIn = true;
        msg.isConnected = true;
        file.isConnected = true;
    }
    // Teardown runs in reverse order: the logic goes first, while the sink and dialogs are still
    // installed for anything it does as it shuts down.
    void TearDown() override {
        logic.reset();
        shelllog::install({});
        setDialogService(nullptr);
    }
    // Matches a substring of any captured line. A level of -1 accepts any level.
    bool logged(const std::string &text, int level = -1) const {
        for (const auto &[t, l] : logs)
            if (t.find(text) != std::string::npos && (level < 0 || l == level)) return true;
        return false;
    }
    // The message channel delivers records with a "03" prefix, and the logic expects to see it.
    void receive(const std::string &record) { msg.onReceiveData("03" + record); }

    RecordingDialogs dialogs_;
    FakeMsgChannel msg;
    FakeFileChannel file;
    FakeSettings settings;
    FakeReference ref;
    FakeView view;
    std::unique_ptr<MainLogic> logic;
    // The main window's state, as the login flow reaches it (tests set and read it directly).
    MainState &st() { return static_cast<LoginHost &>(*logic).loginState(); }
    std::vector<std::pair<std::string, int>> logs;
};

} // namespace

// A record is routed to the window whose registered id sits in the record's id field. "QAX 1045"
// in the place of "0000" plus the id sends the record to the login window instead.
TEST_F(Dispatch, answers_go_to_the_window_of_their_id_and_qax_to_the_login_window) {
    RecordingWindow quote, login;
    std::string id = logic->registry().Register(321, &quote);
    logic->registry().Register(svc::tag::login, &login);
    receive(rec("0802", id, "0000", "BODY"));
    ASSERT_EQ(quote.got.size(), 1u);
    EXPECT_EQ(quote.got[0].first, svc::dispRecord);
    EXPECT_EQ(quote.got[0].second, rec("0802", id, "0000", "BODY"));
    receive("0802QAX 10451200000000");
    ASSERT_EQ(login.got.size(), 1u);
    EXPECT_TRUE(logged(L("收到 P02==>[S0000]")));
}

// Id "0042" was never registered, so the record has nowhere to go; only the log line remains.
TEST_F(Dispatch, a_record_for_a_closed_window_is_dropped_with_a_log_line) {
    receive(rec("0802", "0042", "0000"));
    EXPECT_TRUE(logged(L("視窗已關閉，無法轉送訊息")));
}

// With the session logged out, even a record for a registered window is not delivered.
TEST_F(Dispatch, nothing_but_the_login_answer_is_handled_while_logged_out) {
    RecordingWindow w;
    std::string id = logic->registry().Register(321, &w);
    st().session.loggedIn = false;
    receive(rec("0802", id, "0000"));
    EXPECT_TRUE(w.got.empty());
}

// Each function code fans out to every window registered under its listed tags. A throwing window
// registered under the first tag must not stop the others, and the error is logged at level 2 with
// that tag.
TEST_F(Dispatch, notices_reach_every_window_of_their_tags_even_when_one_fails) {
    struct Row {
        const char *fc;
        std::vector<int> tags;
        int code;
    };
    const std::vector<Row> rows = {
        {"0507", {168, 322, 333, 331, 332}, svc::dispRecord},
        {"0517", {168, 321}, svc::dispRecord},
        {"0533", {341}, svc::dispRecord},
        {"0534", {168, 341}, svc::dispRecord},
        {"0535", {168, 341}, svc::dispRecord},
        {"0561", {341}, svc::dispRecord}, // fund totals, broadcast or the market window's own
    };
    // Each row gets a fresh set of windows and a cleared registry, so deliveries from one row
    // cannot be counted in the next.
    for (const Row &row : rows) {
        std::map<int, RecordingWindow> windows;
        std::vector<int> all = {168, 321, 322, 323, 324, 331, 332, 333, 341};
        for (int t : all)
            logic->registry().Register(t, &windows[t]);
        RecordingWindow failing;
        failing.throws = true;
        // The failing window shares the first tag with a healthy one, so the throw happens in the
        // middle of that tag's deliveries.
        logic->registry().Register(row.tags.front(), &failing);
        receive(rec(row.fc, "0000", "0000"));
        for (int t : all) {
            bool expected = std::find(row.tags.begin(), row.tags.end(), t) != row.tags.end();
            EXPECT_EQ(windows[t].got.size(), expected ? 1u : 0u) << row.fc << " tag " << t;
        }
        EXPECT_TRUE(
            logged(L("主：DispToChild 通知錯誤[tag=") + std::to_string(row.tags.front()), 2));
        logic->registry().Clear();
    }
}

// Every 0524 notice goes to the market window as a trade notice and to the query window. The
// ticker keeps one entry per stock with its latest price and time, newest first: the third notice
// updates stock 123456 and moves it ahead of 654321.
TEST_F(Dispatch, trade_notice_feeds_the_market_window_the_ticker_and_the_query_windows) {
    RecordingWindow market, history;
    logic->registry().Register(341, &market);
    logic->registry().Register(324, &history);
    logic->service(svc::cmdStripText, L("公告"));
    // Stock at 52-57, price at 59-65, time at 74-79.
    auto notice = [](const std::string &stock, const std::string &price, const std::string &t) {
        std::string r = rec("0524", "0000", "0000");
        r.resize(51, ' ');
        r += stock + " " + price + std::string(8, ' ') + t;
        return r;
    };
    receive(notice("123456", "0012.50", "093015"));
    receive(notice("654321", "0100.00", "093016"));
    receive(notice("123456", "0013.00", "093017"));
    ASSERT_EQ(market.got.size(), 3u);
    EXPECT_EQ(market.got[0].first, svc::dispTradeNotice);
    EXPECT_EQ(history.got.size(), 3u);
    ASSERT_EQ(st().tickerEntries.size(), 2u);
    // "0013.00" is shown as "13.00", and "093017" is shown as "09:30:17".
    EXPECT_EQ(st().tickerEntries[0], L("《123456  09:30:17  13.00》"));
    EXPECT_EQ(st().tickerEntries[1], L("《654321  09:30:16  100.00》"));
    // A price containing a letter cannot be converted, so the notice is logged at level 1 instead
    // of updating the ticker.
    receive(notice("111111", "00A2.00", "093018"));
    EXPECT_TRUE(logged(L("主：0524 成交行情通知的利率轉換錯誤[00A2.00]"), 1));
    // An empty strip text turns the ticker off.
    logic->service(svc::cmdStripText, "");
    EXPECT_FALSE(st().tickerOn);
}

// The body holds the previous value and the current one, 8 characters each. 123.45 to 124.10 shows
// ▲0.65 with direction 1, and 124.10 to 123.00 shows ▼1.10. Equal values keep the fields visible
// with an empty value, and a current value of zero hides them.
TEST_F(Dispatch, index_notice_shows_rise_fall_or_hides_the_fields) {
    receive(rec("0536", "0000", "0000", "00123.4500124.10"));
    EXPECT_TRUE(st().indexVisible);
    EXPECT_EQ(st().indexValue, "124.10");
    EXPECT_EQ(st().indexChange, "▲0.65");
    EXPECT_EQ(st().indexDirection, 1);
    receive(rec("0536", "0000", "0000", "00124.1000123.00"));
    EXPECT_EQ(st().indexChange, "▼1.10");
    receive(rec("0536", "0000", "0000", "00123.0000123.00"));
    EXPECT_TRUE(st().indexVisible);
    EXPECT_EQ(st().indexValue, "");
    receive(rec("0536", "0000", "0000", "00123.0000000.00"));
    EXPECT_FALSE(st().indexVisible);
}

// File code 001 downloads to Error.tbl, while 017 keeps its code as the file name. Codes
// containing "../" or a slash produce no download, so only two downloads appear. A record carrying
// a registered window's id goes to that window instead.
TEST_F(Dispatch, file_notice_for_the_main_window_downloads_only_safe_codes) {
    const std::string sys = settings.f.systemData;
    receive(rec("0115", "0000", "0000", "001"));
    receive(rec("0115", "0000", "0000", "017"));
    receive(rec("0115", "0000", "0000", "../"));
    receive(rec("0115", "0000", "0000", "a/b"));
    ASSERT_EQ(file.downloads.size(), 2u);
    EXPECT_EQ(file.downloads[0].path, sys + "Error.tbl");
    EXPECT_EQ(file.downloads[1].path, sys + "017");
    EXPECT_EQ(file.downloads[1].formId, "00000000");
    RecordingWindow w;
    std::string id = logic->registry().Register(381, &w);
    receive(rec("0115", id, "0000", "U01"));
    EXPECT_EQ(w.got.size(), 1u);
}

// The form id decides the destination: "0000" plus a window id goes to that window, "QAX 1020"
// goes to the login window with a log line, and "00000000" goes to the main window. There, 017
// with status 0012 is recorded as 12, a code with a path separator is logged at level 1, and 999
// logs only the heartbeat line.
TEST_F(Dispatch, file_acknowledgements_go_to_their_window_the_login_window_or_the_main_window) {
    RecordingWindow w, login;
    std::string id = logic->registry().Register(382, &w);
    logic->registry().Register(svc::tag::login, &login);
    file.onAck("0000" + id, "F05", "0000", "Successful");
    ASSERT_EQ(w.got.size(), 1u);
    EXPECT_EQ(w.got[0], std::make_pair(svc::dispFileAck, std::string("0000F050FileName")));
    file.onAck("QAX 1020", "U00", "0001", "no data");
    ASSERT_EQ(login.got.size(), 1u);
    EXPECT_TRUE(logged("Code=U00 Status=0001 Des=no data FormID=QAX 1020"));
    file.onAck("00000000", "017", "0012", "F12 response error");
    EXPECT_EQ(st().downloadStatus["017"], 12);
    file.onAck("00000000", "..\\", "0000", "x");
    EXPECT_TRUE(logged(L("主：檔案代碼不正確["), 1));
    logs.clear();
    file.onAck("00000000", "999", "0001", "no data");
    EXPECT_FALSE(logged("Code=999"));
    EXPECT_TRUE(logged("File Channel HeartBeating... Time Interval [ 30 Sec ]"));
}

// An archive acknowledgement does nothing unless a 0115 request for code 090 came first, and a
// failed status does nothing either. A success with no archive in the download folder shows one
// dialog and ends the program.
TEST_F(Dispatch, program_update_runs_only_for_an_archive_the_terminal_asked_for) {
    file.onAck("00000000", "090", "0000", "Successful");
    EXPECT_TRUE(dialogs_.shown.empty());
    receive(rec("0115", "0000", "0000", "090"));
    ASSERT_EQ(file.downloads.size(), 1u);
    EXPECT_EQ(file.downloads[0].path, settings.f.download + "Archive.zlb");
    file.onAck("00000000", "090", "0009", "failed");
    EXPECT_TRUE(dialogs_.shown.empty());
    receive(rec("0115", "0000", "0000", "090"));
    file.onAck("00000000", "090", "0000", "Successful");
    ASSERT_EQ(dialogs_.shown.size(), 1u); // no archive in the download folder: said so
    EXPECT_TRUE(view.ended);

    // A whole archive is unpacked into the new program folder (never run), then the program ends.
    view.ended = false;
    dialogs_.shown.clear();
    // The packed archive written here unpacks under root + "Prg/" before the program ends, and no
    // dialog is shown.
    std::ofstream(settings.f.download + "Archive.zlb", std::ios::binary)
        << update::PackUpdateArchive({{"bin/fixzel.ini", "[F01]"}});
    receive(rec("0115", "0000", "0000", "090"));
    file.onAck("00000000", "090", "0000", "Successful");
    EXPECT_TRUE(dialogs_.shown.empty());
    EXPECT_TRUE(std::filesystem::exists(settings.f.root + "Prg/bin/fixzel.ini"));
    EXPECT_TRUE(view.ended);
}

// A sent record gains the "03" prefix. In the log, the 8 characters after the user id are replaced
// with asterisks, so the password never reaches the log sink.
TEST_F(Dispatch, sent_records_carry_the_prefix_and_logs_never_show_a_password) {
    logic->service(svc::cmdSendRecord, "0201QAX 10451200004500DEALER01secret1 102000410");
    ASSERT_EQ(msg.sent.size(), 1u);
    EXPECT_EQ(msg.sent[0], "030201QAX 10451200004500DEALER01secret1 102000410");
    EXPECT_TRUE(logged(L("送出 L01==>030201QAX 10451200004500DEALER01********102000410")));
    EXPECT_FALSE(logged("secret1"));
    // The user change record: body positions 14-21 hold the password.
    std::string change = rec("1005", "0003", "0000", "99999NEWUSER pass1234");
    logic->service(svc::cmdSendRecord, change);
    EXPECT_FALSE(logged("pass1234"));
    EXPECT_TRUE(logged("NEWUSER ********"));
    // A failure report that quotes a login request.
    logic->onReceiveError("Out:cob2Fix error->030201QAX 10451200004500DEALER01secret1 102000410");
    EXPECT_FALSE(logged("secret1"));
}

// A receive error logs at level 2 and logs out silently: no dialog, no logout record, one
// close-all, and the login caption is reset.
TEST_F(Dispatch, channel_failure_logs_out_without_question_or_logout_record) {
    logic->onReceiveError("Rcv:network error when try to recevie message. ");
    EXPECT_TRUE(logged("Rcv:network error", 2));
    EXPECT_TRUE(dialogs_.shown.empty());
    EXPECT_TRUE(msg.sent.empty());
    EXPECT_FALSE(st().session.loggedIn);
    EXPECT_EQ(view.closeAll, 1);
    EXPECT_EQ(st().loginCaption, "系統登入");
}

// Status 0001 on 0204 shows the dialog and logs out without sending anything. The new login window
// opens only after processEvents, so it is started from a queued call.
TEST_F(Dispatch, same_user_elsewhere_logs_out_and_starts_a_new_login) {
    receive(rec("0204", "0000", "0001"));
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].text, QString::fromUtf8("相同的使用者登入,您將被切斷連線！"));
    EXPECT_FALSE(st().session.loggedIn);
    EXPECT_TRUE(msg.sent.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(view.loginWindows, 1);
}

// 0298 with status 0000 closes every window and disables the Info menu while DailyTrades stays
// enabled. 0299 with status 0001 is refused with a level-1 log line. 0298 with status 0002 shows
// the reconnect message and logs out.
TEST_F(Dispatch, information_server_notices) {
    receive(rec("0298", "0000", "0000"));
    EXPECT_EQ(view.closeAll, 1);
    EXPECT_FALSE(st().menus.enabled(Menu::Info));
    EXPECT_TRUE(st().menus.enabled(Menu::DailyTrades));
    EXPECT_EQ(dialogs_.shown.back().text,
              QString::fromUtf8("資訊伺服器與QAX主機失去連線\r\n您將僅能使用部份功能！"));
    receive(rec("0299", "0000", "0001"));
    EXPECT_TRUE(logged(L("主：主機未恢復連線，無法執行本指令"), 1));
    receive(rec("0298", "0000", "0002"));
    EXPECT_EQ(dialogs_.shown.back().text,
              QString::fromUtf8("系統已恢復連線，請於三分鐘後重新登入！"));
    EXPECT_FALSE(st().session.loggedIn);
}

// The menu item stays disabled from the request until an answer arrives. Status 0001 re-enables it
// with a no-data dialog. Status 0000 starts the download, and the file acknowledgement re-enables
// it.
TEST_F(Dispatch, daily_order_answers_and_their_files) {
    logic->menuDailyOrders();
    EXPECT_FALSE(st().menus.enabled(Menu::DailyOrders));
    ASSERT_EQ(msg.sent.size(), 1u);
    EXPECT_EQ(msg.sent[0].substr(0, 14), "03050800000000");
    receive(rec("0509", "0000", "0001", "051"));
    EXPECT_TRUE(st().menus.enabled(Menu::DailyOrders));
    EXPECT_EQ(dialogs_.shown.back().text, QString::fromUtf8("下載 Daily Order 回應[尚無資料]"));
    receive(rec("0509", "0000", "0000", "051"));
    ASSERT_EQ(file.downloads.size(), 1u);
    EXPECT_EQ(file.downloads[0].path, settings.f.systemData + "DailyOrders.dat");
    st().menus.enable(Menu::DailyOrders, false);
    file.ack("0000");
    EXPECT_TRUE(st().menus.enabled(Menu::DailyOrders));
}

// With no announcement window registered, the bulletin opens one through the view. Once one is
// registered, the next bulletin is delivered to it instead.
TEST_F(Dispatch, broadcast_downloads_the_bulletin_and_opens_the_announcement_window) {
    receive(rec("0512", "0000", "0000"));
    ASSERT_EQ(file.downloads.size(), 1u);
    file.ack("0000", "00000199" + std::string(26, ' ') + "announcement\r\n");
    EXPECT_EQ(view.opened, std::vector<int>{svc::tag::announcement});
    RecordingWindow board;
    logic->registry().Register(svc::tag::announcement, &board);
    receive(rec("0512", "0000", "0000"));
    file.ack("0000", "00000199" + std::string(26, ' ') + "announcement\r\n");
    ASSERT_EQ(board.got.size(), 1u);
    EXPECT_EQ(board.got[0].first, svc::dispBulletin);
}

// The list line is the broker id, 27 spaces, a 5-digit trader code and the user id. The line
// matching the session's broker and user sets the trader code, and the downloaded file is deleted
// afterwards.
TEST_F(Dispatch, trader_list_sets_the_trader_code_and_is_deleted) {
    st().session.userId = "DEALER01";
    st().session.brokerId = "1020";
    std::string line = "1020" + std::string(27, ' ') + "00042" + "DEALER01";
    receive(rec("0521", "0000", "0000", "034"));
    file.ack("0000", line + "\r\n");
    EXPECT_EQ(st().session.traderCode, "00042");
    EXPECT_FALSE(std::filesystem::exists(settings.f.systemData + "034"));
}

// 505 switches order entry on or off and hides an open strip while the order list's continuous
// import runs.
TEST_F(Dispatch, order_entry_switch_hides_the_strip_during_continuous_import) {
    // Session services are started first, so sessionServices() is non-null below.
    logic->startSessionServices();
    RecordingWindow strip;
    logic->registry().Register(svc::tag::orderEntry, &strip);
    // "T" disables BtnOrder. The strip is hidden only while continuous import is on, and "F"
    // re-enables the item without hiding anything more.
    logic->service(svc::cmdOrderEntryEnable, "T");
    EXPECT_FALSE(st().menus.enabled(Menu::BtnOrder));
    EXPECT_TRUE(view.hidden.empty());
    logic->sessionServices()->continuousImport = true;
    logic->service(svc::cmdOrderEntryEnable, "T");
    EXPECT_EQ(view.hidden, std::vector<int>{svc::tag::orderEntry});
    logic->sessionServices()->continuousImport = false;
    logic->service(svc::cmdOrderEntryEnable, "F");
    EXPECT_TRUE(st().menus.enabled(Menu::BtnOrder));
    EXPECT_EQ(view.hidden.size(), 1u);
}

// Closing tag 54 clears the strip text and frees handle 1234. Tags 38, 102, 103 and 338 free
// nothing, and an unknown command returns 0.
TEST_F(Dispatch, child_close_and_the_commands_without_a_window) {
    logic->service(svc::cmdStripText, L("公告"));
    logic->service(svc::cmdChildClose, "54,1234");
    EXPECT_EQ(st().stripText, "");
    EXPECT_EQ(view.freed, std::vector<std::string>{"1234"});
    for (const char *self : {"38,99", "102,99", "103,99", "338,99"})
        logic->service(svc::cmdChildClose, self);
    EXPECT_EQ(view.freed.size(), 1u);
    EXPECT_EQ(logic->service(230, "anything"), 0);
    logic->service(svc::cmdDealNotice, L("買進 123456"));
    logic->service(svc::cmdDealNotice, L("賣出 654321"));
    // Deal notices push the newest text into panel 0 and shift the older one to panel 1.
    EXPECT_EQ(st().statusPanels[0], L("賣出 654321"));
    EXPECT_EQ(st().panelColours[0], 2);
    EXPECT_EQ(st().statusPanels[1], L("買進 123456"));
    EXPECT_EQ(st().panelColours[1], 1);
    logic->service(svc::cmdWriteActivityLog, "hello");
    // The activity log line ends with the text, preceded by a space and followed by CR LF.
    std::ifstream in(st().activityLogPath, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(all.find(" hello\r\n"), std::string::npos);
}

// With permission P8 the daily timer sends a trade request and then an order request, with the
// broker field at offsets 20-23.
TEST_F(Dispatch, daily_timer_asks_for_trades_and_orders_or_stops_without_permission) {
    st().session.permission = P8;
    st().session.brokerId = "9200";
    QMetaObject::invokeMethod(&st().tmrDailyTrade, "timeout");
    ASSERT_EQ(msg.sent.size(), 2u);
    EXPECT_EQ(msg.sent[0].substr(0, 14), "03052800000000");
    EXPECT_EQ(msg.sent[0].substr(20, 4), "0000");
    EXPECT_EQ(msg.sent[1].substr(0, 14), "03050800000000");
    EXPECT_EQ(msg.sent[1].substr(20, 4), "9200"); // "92" + "00" for a broker starting with 9
    st().session.brokerId = "1020";
    logic->menuDailyOrders();
    EXPECT_EQ(msg.sent.back().substr(20, 4), "1020");
    // Once daily orders are already pending, the timer sends nothing for them, so the count rises
    // by one, to 3.
    QMetaObject::invokeMethod(&st().tmrDailyTrade, "timeout"); // an item is disabled
    EXPECT_EQ(msg.sent.size(), 3u);
    // Under P2 the timer stops itself. The file-channel timer then requests code 999 as its
    // heartbeat download.
    st().session.permission = P2;
    st().tmrDailyTrade.start(1000);
    QMetaObject::invokeMethod(&st().tmrDailyTrade, "timeout");
    EXPECT_FALSE(st().tmrDailyTrade.isActive());
    QMetaObject::invokeMethod(&st().tmrFileChanel, "timeout");
    ASSERT_EQ(file.downloads.size(), 1u);
    EXPECT_EQ(file.downloads[0].code, "999");
}

// Each flash tick alternates the colour between 2 and 0. An empty reminder makes the next tick set
// colour 3 and stop the timer.
TEST_F(Dispatch, quote_reminder_flashes_until_reset) {
    logic->service(svc::cmdQuoteReminder, L("賣出報價提醒 123456"));
    EXPECT_TRUE(st().tmrFlash.isActive());
    QMetaObject::invokeMethod(&st().tmrFlash, "timeout");
    EXPECT_EQ(st().quoteReminderColour, 2); // green for a sell text
    QMetaObject::invokeMethod(&st().tmrFlash, "timeout");
    EXPECT_EQ(st().quoteReminderColour, 0);
    logic->service(svc::cmdQuoteReminder, "");
    QMetaObject::invokeMethod(&st().tmrFlash, "timeout");
    EXPECT_EQ(st().quoteReminderColour, 3);
    EXPECT_FALSE(st().tmrFlash.isActive());
}

// A refused 0122 for the file being awaited stores its status, 2, and logs at level 1.
TEST_F(Dispatch, refused_file_request_sets_the_awaited_download_status) {
    st().awaitedFile = "U00";
    st().downloadStatus["U00"] = -1;
    receive(rec("0122", "0000", "0002", "U00"));
    EXPECT_EQ(st().downloadStatus["U00"], 2);
    EXPECT_TRUE(logged(L("主：收到 F22 不正確回應[U00]"), 1));
}

// Six header lines and one body line make one portrait page; an empty list shows no pages.
TEST_F(Dispatch, print_list_command_shows_the_pages) {
    sharedPrintList() = {"h1", "h2", "h3", "h4", "h5", "h6", "body"};
    logic->service(svc::cmdPrintList, "");
    EXPECT_EQ(view.pages.size(), 1u);
    EXPECT_FALSE(view.landscape);
    sharedPrintList().clear();
    view.pages.clear();
    logic->service(svc::cmdPrintList, "");
    EXPECT_TRUE(view.pages.empty());
}

// The first six lines are headers, and the third one's width chooses the orientation: 100
// characters stays portrait, 121 switches to landscape. Either way the 71 body lines take two
// pages, and each page's lines are joined with CR.
TEST(PrintList, pages_portrait_and_landscape) {
    std::vector<std::string> lines = {"h1", "h2", std::string(100, '-'), "h4", "h5", "h6"};
    for (int i = 0; i < 71; ++i)
        lines.push_back("line" + std::to_string(i));
    PrintPages p = layoutPrintPages(lines);
    EXPECT_FALSE(p.landscape);
    ASSERT_EQ(p.pages.size(), 2u);
    EXPECT_EQ(p.pages[0].substr(0, 6), "h1\rh2\r");
    EXPECT_NE(p.pages[1].find("line70"), std::string::npos);
    // The page marker is preceded by 45 spaces.
    EXPECT_NE(p.pages[1].find(std::string(45, ' ') + cp950::lit("【第2頁】")), std::string::npos);
    lines[2] = std::string(121, '-');
    p = layoutPrintPages(lines);
    EXPECT_TRUE(p.landscape);
    EXPECT_EQ(p.pages.size(), 2u); // 71 body lines, 42 a page
    EXPECT_TRUE(layoutPrintPages({}).pages.empty());
    // A page of blank body lines ends the printing.
    std::vector<std::string> blank = {"h1", "h2", "h3", "h4", "h5", "h6", "", " "};
    EXPECT_TRUE(layoutPrintPages(blank).pages.empty());
}

// Log files and dated FIX directories older than a week are removed, while today's file and a
// future-dated directory stay. nameDayFiles builds the third day file as "OA" plus the business
// date.
TEST_F(Dispatch, day_files_are_named_and_week_old_files_removed) {
    namespace fs = std::filesystem;
    const std::string log = settings.f.log;
    auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 8);
    std::ofstream(log + "20000101.log") << "x";
    fs::last_write_time(log + "20000101.log", old);
    std::ofstream(log + "today.log") << "x";
    fs::path stale = fs::path(log) / "FIX" / "plog" / "2000-01-01_ZELH";
    fs::create_directories(stale);
    std::ofstream(stale / "a.log") << "x";
    fs::last_write_time(stale / "a.log", old);
    fs::path recent = fs::path(log) / "FIX" / "sess" / "2999-01-01_ZELH";
    fs::create_directories(recent);
    std::ofstream(recent / "b.dat") << "x";
    st().session.businessDate = "20261212";
    logic->nameDayFiles();
    EXPECT_EQ(st().dayLogFiles[2], log + "OA20261212.log");
    logic->cleanupOldFiles();
    EXPECT_FALSE(fs::exists(log + "20000101.log"));
    EXPECT_TRUE(fs::exists(log + "today.log"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(logged(L("刪除過期目錄 ")));
}
