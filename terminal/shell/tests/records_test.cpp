// Record descriptions: the generic builder and parser, the common header, secret masking, the
// field forms with decimals and signs, and misspelt field names.
#include "channel/tfixmsg.h"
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
                             .set("lastOrderNo", "00Az") // an odometer text, not a number
                             .set("lastTradeNo", 7)
                             .str();
    RecordView v(records::LoginAnswer, answer);
    EXPECT_TRUE(v.complete());
    EXPECT_EQ(v.raw("userName"), name.substr(0, 8) + "X ");
    EXPECT_EQ(v.raw("brokerName"), name + name);
    EXPECT_EQ(v.raw("lastOrderNo"), "00Az");
    EXPECT_EQ(v.raw("lastTradeNo"), "00007");
    EXPECT_EQ(v.raw("lastDeclarationNo"), "00000");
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
    static const RecordLayout windowRecord{"0898", "P98", {{"stock", 6}}};
    RegisterLayout(windowRecord);
    RegisterLayout(windowRecord);
    EXPECT_EQ(FindLayout("0898"), &windowRecord);
    EXPECT_EQ(records::MarketTotals.offsetOf("currentIndex"), 30u);
    // Message names follow the terminal's family table: family letters + the record number.
    for (const RecordLayout *l : AllLayouts()) {
        if (l == &windowRecord) continue;
        std::string prefixed = "03" + std::string(l->functionCode) + std::string(16, '0');
        EXPECT_EQ(l->messageName, TFIXMSG::MessageName(prefixed, TFIXMSG::TerminalMsgName()))
            << l->functionCode;
    }
}

// Prices "0000.00", signed volumes and implied decimals: read and written as scaled integers.
TEST(FieldForms, ReadAndWriteScaledValues) {
    const FieldSpec price = PriceField("price");            // "0000.00"
    const FieldSpec index = PriceField("index", 8);         // "00000.00"
    const FieldSpec volume = SignedVolumeField("volume");   // "+00002000"
    const FieldSpec amount = ImpliedField("amount", 16, 4); // 12 + 4 implied
    const FieldSpec unit = ImpliedField("unitPrice", 9, 4);
    const FieldSpec count = {"count", 5, FieldSpec::Kind::Number};
    struct Case {
        const FieldSpec *f;
        long long value;
        const char *bytes; // nullptr: does not fit
    };
    const Case writes[] = {
        {&price, 1250, "0012.50"},
        {&price, 0, "0000.00"},
        {&price, 999999, "9999.99"},
        {&price, 1000000, nullptr}, // too wide
        {&price, -1, nullptr},
        {&index, 1234567, "12345.67"},
        {&volume, 2000, "+00002000"},
        {&volume, -2000, "-00002000"},
        {&volume, 0, "+00000000"},
        {&volume, 100000000, nullptr},
        {&amount, 12345000, "0000000012345000"},
        {&unit, 1000000000, nullptr},
        {&unit, -5, nullptr},
        {&count, 42, "00042"},
        {&count, 123456, nullptr},
    };
    for (const Case &c : writes) {
        SCOPED_TRACE(std::string(c.f->name) + " " + std::to_string(c.value));
        std::optional<std::string> got = EncodeScaled(*c.f, c.value);
        if (!c.bytes) {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.bytes);
        EXPECT_EQ(DecodeScaled(*c.f, *got), c.value); // and back
    }
    // Reading: blank and malformed bytes are no value, never zero.
    EXPECT_EQ(DecodeScaled(price, "       "), std::nullopt);
    EXPECT_EQ(DecodeScaled(price, "12a4.00"), std::nullopt);
    EXPECT_EQ(DecodeScaled(price, "-012.50"), std::nullopt);
    EXPECT_EQ(DecodeScaled(price, "12.5   "), 1250);
    EXPECT_EQ(DecodeScaled(volume, "00002000"), std::nullopt); // no sign
    EXPECT_EQ(DecodeScaled(unit, "000012345"), 12345);
    EXPECT_EQ(DecodeScaled(amount, ""), std::nullopt);
    // Typed texts round half away from zero to the field's decimals.
    EXPECT_EQ(ScaleDecimal("12.345", 2), 1235);
    EXPECT_EQ(ScaleDecimal("12.344", 2), 1234);
    EXPECT_EQ(ScaleDecimal("-0.005", 2), -1);
    EXPECT_EQ(ScaleDecimal(" 7 ", 4), 70000);
    EXPECT_EQ(ScaleDecimal(".5", 1), 5);
    EXPECT_EQ(ScaleDecimal("1e3", 2), std::nullopt);
    EXPECT_EQ(ScaleDecimal("", 2), std::nullopt);
    EXPECT_EQ(ScaleDecimal("99999999999999999999", 2), std::nullopt);
    EXPECT_EQ(FormatScaled(1250, 2), "12.50");
    EXPECT_EQ(FormatScaled(-5, 4), "-0.0005");
    EXPECT_EQ(FormatScaled(7, 0), "7");
}

