// FIX message codec: packing byte for byte, the limits, loading and reading fields, the
// wire-form check before sending.
#include "codes.h"
#include "fixmsg.h"
#include "fixproto.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using gltest::bar;
using gltest::soh;

namespace {

// Seconds value the fake clock starts at; every SendingTime(52) string expected below is this
// instant in YYYYMMDD-HH:MM:SS form.
constexpr std::int64_t k20261212_102030 = 1797070830; // 2026-12-12 10:20:30 UTC

// Session state that FixPackMsg reads. The defaults give 49=A, 56=B and 34=7, the values written
// into the expected wires below.
struct Ctx {
    gl::fixs_t fs;
    Ctx(const char *sender = "A", const char *target = "B", int seq = 7) {
        fs.marker = gl::kFixsMarker;
        // strncpy stops at kFixCompIdLen and adds no terminator when the source fills that length;
        // the 16-character case below expects such IDs to be packed whole.
        std::strncpy(fs.senderCompId, sender, gl::kFixCompIdLen);
        std::strncpy(fs.targetCompId, target, gl::kFixCompIdLen);
        fs.outSeqNum = seq;
    }
};

// A message object that is always freed.
struct Msg {
    gl::fixmsg_t m;
    // EXPECT is used so that a failed allocation is recorded without stopping construction; the
    // destructor still frees the object.
    Msg() { EXPECT_EQ(gl::FixAllocMsg(&m), 0); }
    ~Msg() { gl::FixFreeMsg(&m); }
    // Overloading unary & lets &msg pass the inner fixmsg_t* straight to the gl:: calls, so
    // pack(msg) and FixBdyAdd(&msg, ...) need no member access.
    gl::fixmsg_t *operator&() { return &m; }
    void type(const std::string &t) {
        // MsgType(35) goes through the header setter; a second call replaces the value rather than
        // adding an entry.
        ASSERT_EQ(gl::FixHdrSet(&m, 35, static_cast<int>(t.size()), t.data()), 0);
    }
    // Returns the codec's code unchanged: 0 when added, -1 when refused, as the limit cases below
    // show.
    int add(int tag, const std::string &v) {
        return gl::FixBdyAdd(&m, tag, static_cast<int>(v.size()), v.data());
    }
    // Returns 0 when stored, -1 on bad input, and 1 for the engine-owned tags that are dropped.
    int hdr(int tag, const std::string &v) {
        return gl::FixHdrSet(&m, tag, static_cast<int>(v.size()), v.data());
    }
};

// Packs into a 4096-byte buffer; returns the wire bytes or "rc=<n>".
std::string pack(Msg &msg, const Ctx &ctx = Ctx()) {
    // 4096 bytes exceeds the 2048-byte message limit, so an "rc=" result here comes from the
    // message, not from the buffer size.
    std::vector<char> out(4096);
    int n = gl::FixPackMsg(&ctx.fs, &msg, out.data(), static_cast<int>(out.size()));
    // Turns a failure into text so error results and wires compare with the same EXPECT_EQ; a
    // refused pack reads "rc=-1".
    if (n <= 0) return "rc=" + std::to_string(n);
    return std::string(out.data(), static_cast<std::size_t>(n));
}

// One result of FixMsgGet. binary is the flag the reader writes, 1 for the data tag of an
// announced pair. The defaulted == lets whole vectors be compared.
struct Field {
    int tag;
    std::string value;
    int binary;
    bool operator==(const Field &) const = default;
    friend void PrintTo(const Field &f, std::ostream *os) {
        *os << f.tag << "=" << bar(f.value) << (f.binary ? " (binary)" : "");
    }
};

// Loads wire and reads every field; the last element holds the final result as its tag
// (0 at the end, negative on error).
std::vector<Field> readAll(const std::string &wire, const char *binList, int bufSize = 2048) {
    Msg msg;
    std::vector<Field> fields;
    // A load error returns a single element whose tag is the load code, e.g. {-2, "parse", 0} for
    // an over-long message.
    int rc = gl::FixParseMsg(&msg, binList, static_cast<int>(wire.size()), wire.data());
    if (rc != 0) return {{rc, "parse", 0}};
    std::vector<char> buf(static_cast<std::size_t>(bufSize));
    for (;;) {
        // bin starts at -1, so a field whose flag is never written shows up as a mismatch instead
        // of passing as 0.
        int tag = 0, bin = -1;
        int n = gl::FixMsgGet(&msg, &tag, bufSize, buf.data(), &bin);
        // A return of 0 means no fields are left and a negative value is the read error. Either
        // one is stored as the tag of the last element, so fields.back().tag always holds the
        // final result.
        if (n <= 0) {
            fields.push_back({n, "end", 0});
            return fields;
        }
        fields.push_back({tag, std::string(buf.data(), static_cast<std::size_t>(n)), bin});
    }
}

} // namespace

