// Engine context preparation: options, engine ini keys, the engine log and traffic lines.
#include "codes.h"
#include "fixproto.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using gltest::bar;
using gltest::soh;

namespace {

// Asks the library for the engine log's current file path. The fixed 1024-byte buffer is read up
// to its first NUL, so later tests can compare whole paths, including the date folder, with plain
// string equality.
std::string enginePath(gl::fixs_t &fs) {
    char buf[1024];
    gl::logCurrentPath(&fs.engineLog, buf, sizeof buf);
    return buf;
}

// Texts of the engine log's lines (after "hh:mm:ss.mmm [MSG] ").
std::vector<std::string> engineTexts(gl::fixs_t &fs) {
    // Reads the whole engine log as it stands at this moment, so the caller sees every line
    // written so far and nothing later.
    std::vector<std::string> out;
    std::string all = gltest::readFile(enginePath(fs));
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t nl = all.find('\n', pos);
        // When no newline follows, nl is npos, nl - pos overflows to a huge count, and substr then
        // simply takes the rest of the file.
        std::string line = all.substr(pos, nl - pos);
        std::size_t mark = line.find("] ");
        // Keeps the text after the first "] ". For example, "12:00:00.000 [MSG] Resend = Y" yields
        // "Resend = Y". A line without the marker is kept whole.
        out.push_back(mark == std::string::npos ? line : line.substr(mark + 2));
        // A file ending in '\n' sets pos to all.size() here, so no empty last entry is produced.
        pos = nl == std::string::npos ? all.size() : nl + 1;
    }
    return out;
}

// Uses the same local-time conversion the library is expected to use for its date folders, so the
// expected path follows whatever time zone is in force. tm_year counts from 1900 and tm_mon from
// 0.
std::string localDate(std::int64_t sec) {
    std::tm tm = gl::clkLocal(sec);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

// A context that is released at the end of the test.
struct Ctx {
    // The context lives on the heap, and the destructor releases it even when an ASSERT leaves the
    // test early, because destructors still run on that return.
    std::unique_ptr<gl::fixs_t> fs = std::make_unique<gl::fixs_t>();
    ~Ctx() { gl::fixRelease(fs.get()); }
    gl::fixs_t *operator->() { return fs.get(); }
    gl::fixs_t &operator*() { return *fs; }
};

// A fixed clock start, so the dated log folder and the logged times are the same on every run.
constexpr std::int64_t kNoon = 1767355200; // 2026-01-02 12:00:00 UTC

} // namespace

