// Record descriptions: the generic builder and parser, the common header, secret masking, and
// the layout profile's sections for every described record.
#include "controls/cp950.h"
#include "shell/inifile.h"
#include "shell/records.h"
#include "shell/texthelpers.h"

#include <QFile>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

TEST(RecordHeader, BuiltAndReadInOnePlace) {
    RecordHeader h{"0801", OriginIdOf("12"), "093015", "0000"};
    EXPECT_EQ(h.text(), "080100000012093015"
                        "0000");
    RecordHeader r = RecordHeader::parse("0202QAX 1025093015100"
                                         "0body");
    EXPECT_EQ(r.functionCode, "0202");
    EXPECT_EQ(r.originId, "QAX 1025");
    EXPECT_EQ(r.originMarker(), "QAX ");
    EXPECT_EQ(r.windowId(), "1025");
    EXPECT_EQ(r.time, "093015");
    EXPECT_EQ(r.status, "1000");
    // A short record gives the missing fields empty, never bytes past its end.
    RecordHeader s = RecordHeader::parse("05120000");
    EXPECT_EQ(s.functionCode, "0512");
    EXPECT_EQ(s.originId, "0000");
    EXPECT_EQ(s.time, "");
    EXPECT_EQ(s.status, "");
    EXPECT_EQ(StripSystemPrefix("030203"), "0203");
    EXPECT_EQ(StripSystemPrefix("0"), "");
}

TEST(RecordBuilder, PadsTextsAndNumbersToTheirWidths) {
    std::string login = RecordBuilder(records::LoginRequest)
                            .originId("QAX 1045")
                            .time("104512")
                            .status("4510")
                            .set("userId", "DEALER01X") // cut to 8
                            .set("password", "demo")
                            .set("brokerId", "1020")
                            .set("version", "410")
                            .str();
    EXPECT_EQ(login, "0201QAX 10451045124510DEALER01demo    102000410");
    EXPECT_EQ(login.size(), records::LoginRequest.length());

    // Unset fields are all fill; a double-byte name cut at the width never leaves half a
    // character.
    std::string name = cp950::lit("王小明五");
    std::string answer = RecordBuilder(records::LoginAnswer)
                             .time("000000")
                             .status("1000")
                             .set("userName", name + "X")           // 9 bytes + 1 fits 10
                             .set("brokerName", name + name + "AB") // 18 bytes into 16
                             .set("lastOrderNo", 7)
                             .str();
    RecordView v(records::LoginAnswer, answer);
    EXPECT_TRUE(v.complete());
    EXPECT_EQ(v.raw("userName"), name.substr(0, 8) + "X ");
    EXPECT_EQ(v.raw("brokerName"), name + name);
    EXPECT_EQ(v.raw("lastOrderNo"), "0007");
    EXPECT_EQ(v.raw("lastTradeNo"), "00000");
    EXPECT_EQ(v.raw("userType"), " ");
    EXPECT_EQ(answer.size(), 92u);

    std::string f21 =
        BuildRecord(records::FileRequest, {"0121", OriginIdOf("0007"), "120000", "    "},
                    {{"fileCode", "070"}, {"keyArea", "1020"}});
    EXPECT_EQ(f21.size(), 125u);
    EXPECT_EQ(f21.substr(0, 29), "01210000000712000"
                                 "0    0701020");
    EXPECT_THROW(RecordBuilder(records::Logout).set("nope", "x"), std::invalid_argument);
}

TEST(RecordView, ShortRecordsNeverReadPastTheirEnd) {
    std::string full = "0202QAX 10451045121000" + PadRightTo(cp950::lit("王小明"), 10) +
                       PadRightTo("BROKER", 16) + "2A" + "0012" + "00034" + "00000" + "00099" +
                       "00001" + "00002" + "20261212" + "   10";
    ASSERT_EQ(full.size(), records::LoginAnswer.length());
    RecordView v(records::LoginAnswer, full);
    EXPECT_EQ(v.text("userName"), cp950::lit("王小明"));
    EXPECT_EQ(v.text("brokerName"), "BROKER");
    EXPECT_EQ(v.number("lastTradeNo"), 34);
    EXPECT_EQ(v.text("businessDate"), "20261212");
    EXPECT_EQ(v.number("permission"), 10);
    EXPECT_EQ(v.header().status, "1000");

    RecordView cut(records::LoginAnswer, full.substr(0, 85)); // ends inside the business date
    EXPECT_FALSE(cut.complete());
    EXPECT_EQ(cut.raw("businessDate"), "202612");
    EXPECT_EQ(cut.raw("permission"), "");
    EXPECT_EQ(cut.number("permission", -1), -1);
}