TEST(FixPack, packs_header_body_and_checksum_byte_for_byte) {
    gltest::FakeClock clock(k20261212_102030);
    Msg msg;
    msg.type("UP01");
    ASSERT_EQ(msg.add(1, "X"), 0);
    std::string wire = pack(msg);
    // 9=48 counts the bytes from "35=" up to and including the SOH before 10=: 8+5+5+5+21+4 = 48.
    // 10= is the byte sum modulo 256, written as three digits.
    EXPECT_EQ(bar(wire), "8=FIX.4.3|9=48|35=UP01|49=A|56=B|34=7|52=20261212-10:20:30|1=X|10=037|");
    // The packer leaves the object alone: packing again gives the same bytes.
    EXPECT_EQ(pack(msg), wire);
    // The send-side check accepts the packer's own output.
    EXPECT_EQ(gl::fixCheckPackedMsg(wire.data(), static_cast<int>(wire.size())), 0);
}

TEST(FixPack, checksum_below_100_keeps_leading_zeros) {
    gltest::FakeClock clock(k20261212_102030);
    // 'X' gives checksum 37; shifting the one body byte by -30 gives 7.
    Msg msg;
    msg.type("UP01");
    // 'X' minus 30 is ':'. The byte sum falls by 30, so checksum 37 becomes 7, and it must be
    // printed as "007".
    ASSERT_EQ(msg.add(1, std::string(1, 'X' - 30)), 0);
    std::string wire = pack(msg);
    EXPECT_EQ(wire.substr(wire.size() - 7), soh("10=007|"));
    EXPECT_EQ(gl::fixCheckSum("\x03\x04", 2), 7u);
    // Bytes are added as unsigned values: 0xff+0xff = 510, and 510 mod 256 = 254, not a negative
    // sum.
    EXPECT_EQ(gl::fixCheckSum("\xff\xff", 2), 254u);
}

TEST(FixPack, sending_time_and_seqnum_come_from_clock_and_engine) {
    gltest::FakeClock clock(k20261212_102030);
    Msg msg;
    msg.type("A");
    msg.add(1, "X");
    // 34 comes from the session's outSeqNum and 52 from the clock, not from the message object.
    EXPECT_NE(pack(msg, Ctx("S", "T", 123)).find(soh("|34=123|52=20261212-10:20:30|")),
              std::string::npos);
    // One day plus one second moves both the date and the seconds field.
    clock.advance(86400 + 1);
    EXPECT_NE(pack(msg).find(soh("|52=20261213-10:20:31|")), std::string::npos);
    // 16-character CompIDs are used whole.
    EXPECT_NE(pack(msg, Ctx("SSSSSSSSSSSSSSSS", "TTTTTTTTTTTTTTTT"))
                  .find(soh("|49=SSSSSSSSSSSSSSSS|56=TTTTTTTTTTTTTTTT|")),
              std::string::npos);
}

TEST(FixPack, engine_owned_header_tags_are_ignored_by_FixHdrSet) {
    gltest::FakeClock clock(k20261212_102030);
    Msg msg;
    msg.type("UP01");
    for (int tag : {8, 9, 34, 49, 52, 56})
        EXPECT_EQ(msg.hdr(tag, "99"), 1) << tag;
    msg.add(1, "X");
    // The wire matches the first test exactly, so none of the "99" values reached it.
    EXPECT_EQ(bar(pack(msg)),
              "8=FIX.4.3|9=48|35=UP01|49=A|56=B|34=7|52=20261212-10:20:30|1=X|10=037|");
}