TEST(FixInitClient, engine_ini_keys_give_effective_values_and_log_lines) {
    // One scenario: the ini text to write, the effective values expected in the context, and the
    // lines expected after the banner.
    struct Row {
        const char *name;
        const char *ini; // nullptr: no ini file
        int logHbt;
        char resend, logBody, logSendApMsg;
        int sess, ap, conn;
        int queue;
        std::vector<std::string> lines;
    };
    // Read together, the rows show the following rules. Section names match regardless of case.
    // Timeouts below 1 fall back to their defaults. ApQueueSize 0 falls back to 67108864, 1000
    // comes out as 65536, and 1048576 is kept. LogHBT accepts 0 to 2, and any other value reads as
    // 1.
    const std::vector<Row> rows = {
        {"missing ini keeps defaults",
         nullptr,
         1,
         'Y',
         'Y',
         'Y',
         10,
         10,
         5,
         67108864,
         {"logHBT = 1 (FIX_LOG_SHORT_HBT)", "Resend = Y", "LogBody = Y", "LogSendAPMsg = Y",
          "SessLogoutTimeout = 10", "ApLogoutTimeout = 10", "ConnTimeout = 5",
          "ApQueueSize = 67108864"}},
        {"lower-case n switches off, values below 1 fall back",
         "[CLIENT]\nLogHBT=0\nResend=n\nLogBody=N\nLogSendAPMsg=n\nSessLogoutTimeout=30\n"
         "ApLogoutTimeout=0\nConnTimeout=-2\nApQueueSize=0\n",
         0,
         'N',
         'N',
         'N',
         30,
         10,
         5,
         67108864,
         {"logHBT = 0 (FIX_LOG_FULL_HBT)", "Resend = N", "LogBody = N", "LogSendAPMsg = N",
          "SessLogoutTimeout = 30", "ApLogoutTimeout = 10", "ConnTimeout = 5",
          "ApQueueSize = 67108864"}},
        {"only a lone N switches off",
         "[client]\nLogHBT=2\nResend=no\nLogBody=yes\nLogSendAPMsg=NO\nApLogoutTimeout=3\n"
         "ConnTimeout=9\nApQueueSize=1048576\n",
         2,
         'Y',
         'Y',
         'Y',
         10,
         3,
         9,
         1048576,
         {"logHBT = 2 (FIX_LOG_NONE_HBT)", "Resend = Y", "LogBody = Y", "LogSendAPMsg = Y",
          "SessLogoutTimeout = 10", "ApLogoutTimeout = 3", "ConnTimeout = 9",
          "ApQueueSize = 1048576"}},
        {"unknown LogHBT counts as short",
         "[CLIENT]\nLogHBT=7\nApQueueSize=1000\n",
         1,
         'Y',
         'Y',
         'Y',
         10,
         10,
         5,
         65536,
         {"logHBT = 1 (FIX_LOG_SHORT_HBT)", "Resend = Y", "LogBody = Y", "LogSendAPMsg = Y",
          "SessLogoutTimeout = 10", "ApLogoutTimeout = 10", "ConnTimeout = 5",
          "ApQueueSize = 65536"}},
        {"keys of other sections do not count",
         "[OTHER]\nResend=N\nLogHBT=2\n",
         1,
         'Y',
         'Y',
         'Y',
         10,
         10,
         5,
         67108864,
         {"logHBT = 1 (FIX_LOG_SHORT_HBT)", "Resend = Y", "LogBody = Y", "LogSendAPMsg = Y",
          "SessLogoutTimeout = 10", "ApLogoutTimeout = 10", "ConnTimeout = 5",
          "ApQueueSize = 67108864"}},
    };
    // The clock is fixed for the whole loop so every row writes under the same date folder.
    gltest::FakeClock clock(kNoon);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh directory per row, so neither an ini file nor an engine log from an earlier row
        // can leak into the next one.
        gltest::TempDir dir;
        // The ini file is named after the target argument ("mirelMsgSvr" below) plus ".ini" and is
        // placed in the base path.
        if (row.ini) dir.write("mirelMsgSvr.ini", row.ini);
        Ctx fs;
        // Arguments are sender, target, base path, version 43 and no key.
        ASSERT_EQ(0, gl::FixInitClient("SENDER", "mirelMsgSvr", dir.path().c_str(), 43, nullptr,
                                       fs.fs.get()));
        // The marker is written only on success, and a later test relies on its absence after a
        // failure.
        EXPECT_EQ(gl::kFixsMarker, fs->marker);
        EXPECT_EQ(row.logHbt, fs->logHbt);
        EXPECT_EQ(row.resend, fs->resend);
        EXPECT_EQ(row.logBody, fs->logBody);
        EXPECT_EQ(row.logSendApMsg, fs->logSendApMsg);
        EXPECT_EQ(row.sess, fs->sessLogoutTimeout);
        EXPECT_EQ(row.ap, fs->apLogoutTimeout);
        EXPECT_EQ(row.conn, fs->connTimeout);
        EXPECT_EQ(row.queue, fs->apQueueSize);

        // The banner naming the target is always the first engine log line, followed by one line
        // per effective setting in this order.
        std::vector<std::string> expected = {
            "========== initiate FIX for connecting to mirelMsgSvr =========="};
        expected.insert(expected.end(), row.lines.begin(), row.lines.end());
        EXPECT_EQ(expected, engineTexts(*fs));
    }
}

TEST(FixInitClient, sets_identity_and_engine_options) {
    gltest::TempDir dir;
    Ctx fs;
    ASSERT_EQ(0, gl::FixInitClient("A_SENDER_OF_MORE_THAN_16", "mirelFileSvr", dir.path().c_str(),
                                   43, nullptr, fs.fs.get()));
    EXPECT_STREQ("A_SENDER_OF_MORE", fs->senderCompId); // 16 characters kept
    EXPECT_STREQ("mirelFileSvr", fs->targetCompId);
    EXPECT_STREQ("mirelFileSvr", fs->sessName);
    EXPECT_STREQ(dir.path().c_str(), fs->basePath);
    EXPECT_EQ(43, fs->version);
    // Without a key and without options, these are the starting values: outgoing number 0, method
    // '0', a 10-second logon wait, a 262144-byte AP send buffer and log level 100.
    EXPECT_EQ(0, fs->outSeqNum.load());
    EXPECT_EQ('0', fs->encryptMethod);
    EXPECT_EQ(10, fs->logonWaitSec);
    EXPECT_EQ(262144, fs->apSndBufSize);
    EXPECT_EQ(100, fs->logLevel);
}