TEST(RecordMasking, PasswordsNeverReachALog) {
    std::string login = "0201QAX 10451045124510DEALER01demo1234102000410";
    EXPECT_EQ(MaskSecretFields(login), "0201QAX 10451045124510DEALER01********102000410");
    // With the system prefix: the same as the log line "first 32, ********, 9 from 41".
    std::string prefixed = std::string(kSendPrefix) + login;
    std::string masked = MaskSecretFields(prefixed, true);
    EXPECT_EQ(masked, prefixed.substr(0, 32) + "********" + prefixed.substr(40, 9));
    // Cut inside the password: the whole mask, nothing of the password.
    EXPECT_EQ(MaskSecretFields(login.substr(0, 33)), login.substr(0, 30) + "********");
    // Records without secret fields are unchanged.
    EXPECT_EQ(MaskSecretFields("0203000000001045120000"), "0203000000001045120000");
}

TEST(RecordLayouts, KnownByFunctionCode) {
    ASSERT_NE(FindLayout("0202"), nullptr);
    EXPECT_EQ(FindLayout("0202")->messageName, "L02");
    EXPECT_EQ(FindLayout("9999"), nullptr);
    static const RecordLayout windowRecord{"0801", "P01", {{"stock", 6}}};
    RegisterLayout(windowRecord);
    RegisterLayout(windowRecord);
    EXPECT_EQ(FindLayout("0801"), &windowRecord);
    EXPECT_EQ(records::MarketTotals.offsetOf("currentIndex"), 30u);
    // Message names follow the terminal's family table: 01 F, 02 L, 05 C + the record number.
    const std::map<std::string, std::string> family{{"01", "F"}, {"02", "L"}, {"05", "C"}};
    for (const RecordLayout *l : AllLayouts()) {
        if (l == &windowRecord) continue;
        std::string fc(l->functionCode);
        ASSERT_TRUE(family.count(fc.substr(0, 2))) << fc;
        EXPECT_EQ(l->messageName, family.at(fc.substr(0, 2)) + fc.substr(2)) << fc;
    }
}

namespace {
std::vector<std::string> split(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ','))
        out.push_back(Trim(item));
    return out;
}
} // namespace

// The layout profile that the library converts records with must describe each record exactly
// as the terminal builds and reads it: prefix, header and body columns tiling the record, the
// body field numbers 8000000 + function code x 100 + column, and the secret columns.
TEST(RecordLayouts, ProfileCoversEveryDescribedRecord) {
    IniFile profile(CORVANE_PROFILE);
    ASSERT_EQ(profile.status(), IniFile::Status::Loaded);
    for (const RecordLayout *layout : AllLayouts()) {
        if (layout->functionCode == "0801") continue; // the test's own layout above
        std::string section(layout->messageName);
        SCOPED_TRACE(section);
        ASSERT_TRUE(profile.hasSection(section));
        std::vector<std::string> want{"81001", "81002", "81003", "81004", "81005"};
        std::vector<std::string> offsets{"0-1", "2-5", "6-13", "14-19", "20-23"};
        std::vector<std::string> secrets;
        int fc = std::stoi(std::string(layout->functionCode));
        std::size_t at = kSystemPrefixLength + kHeaderLength;
        for (std::size_t i = 0; i < layout->body.size(); ++i) {
            std::string id = std::to_string(8000000 + fc * 100 + static_cast<int>(i) + 1);
            want.push_back(id);
            auto w = static_cast<std::size_t>(layout->body[i].width);
            offsets.push_back(std::to_string(at) + "-" + std::to_string(at + w - 1));
            at += w;
            if (layout->body[i].secret) secrets.push_back(id);
        }
        EXPECT_EQ(split(profile.readString(section, "colName", "")), want);
        EXPECT_EQ(split(profile.readString(section, "cobOffset", "")), offsets);
        EXPECT_EQ(split(profile.readString(section, "secretCols", "")), secrets);
    }
}