TEST(FixPack, msgtype_is_cut_to_16_bytes_and_a_later_set_replaces_it) {
    gltest::FakeClock clock(k20261212_102030);
    Msg msg;
    msg.type("UP01");
    // A 17-character type is cut to its first 16 bytes, and it replaces the earlier "UP01".
    msg.type("ABCDEFGHIJKLMNOPQ");
    msg.add(1, "X");
    EXPECT_NE(pack(msg).find(soh("|35=ABCDEFGHIJKLMNOP|49=")), std::string::npos);
}

TEST(FixPack, optional_header_fields_go_by_bucket_then_newest_first) {
    gltest::FakeClock clock(k20261212_102030);
    Msg msg;
    msg.type("U1");
    ASSERT_EQ(msg.hdr(128, "a"), 0); // bucket 1
    ASSERT_EQ(msg.hdr(200, "b"), 0); // bucket 73
    ASSERT_EQ(msg.hdr(1, "c"), 0);   // bucket 1, newer than 128
    ASSERT_EQ(msg.hdr(73, "d"), 0);  // bucket 73, newer than 200
    // Setting tag 1 again adds another entry instead of replacing the first one, so both values
    // appear in the wire.
    ASSERT_EQ(msg.hdr(1, "e"), 0);   // a second entry, nothing replaced
    msg.add(9001, "v");
    // Bucket 1 is written before bucket 73. Within a bucket, the newest entry comes first: 1=e,
    // 1=c, 128=a, then 73=d, 200=b. All of them follow 52 and come before the body.
    EXPECT_NE(pack(msg).find(soh("|52=20261212-10:20:30|1=e|1=c|128=a|73=d|200=b|9001=v|10=")),
              std::string::npos);
}

TEST(FixPack, text_field_replaces_framing_bytes_in_the_body_only) {
    gltest::FakeClock clock(k20261212_102030);
    Msg msg;
    msg.type("U1");
    // a SOH b LF c NUL d
    const std::string value = soh("a|b\nc") + std::string(1, '\0') + "d";
    ASSERT_EQ(msg.add(58, value), 0);
    // Tag 59 keeps its raw SOH, so "59=a|b|" puts the 'b' on the wire as a stray segment. Only
    // Text(58) is rewritten.
    ASSERT_EQ(msg.add(59, value.substr(0, 3)), 0); // other tags are copied as they are
    // In tag 58, SOH, LF and NUL become 0x02, 0x03 and 0x04.
    EXPECT_NE(pack(msg).find(soh("|58=a\x02"
                                 "b\x03"
                                 "c\x04"
                                 "d|59=a|b|")),
              std::string::npos);
    // The caller's string still holds SOH after packing, so the replacement did not write into it.
    EXPECT_EQ(value[1], '\x01');
}

TEST(FixPack, body_holds_exactly_2048_bytes) {
    gltest::LogCapture log;
    Msg msg;
    msg.type("U1");
    // "1=" + value + SOH: 2048 bytes in all.
    ASSERT_EQ(msg.add(1, std::string(2045, 'v')), 0);
    // bodyLen counts the whole "tag=value" plus its SOH: 2 + 2045 + 1 = 2048.
    EXPECT_EQ(msg.m.bodyLen, 2048);
    // "1=w" plus SOH would add 4 bytes, so the add is refused and bodyLen keeps its value.
    EXPECT_EQ(msg.add(1, "w"), -1);
    EXPECT_EQ(msg.m.bodyLen, 2048);
    EXPECT_TRUE(log.contains("msg body len exceeds the max len(2048)"));

    Msg over;
    over.type("U1");
    // The three-character prefix "12=" makes 3 + 2045 + 1 = 2049. A refused first add leaves
    // bodyLen at 0, so nothing partial is kept.
    EXPECT_EQ(over.add(12, std::string(2045, 'v')), -1); // 2049 bytes
    EXPECT_EQ(over.m.bodyLen, 0);
}