TEST(FixInitClient, refuses_missing_arguments_and_long_base_paths) {
    gltest::TempDir dir;
    gltest::LogCapture log;
    Ctx fs;
    // Each missing pointer gives -1, and all three share one log text.
    EXPECT_EQ(-1, gl::FixInitClient(nullptr, "T", dir.path().c_str(), 43, nullptr, fs.fs.get()));
    EXPECT_EQ(-1, gl::FixInitClient("S", "T", nullptr, 43, nullptr, fs.fs.get()));
    EXPECT_EQ(-1, gl::FixInitClient("S", "T", dir.path().c_str(), 43, nullptr, nullptr));
    EXPECT_TRUE(log.contains("In FixInitClient, invalid arguments: some argument is NULL"));

    // An empty base path is a bad option rather than a null argument, so it returns
    // kFixErrBadOption instead of -1.
    EXPECT_EQ(gl::kFixErrBadOption, gl::FixInitClient("S", "T", "", 43, nullptr, fs.fs.get()));
    EXPECT_TRUE(log.contains("when calling fixInit, profile path must be specified."));

    // Pads the directory path plus "/" with 'b' to exactly 64 characters. This needs the temporary
    // directory path to be shorter than 63 characters, otherwise resize would cut it. base65 is
    // one character longer.
    std::string base64 = dir.path() + "/";
    base64.resize(64, 'b');
    std::string base65 = base64 + "c";
    log.clear();
    EXPECT_EQ(gl::kFixErrBadOption,
              gl::FixInitClient("S", "T", base65.c_str(), 43, nullptr, fs.fs.get()));
    EXPECT_TRUE(log.contains("Profile path too long."));
    EXPECT_TRUE(log.contains("In FixInitClient, fixInit failure. iniPath[" + base65 + "]"));
    EXPECT_NE(gl::kFixsMarker, fs->marker);
    EXPECT_FALSE(std::filesystem::exists(base65));

    // Exactly 64 characters is accepted. rfind(..., 0) == 0 is a prefix check: the engine log must
    // sit under base64 + "/plog/".
    EXPECT_EQ(0, gl::FixInitClient("S", "T", base64.c_str(), 43, nullptr, fs.fs.get()));
    EXPECT_EQ(0, enginePath(*fs).rfind(base64 + "/plog/", 0));
}

TEST(FixSetOption, checks_option_numbers_and_values) {
    struct Row {
        int option;
        int value;
        int expect;
    };
    // Accepted ranges shown by the rows: option 2 takes 0 to 2, option 5 takes values of 0 or
    // more, option 6 takes 4096 to 1048576, and option 9 takes 5 or more. Options 0 and 10 are
    // unknown.
    const Row rows[] = {
        {0, 0, -2008},   {10, 0, -2008},      {2, -1, -2008}, {2, 3, -2008},    {2, 0, 0},
        {2, 2, 0},       {5, -1, -2008},      {5, 100, 0},    {6, 4095, -2008}, {6, 4096, 0},
        {6, 1048576, 0}, {6, 1048577, -2008}, {9, 4, -2008},  {9, 5, 0},        {9, 60, 0},
    };
    Ctx fs;
    for (const Row &row : rows) {
        SCOPED_TRACE("option " + std::to_string(row.option) + " value " +
                     std::to_string(row.value));
        // The value is passed by address along with its size, as an int.
        EXPECT_EQ(row.expect, gl::fixSetOption(fs.fs.get(), row.option, &row.value, sizeof(int)));
    }
    // Rejected rows change nothing, so the last accepted value of each option remains. For
    // example, 1048577 was refused and 1048576 stays.
    EXPECT_EQ(2, fs->logHbt);
    EXPECT_EQ(1048576, fs->apSndBufSize);
    EXPECT_EQ(60, fs->logonWaitSec);
    // A null value is refused even for options that otherwise take a number.
    EXPECT_EQ(-2008, gl::fixSetOption(fs.fs.get(), 6, nullptr, 0));
    EXPECT_EQ(-2008, gl::fixSetOption(fs.fs.get(), 4, nullptr, 0));
}