// The same table reads and writes records and file lines; a value that does not fit leaves the
// text unchanged.
TEST(FieldForms, TablesOfRecordsAndLines) {
    static const RecordLayout quote{
        "0801", "P01", {{"stock", 6}, PriceField("price"), SignedVolumeField("volume")}};
    RecordBuilder b(quote);
    b.time("093000").set("stock", "1234");
    EXPECT_TRUE(b.setScaled("price", 1250));
    EXPECT_TRUE(b.setScaled("volume", -3000));
    EXPECT_FALSE(b.setScaled("price", 1000000));
    std::string rec = b.str();
    EXPECT_EQ(rec.substr(22), "1234  0012.50-00003000");
    RecordView v(quote, rec);
    EXPECT_EQ(v.scaled("price"), 1250);
    EXPECT_EQ(v.scaled("volume"), -3000);
    EXPECT_EQ(RecordView(quote, rec.substr(0, 30)).scaled("price"), std::nullopt); // cut short

    const LineLayout line =
        LineLayout::Line("sample", 20, {{"code", 4}, ImpliedField("price", 9, 4)});
    std::string l;
    EXPECT_TRUE(line.setScaled(l, "price", 123450));
    EXPECT_EQ(l, "    000123450       ");
    EXPECT_FALSE(line.setScaled(l, "price", -1));
    EXPECT_EQ(l, "    000123450       ");
    EXPECT_EQ(line.scaled(l, "price"), 123450);
    EXPECT_EQ(line.offsetOf("price"), 4u);
}

// A misspelt field name is refused everywhere, never read as another field; names held in
// FieldRef are reported at start-up.
TEST(FieldForms, MisspeltNamesAreRefused) {
    const LineLayout line = LineLayout::Line("sample", 10, {{"code", 4}, {"name", 6}});
    std::string l = "ABCDname  ";
    EXPECT_THROW(line.raw(l, "nmae"), std::invalid_argument);
    EXPECT_THROW(line.set(l, "nmae", "x"), std::invalid_argument);
    EXPECT_THROW(RecordView(records::LoginAnswer, "").text("usrName"), std::invalid_argument);
    EXPECT_THROW(RecordBuilder(records::LoginRequest).setScaled("versoin", 1),
                 std::invalid_argument);

    // Every table and name of the terminal is sound...
    EXPECT_EQ(CheckFieldTables(), std::vector<std::string>{});
    // ...and a misspelt FieldRef or a table with a doubled name is reported.
    static const FieldRef typo(records::TraderListLine, "userID");
    static const RecordLayout doubled{"0899", "P99", {{"stock", 6}, {"stock", 6}}};
    RegisterLayout(doubled);
    const std::vector<std::string> faults = CheckFieldTables();
    EXPECT_NE(std::find(faults.begin(), faults.end(), "traderList has no field userID"),
              faults.end());
    EXPECT_NE(std::find(faults.begin(), faults.end(), "0899 field stock named twice"),
              faults.end());
}