TEST(FixPack, refuses_bad_values_and_objects) {
    gltest::LogCapture log;
    Msg msg;
    // A zero length is refused even when the data pointer is valid; a negative tag is refused as
    // well.
    EXPECT_EQ(gl::FixBdyAdd(&msg, 1, 0, "x"), -1);
    EXPECT_TRUE(log.contains("FixBdyAdd, wrong dataLen(0) argument"));
    EXPECT_EQ(gl::FixBdyAdd(&msg, -5, 1, "x"), -1);
    EXPECT_EQ(gl::FixHdrSet(&msg, 35, 0, "x"), -1);
    EXPECT_TRUE(log.contains("fixHeaderSet, wrong dataLen(0) argument"));
    EXPECT_EQ(gl::FixHdrSet(&msg, 100, -1, "x"), -1);
    EXPECT_TRUE(log.contains("fixHeaderSet, wrong dataLen(-1)"));
    EXPECT_EQ(gl::FixHdrSet(nullptr, 35, 1, "x"), -1);
    EXPECT_TRUE(log.contains("fixHeaderSet, first argument should not be NULL"));

    gl::fixmsg_t freed;
    ASSERT_EQ(gl::FixAllocMsg(&freed), 0);
    ASSERT_EQ(gl::FixHdrSet(&freed, 100, 1, "x"), 0);
    gl::FixFreeMsg(&freed);
    // After a free, the object's marker no longer matches, so both setters refuse it instead of
    // using the released storage.
    EXPECT_EQ(gl::FixHdrSet(&freed, 35, 1, "x"), -1);
    EXPECT_TRUE(
        log.contains("fixHeaderSet, invalid fixmsg_t data. may be function sequence error."));
    EXPECT_EQ(gl::FixBdyAdd(&freed, 1, 1, "x"), -1);
    gl::FixFreeMsg(&freed); // twice is harmless
}

TEST(FixPack, failures_name_the_reason_in_log_and_stdout) {
    gltest::FakeClock clock(k20261212_102030);
    struct Case {
        const char *name;
        std::string type;
        std::vector<std::pair<int, std::string>> hdr;
        // When bodyBytes is 0, no body field is added, which produces the "empty body" case.
        int bodyBytes; // value length of one body field 1, 0 for none
        const char *sender;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no msgtype",
         "",
         {},
         1,
         "A",
         "You have to call FixHdrSet() to set MsgType(35), before FixSend"},
        {"no sender",
         "U1",
         {},
         1,
         "",
         "fixs_t might have not been intiated. senderID() targetID(B)"},
        {"empty body", "U1", {}, 0, "A", "FixPackMsg, wrong fm->msgBdyLen(0)"},
        // Header 42 bytes + body "1=" + 2004 + SOH = 2049.
        {"header plus body",
         "U1",
         {},
         2004,
         "A",
         "FixPackMsg, msg too long. hdrLen2 + msgBdyLen = (2049) exceeds 2048"},
        {"optional header overflow",
         "U1",
         {{100, std::string(2010, 'h')}},
         1,
         "A",
         "fmPackHeader, hsPtab, error during dumping optional header fields, rc(1)"},
        {"93 too long",
         "U1",
         {{93, "12345678901"}, {89, "x"}},
         1,
         "A",
         "invalid SignatureLength(93) value[12345678901]"},
        {"93 not a number",
         "U1",
         {{93, "1x"}, {89, "x"}},
         1,
         "A",
         "invalid SignatureLength(93) value[1x]"},
        {"93 without 89",
         "U1",
         {{93, "3"}},
         1,
         "A",
         "has SignatureLength(93) without Signature(89)"},
        {"89 size differs",
         "U1",
         {{93, "3"}, {89, "ab"}},
         1,
         "A",
         "SignatureLength(93)=3, but Signature(89) is 2 in size"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gltest::LogCapture log;
        Msg msg;
        if (!c.type.empty()) msg.type(c.type);
        for (const auto &[tag, v] : c.hdr)
            ASSERT_EQ(msg.hdr(tag, v), 0);
        if (c.bodyBytes > 0) {
            ASSERT_EQ(msg.add(1, std::string(static_cast<std::size_t>(c.bodyBytes), 'v')), 0);
        }
        testing::internal::CaptureStdout();
        // Ctx(c.sender) keeps target "B" and seq 7, so an empty sender is the only difference in
        // the "no sender" case.
        EXPECT_EQ(pack(msg, Ctx(c.sender)), "rc=-1");
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(log.contains(c.text)) << (log.lines().empty() ? "" : log.lines().back());
        // Each reason must appear both in the captured log and on stdout with the "[ERR] " prefix.
        EXPECT_NE(out.find("[ERR] " + c.text), std::string::npos) << out;
    }
}