TEST(FixSetOption, des_key_sets_encryption_and_never_reaches_a_log) {
    gltest::TempDir dir;
    gltest::LogCapture log;
    // An 8-byte key, passed at init with no terminating NUL.
    const unsigned char key[] = {'K', '3', 'y', 'S', '3', 'c', 'r', '!'};
    Ctx fs;
    ASSERT_EQ(0, gl::FixInitClient("S", "mirelMsgSvr", dir.path().c_str(), 43, key, fs.fs.get()));
    // A key given at init switches the method to '2' and copies all 8 bytes into the context.
    EXPECT_EQ('2', fs->encryptMethod);
    EXPECT_TRUE(fs->hasDesKey);
    EXPECT_EQ(0, std::memcmp(key, fs->desKey, sizeof key));

    // Option 7 with a 7-byte value is refused, and the method set from the key stays as it was.
    EXPECT_EQ(-2008, gl::fixSetOption(fs.fs.get(), 7, key, 7)); // a key is 8 bytes
    EXPECT_EQ('2', fs->encryptMethod);
    // Option 8 needs no value. It drops the key and returns the method to '0'.
    EXPECT_EQ(0, gl::fixSetOption(fs.fs.get(), 8, nullptr, 0));
    EXPECT_EQ('0', fs->encryptMethod);
    EXPECT_FALSE(fs->hasDesKey);

    std::string engine = gltest::readFile(enginePath(*fs));
    EXPECT_NE(std::string::npos, engine.find("initiate FIX"));
    EXPECT_EQ(std::string::npos, engine.find("K3yS3cr!"));
    for (const auto &line : log.lines())
        EXPECT_EQ(std::string::npos, line.find("K3yS3cr")) << line;
}

TEST(FixInitClient, engine_log_is_dated_and_moves_to_the_new_day) {
    gltest::TempDir dir;
    gltest::FakeClock clock(kNoon);
    Ctx fs;
    ASSERT_EQ(0,
              gl::FixInitClient("S", "mirelFileSvr", dir.path().c_str(), 43, nullptr, fs.fs.get()));
    // The engine log path has the form <base>/plog/<local date>/<target>.log.1.
    std::string day1 = dir.path() + "/plog/" + localDate(kNoon) + "/mirelFileSvr.log.1";
    EXPECT_EQ(day1, enginePath(*fs));

    // Moving the clock alone does not change the path. The next write through fixLog is what moves
    // the log into the new day's folder.
    clock.advance(86400);
    gl::fixLog(fs.fs.get(), gl::LOG_MSG, "next day line");
    std::string day2 = dir.path() + "/plog/" + localDate(kNoon + 86400) + "/mirelFileSvr.log.1";
    EXPECT_EQ(day2, enginePath(*fs));
    EXPECT_NE(std::string::npos, gltest::readFile(day2).find("next day line"));
    // After the move, the old day's file must not receive the new line.
    EXPECT_EQ(std::string::npos, gltest::readFile(day1).find("next day line"));
}

TEST(FixInitClient, initialising_again_closes_the_previous_engine_log) {
    gltest::TempDir dir;
    Ctx fs;
    // Initialising the same context twice with a different target must switch logs. The path
    // differs because the target is part of the file name.
    ASSERT_EQ(0, gl::FixInitClient("S", "FIRST", dir.path().c_str(), 43, nullptr, fs.fs.get()));
    std::string first = enginePath(*fs);
    ASSERT_EQ(0, gl::FixInitClient("S", "SECOND", dir.path().c_str(), 43, nullptr, fs.fs.get()));
    std::string second = enginePath(*fs);
    EXPECT_NE(first, second);
    EXPECT_STREQ("SECOND", fs->targetCompId);
    // Nothing written during the second init may end up in the first file.
    EXPECT_EQ(std::string::npos, gltest::readFile(first).find("SECOND"));
    EXPECT_NE(std::string::npos, gltest::readFile(second).find("connecting to SECOND"));
}

// ---- Traffic lines ----------------------------------------------------------------------

namespace {

// Sample messages in "|" form, compared as text. Only their field layout matters to the formatter;
// the lines must echo them back verbatim.
const std::string kApp =
    "8=FIX.4.3|9=80|35=UP01|49=A|56=B|34=7|52=20260102-12:00:00|81001=03|81002=0801|10=123|";
const std::string kLogon = "8=FIX.4.3|9=60|35=A|49=A|56=B|34=1|52=20260102-12:00:00|98=0|108=30|"
                           "10=045|";
const std::string kHeartbeat = "8=FIX.4.3|9=50|35=0|49=A|56=B|34=8|52=20260102-12:00:00|10=001|";
// Carries 112, which marks a heartbeat answering a TestRequest and keeps it whole even under
// LogHBT 2.
const std::string kHeartbeatAnswer =
    "8=FIX.4.3|9=58|35=0|49=A|56=B|34=9|52=20260102-12:00:00|112=TR1|10=002|";

// Turns "|" into SOH, formats one traffic line into a 4096-byte buffer, and takes the returned
// count as its length. A message that gives no line comes back as "", so n is expected to be 0
// then.
std::string traffic(const gl::fixs_t &fs, const char *mark, const char *verb,
                    const std::string &msgBars) {
    std::string msg = soh(msgBars);
    char out[4096];
    int n = gl::fixFormatTraffic(&fs, mark, verb, msg.data(), static_cast<int>(msg.size()), out,
                                 sizeof out);
    return bar(std::string(out, static_cast<std::size_t>(n)));
}

} // namespace