TEST(FixPack, never_writes_past_the_given_size) {
    gltest::FakeClock clock(k20261212_102030);
    Msg msg;
    msg.type("UP01");
    msg.add(1, "X");
    // A 100-byte Text field makes the message long enough that many cut points fall inside the
    // body.
    msg.add(58, std::string(100, 't'));
    const std::string full = pack(msg);
    const int fullLen = static_cast<int>(full.size());
    // stdout is captured so that the error lines from the too-small sizes stay out of the run
    // output.
    testing::internal::CaptureStdout();
    const Ctx ctx;
    for (int size = fullLen + 2; size >= 0; --size) {
        // One extra '#' byte sits at index size as a guard. It must survive every call, including
        // the failed ones, which shows that nothing is written past size.
        std::vector<char> out(static_cast<std::size_t>(size) + 1, '#');
        int n = gl::FixPackMsg(&ctx.fs, &msg, out.data(), size);
        // Any size of at least fullLen gives the full message; every smaller size, down to 0,
        // gives -1.
        if (size >= fullLen) {
            ASSERT_EQ(n, fullLen) << size;
            EXPECT_EQ(std::string(out.data(), static_cast<std::size_t>(n)), full);
        } else {
            ASSERT_EQ(n, -1) << size;
        }
        ASSERT_EQ(out[static_cast<std::size_t>(size)], '#') << size;
    }
    testing::internal::GetCapturedStdout();
}

TEST(FixRead, returns_every_field_in_wire_order) {
    gltest::FakeClock clock(k20261212_102030);
    Msg msg;
    msg.type("UP01");
    msg.add(9001, "03");
    msg.add(9002, "0801");
    // A null pair list is accepted, and no field is treated as binary.
    const auto fields = readAll(pack(msg), nullptr);
    const std::vector<Field> want = {
        {8, "FIX.4.3", 0},
        {9, "62", 0},
        {35, "UP01", 0},
        {49, "A", 0},
        {56, "B", 0},
        {34, "7", 0},
        {52, "20261212-10:20:30", 0},
        {9001, "03", 0},
        {9002, "0801", 0},
        {10, "151", 0},
        {0, "end", 0},
    };
    EXPECT_EQ(fields, want);
}

TEST(FixRead, binary_pair_carries_soh_inside_its_value) {
    const std::string wire = soh("95=3|96=a|b|");
    // 95=3 makes the reader take exactly 3 bytes for tag 96, "a", SOH, "b", and flag them binary.
    // The SOH inside the value is not taken as a field end.
    EXPECT_EQ(readAll(wire, "(95,96)"),
              (std::vector<Field>{{95, "3", 0}, {96, soh("a|b"), 1}, {0, "end", 0}}));
    // Several pairs; only the announced data tag is binary.
    EXPECT_EQ(readAll(soh("93=2|89=|||90=1|91=x|96=q|"), "(95,96)(93,89)(90,91)"),
              (std::vector<Field>{{93, "2", 0},
                                  {89, soh("||"), 1},
                                  {90, "1", 0},
                                  {91, "x", 1},
                                  {96, "q", 0},
                                  {0, "end", 0}}));
    // A zero or negative length announces nothing.
    EXPECT_EQ(readAll(soh("95=0|96=a|"), "(95,96)"),
              (std::vector<Field>{{95, "0", 0}, {96, "a", 0}, {0, "end", 0}}));
}