TEST(FixTraffic, lines_follow_the_log_settings) {
    struct Row {
        const char *name;
        int logHbt;
        char logBody, logSendApMsg;
        const std::string &msg;
        std::string expected; // "" when the message gives no line
    };
    // Every line starts with the mark and verb ("< send "). With LogBody N, the line ends right
    // after field 52, before 81001. The short heartbeat form is HBT(sender, number, target).
    const std::vector<Row> rows = {
        {"application message whole", 1, 'Y', 'Y', kApp, "< send " + kApp},
        {"LogBody N cuts before the first application field", 1, 'N', 'Y', kApp,
         "< send 8=FIX.4.3|9=80|35=UP01|49=A|56=B|34=7|52=20260102-12:00:00|"},
        {"LogBody N keeps session messages whole", 1, 'N', 'Y', kLogon, "< send " + kLogon},
        {"LogSendAPMsg N drops application messages", 1, 'Y', 'N', kApp, ""},
        {"LogSendAPMsg N keeps session messages", 1, 'Y', 'N', kLogon, "< send " + kLogon},
        {"LogHBT 1 shortens a heartbeat", 1, 'Y', 'Y', kHeartbeat, "< send HBT(A, 8, B)"},
        {"LogHBT 2 drops a heartbeat", 2, 'Y', 'Y', kHeartbeat, ""},
        {"LogHBT 0 logs a heartbeat whole", 0, 'Y', 'Y', kHeartbeat, "< send " + kHeartbeat},
        {"a heartbeat answering a TestRequest is whole", 2, 'Y', 'Y', kHeartbeatAnswer,
         "< send " + kHeartbeatAnswer},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // No FixInitClient call is made here. The three log settings are set directly, since
        // formatting only reads them from the context.
        Ctx fs;
        fs->logHbt = row.logHbt;
        fs->logBody = row.logBody;
        fs->logSendApMsg = row.logSendApMsg;
        EXPECT_EQ(row.expected, traffic(*fs, "<", "send", row.msg));
    }
}

TEST(FixTraffic, mask_hook_rewrites_the_logged_copy_only) {
    gltest::TempDir dir;
    Ctx fs;
    ASSERT_EQ(0, gl::FixInitClient("S", "T", dir.path().c_str(), 43, nullptr, fs.fs.get()));
    // The hook receives the copy that is about to be logged and counts its calls through ctx. It
    // then stars out the value of field 81002 in that copy.
    fs->trafficMask = [](const gl::fixs_t *, char *msg, int len, void *ctx) {
        ++*static_cast<int *>(ctx);
        std::string view(msg, static_cast<std::size_t>(len));
        // The literal is split because "\x0181002=" would be read as one long hex escape instead
        // of SOH followed by "81002=".
        std::size_t at = view.find("\x01"
                                   "81002=");
        // at + 7 skips the SOH and the six characters "81002=". The loop stops at the next SOH,
        // and it does not run at all when the field is missing.
        for (std::size_t i = at + 7; at != std::string::npos && msg[i] != '\x01'; ++i)
            msg[i] = '*';
    };
    int calls = 0;
    fs->trafficMaskCtx = &calls;

    std::string msg = soh(kApp);
    gl::fixLogTraffic(fs.fs.get(), ">", "recv", msg.data(), static_cast<int>(msg.size()));
    EXPECT_EQ(1, calls);
    // The caller's buffer is left untouched; only the logged copy carries the stars.
    EXPECT_EQ(soh(kApp), msg);
    std::string logged = bar(gltest::readFile(enginePath(*fs)));
    EXPECT_NE(std::string::npos, logged.find("> recv 8=FIX.4.3|9=80|35=UP01|"));
    EXPECT_NE(std::string::npos, logged.find("|81001=03|81002=****|10=123|"));

    // The raw variant also passes its copy through the hook, even for a 20-byte prefix that does
    // not contain field 81002.
    gl::fixLogTrafficRaw(fs.fs.get(), "<", "sent", msg.data(), 20);
    EXPECT_EQ(2, calls);
}