TEST(FixRead, without_pair_list_binary_bytes_break_the_read) {
    gltest::LogCapture log;
    testing::internal::CaptureStdout();
    // Without the pair list, 96 ends at its first SOH. Offset 10 is the stray 'b', where a tag
    // must start, so reading stops with -4.
    EXPECT_EQ(readAll(soh("95=3|96=a|b|"), ""),
              (std::vector<Field>{{95, "3", 0}, {96, "a", 0}, {-4, "end", 0}}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(log.contains("lack tag near msg offset(10)"));
    EXPECT_NE(out.find("[ERR] lack tag near msg offset(10)"), std::string::npos);
}

TEST(FixRead, malformed_fields_give_their_codes) {
    struct Case {
        const char *name;
        std::string wire;
        const char *list;
        int bufSize;
        int rc;         // result after the fields that read well
        int readBefore; // fields read before the failure
        const char *text;
    };
    const std::vector<Case> cases = {
        {"ends inside tag", "35", "", 2048, -2, 0, nullptr},
        {"ends after tag", soh("1=a|35"), "", 2048, -2, 1, nullptr},
        {"ends inside value", "35=AB", "", 2048, -2, 0, nullptr},
        {"no equals", soh("35:A|"), "", 2048, -3, 0,
         "no '=' at correct position, near msg offset(2)"},
        {"eleven digit tag", soh("12345678901=A|"), "", 2048, -3, 0, nullptr},
        {"no tag", soh("=A|"), "", 2048, -4, 0, "lack tag near msg offset(0)"},
        {"value fills buffer", soh("1=abcd|"), "", 4, -5, 0, "bufSz is too small"},
        {"value fits buffer", soh("1=abc|"), "", 4, 0, 1, nullptr},
        {"binary larger than buffer", soh("95=5|96=abcde|"), "(95,96)", 4, -5, 1,
         "bufSz(4) is smaller than previously specified binary data length(5)"},
        {"binary longer than announced", soh("95=2|96=abc|"), "(95,96)", 2048, -5, 1,
         "binary data is longer than previously specified data length(2)"},
        {"binary runs past end", soh("95=5|96=ab|"), "(95,96)", 2048, -2, 1, nullptr},
        {"length not a number", soh("95=3x|96=abc|"), "(95,96)", 2048, -6, 0,
         "invalid data[3x] near msg offset(3)"},
        {"empty value", soh("1=a|58=|"), "", 2048, -8, 1, "tag(58) with no value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gltest::LogCapture log;
        testing::internal::CaptureStdout();
        const auto fields = readAll(c.wire, c.list, c.bufSize);
        testing::internal::GetCapturedStdout();
        // The size is readBefore plus one, because the result element is always appended.
        ASSERT_EQ(static_cast<int>(fields.size()), c.readBefore + 1);
        EXPECT_EQ(fields.back().tag, c.rc);
        if (c.text) {
            EXPECT_TRUE(log.contains(c.text)) << (log.lines().empty() ? "" : log.lines().back());
        }
    }
}

TEST(FixRead, load_checks_length_and_pair_list) {
    struct Case {
        const char *list;
        int len;
        int rc;
        const char *text;
    };
    // The list is 7 + 1016 = 1023 characters, the largest length allowed. Its trailing spaces
    // still fail the format check at offset 7.
    const std::string list1023 = "(95,96)" + std::string(1016, ' ');
    const std::string list1024 = list1023 + " ";
    const std::vector<Case> cases = {
        {nullptr, 5, 0, nullptr},
        {"(95,96)(1234567890,1)", 5, 0, nullptr},
        {"", 0, -1, nullptr},
        {"", 2049, -2, "msg too long. msgLen(2049) > 2048"},
        {list1024.c_str(), 5, -3, "binFldList too long. msgLen(1024) > 1023"},
        {list1023.c_str(), 5, -4, "binFldList format error at offset(7)"},
        {"(95,96)x", 5, -4, "binFldList format error at offset(7)"},
        {"(,96)", 5, -5, nullptr},
        {"(95;96)", 5, -6, nullptr},
        {"(12345678901,96)", 5, -6, nullptr},
        {"(95,)", 5, -7, nullptr},
        {"(95,96", 5, -8, nullptr},
    };
    // 2049 bytes, so every length passed here stays inside the buffer.
    const std::string wire(2049, 'x');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list ? c.list : "null");
        gltest::LogCapture log;
        Msg msg;
        testing::internal::CaptureStdout();
        EXPECT_EQ(gl::FixParseMsg(&msg, c.list, c.len, wire.data()), c.rc);
        testing::internal::GetCapturedStdout();
        if (c.text) {
            EXPECT_TRUE(log.contains(c.text)) << (log.lines().empty() ? "" : log.lines().back());
        }
    }
}

TEST(FixRead, msgtype_is_found_after_an_soh) {
    char out[32];
    EXPECT_STREQ(gl::getFixMsgTypeFromFixMsg(soh("8=FIX.4.3|9=5|35=UF01|49=A|").c_str(), out, 32),
                 "UF01");
    // With size 5, at most 4 characters are copied and a terminator follows.
    EXPECT_STREQ(gl::getFixMsgTypeFromFixMsg(soh("8=FIX.4.3|35=ABCDEFGH|").c_str(), out, 5),
                 "ABCD");
    EXPECT_STREQ(gl::getFixMsgTypeFromFixMsg(soh("8=FIX.4.3|35=UT01").c_str(), out, 32), "UT01");
    // "35=" is only matched after an SOH, so it is not found at the start of the string, and
    // "135=" does not match either.
    EXPECT_EQ(gl::getFixMsgTypeFromFixMsg("35=UF01", out, 32), nullptr);
    EXPECT_EQ(gl::getFixMsgTypeFromFixMsg(soh("8=FIX.4.3|135=X|").c_str(), out, 32), nullptr);
}

TEST(FixSendCheck, refuses_damaged_packed_messages) {
    const std::string good =
        soh("8=FIX.4.3|9=48|35=UP01|49=A|56=B|34=7|52=20261212-10:20:30|1=X|10=037|");
    ASSERT_EQ(gl::fixCheckPackedMsg(good.data(), static_cast<int>(good.size())), 0);
    struct Case {
        const char *name;
        std::string msg;
        const char *text;
    };
    std::string badSum = good;
    // good.size()-2 is the last checksum digit, so "037" becomes "038".
    badSum[good.size() - 2] = '8';
    const std::vector<Case> cases = {
        {"begin", "8=FIY" + good.substr(5), "FixSend, invalid BeginString(8) field"},
        {"short", "8=F", "FixSend, invalid BeginString(8) field"},
        {"second field", soh("8=FIX.4.3|35=U|"),
         "FixSend, invalid msg data between BeginString(8) and BodyLength(9)"},
        {"no soh", "8=FIX.4.3", "lack BodyLength(9)"},
        {"unterminated 9", soh("8=FIX.4.3|9=48"), "lack BodyLength(9)"},
        {"body length",
         soh("8=FIX.4.3|9=47|35=UP01|49=A|56=B|34=7|52=20261212-10:20:30|1=X|10=037|"),
         "FixSend, BodyLength=47 not match the actual msg length=48"},
        {"truncated", soh("8=FIX.4.3|9=48|35"),
         "FixSend, BodyLength=48 not match the actual msg length=-5"},
        {"checksum", badSum, "FixSend, invalid checksum"},
        {"no checksum field", good.substr(0, good.size() - 7) + soh("11=037|"),
         "FixSend, invalid checksum"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gltest::LogCapture log;
        // Every damaged form returns the same code; only the log text tells them apart.
        EXPECT_EQ(gl::fixCheckPackedMsg(c.msg.data(), static_cast<int>(c.msg.size())),
                  gl::kFixErrBadPackedMsg);
        EXPECT_TRUE(log.contains(c.text)) << (log.lines().empty() ? "" : log.lines().back());
    }
}
