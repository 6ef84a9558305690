// Units of the simulator that need no socket: the framer, password hashing, the catalogue's
// refusals and the record conversion against the library's own converter.

#include "catalog.h"
#include "cobconv.h"
#include "conv.h"
#include "filesvc.h"
#include "fixproto.h"
#include "forces.h"
#include "frame.h"
#include "gstestutil.h"
#include "layouts.h"
#include "prof.h"
#include "pwhash.h"
#include "text.h"
#include "users.h"

#include <gtest/gtest.h>
#include <set>

using namespace gs;
using gstest::packFix;

namespace {

const std::string kMsg = packFix("UL01", "TERM01", "mirelMsgSvr", 3, {{81001, "03"}});

} // namespace

// Each case feeds one byte string to frameNext once and checks only the kind and size it reports.
// Where the string holds two messages, only the first frame is cut; a Garbage size is the number
// of leading bytes to drop.
TEST(Frame, cuts_messages_and_skips_garbage) {
    struct Case {
        const char *name;
        std::string bytes;
        FrameKind kind;
        std::size_t size;
    };
    // bad35 keeps kMsg's length, but its body starts with 36= instead of 35=. With kMsg appended
    // after it, the Garbage size must cover exactly bad35, so the good message behind it is left
    // intact.
    std::string bad35 = kMsg;
    bad35.replace(bad35.find("35="), 3, "36=");
    // Worked sizes: "xyz" gives 3 bytes to drop. In "abcdef8=F" only the six noise bytes go, and
    // 8=F stays because it could begin a BeginString. The BodyLength 0 message is 10+4+7 = 21
    // bytes and is dropped whole.
    std::vector<Case> cases = {
        {"whole message", kMsg, FrameKind::Complete, kMsg.size()},
        {"two messages take the first", kMsg + kMsg, FrameKind::Complete, kMsg.size()},
        {"partial message waits", kMsg.substr(0, kMsg.size() - 1), FrameKind::NeedMore, 0},
        {"split inside BeginString waits", "8=FI", FrameKind::NeedMore, 0},
        {"noise before a message is dropped up to it", "xyz" + kMsg, FrameKind::Garbage, 3},
        {"noise without a message keeps a possible start", "abcdef8=F", FrameKind::Garbage, 6},
        {"body not starting with 35= is garbage", bad35 + kMsg, FrameKind::Garbage, bad35.size()},
        {"BodyLength 0 is garbage",
         std::string("8=FIX.4.3\x01"
                     "9=0\x01"
                     "10=000\x01"),
         FrameKind::Garbage, 21},
    };
    for (const auto &c : cases) {
        // A fresh frameNext call per case, so no state from an earlier case can affect the next
        // one.
        Frame f = frameNext(c.bytes);
        EXPECT_EQ(f.kind, c.kind) << c.name;
        EXPECT_EQ(f.size, c.size) << c.name;
    }
}

TEST(Frame, refuses_a_message_longer_than_the_library_reads) {
    // huge carries a 1900-byte field and must still frame as Complete. The ASSERT only checks that
    // packFix produced something at that size.
    std::string huge = packFix("UL01", "T", "mirelMsgSvr", 1, {{58, std::string(1900, 'x')}});
    ASSERT_FALSE(huge.empty());
    // longer declares a 2100-byte body and supplies more bytes than that, so NeedMore is not an
    // acceptable answer and the framer has to give Garbage.
    std::string longer = "8=FIX.4.3\x01"
                         "9=2100\x01"
                         "35=U" +
                         std::string(2200, 'x');
    EXPECT_EQ(frameNext(longer).kind, FrameKind::Garbage);
    EXPECT_EQ(frameNext(huge).kind, FrameKind::Complete);
}

TEST(PwHash, matches_published_vectors) {
    // The digest is a 32-byte array, so it is viewed as chars for toHex. pbkdf2Sha256 below is
    // passed straight to toHex with a requested length of 32.
    EXPECT_EQ(toHex(std::string_view(reinterpret_cast<const char *>(sha256("abc").data()), 32)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231, test case 2.
    Sha256Digest h = hmacSha256("Jefe", "what do ya want for nothing?");
    EXPECT_EQ(toHex(std::string_view(reinterpret_cast<const char *>(h.data()), 32)),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // PBKDF2-HMAC-SHA256, "password" / "salt", 2 iterations.
    EXPECT_EQ(toHex(pbkdf2Sha256("password", "salt", 2, 32)),
              "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
}

TEST(PwHash, verifies_only_the_right_password_and_wellformed_hashes) {
    // The salt and the 10 iterations are fixed here, so the stored string is reproducible. The
    // refused inputs show that pwVerify rejects a non-pbkdf2 scheme, a non-numeric iteration field
    // and a non-hex salt between the $ separators, rather than falling back to a plain compare.
    std::string stored = pwHash("demo1234", "0123456789abcdef", 10);
    EXPECT_TRUE(pwVerify("demo1234", stored));
    EXPECT_FALSE(pwVerify("demo1235", stored));
    EXPECT_FALSE(pwVerify("demo1234", "plain:demo1234"));
    EXPECT_FALSE(pwVerify("demo1234", "pbkdf2-sha256$x$00$00"));
    EXPECT_FALSE(pwVerify("demo1234", "pbkdf2-sha256$10$zz$00"));
}

TEST(Users, demo_users_verify_with_the_hashes_made_by_the_generator) {
    Users users;
    std::string errors;
    // load reports problems through errors and can still return true, so the test checks both the
    // return value and that errors stays empty.
    ASSERT_TRUE(users.load(gstest::demoDataDir(), &errors)) << errors;
    EXPECT_TRUE(errors.empty()) << errors;
    const User *u = users.find("1020", "DEALER01");
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(pwVerify("demo1234", u->pwHash));
    EXPECT_FALSE(pwVerify("demo1235", u->pwHash));
    EXPECT_EQ(u->permission, 10);
    // find's result is dereferenced unchecked, so NEWUSER under 9200 and LOCKED01 under 1160 must
    // exist in the demo data or the test crashes.
    EXPECT_TRUE(users.find("9200", "NEWUSER")->firstLogin);
    EXPECT_TRUE(users.find("1160", "LOCKED01")->disabled);
}

TEST(Catalog, serves_only_its_own_names) {
    gstest::TempDir dir;
    gstest::writeFile(dir.path() + "/catalog.txt", "017 stocks\n"
                                                   "999 -\n"
                                                   "050 missing.dat\n"
                                                   "001 ../etc/passwd\n"
                                                   "002 /etc/passwd\n"
                                                   "003 .hidden\n"
                                                   "../ x\n");
    gstest::writeFile(dir.path() + "/stocks", "6401");
    Catalog cat;
    std::string errors, out;
    ASSERT_TRUE(cat.load(dir.path(), &errors));
    EXPECT_NE(errors.find("line 4"), std::string::npos);
    EXPECT_NE(errors.find("line 7"), std::string::npos);
    EXPECT_EQ(cat.read("017", &out), Catalog::Result::Ok);
    EXPECT_EQ(out, "6401");
    // The name "-" and a listed file that is absent both give NoData, not Unknown.
    EXPECT_EQ(cat.read("999", &out), Catalog::Result::NoData);
    EXPECT_EQ(cat.read("050", &out), Catalog::Result::NoData);
    // Lookups go by code only: the refused entries are Unknown, and so is the file name "stocks"
    // used as a code.
    for (const char *code : {"001", "002", "003", "../", "stocks"})
        EXPECT_EQ(cat.read(code, &out), Catalog::Result::Unknown) << code;
}

TEST(Catalog, request_codes_are_fresh_firm_bound_and_never_the_catalogues) {
    gs::Catalog catalog;
    std::string err;
    ASSERT_TRUE(catalog.load(gstest::demoDataDir(), &err)) << err;
    // A firm-bound code prepared for 1160, which the handed-out codes must avoid.
    catalog.setForFirm("065", "1160", "prepared");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        // Each request code must be three alphanumerics, new, outside the catalogue, and readable
        // only with firm 1020. Reads under 1160 or without a firm give Unknown.
        std::string code = catalog.prepareForRequest("1020", "file " + std::to_string(i));
        ASSERT_EQ(code.size(), 3u);
        EXPECT_TRUE(gs::isAlnum(code)) << code;
        EXPECT_FALSE(catalog.known(code)) << code;
        EXPECT_NE(code, "065");
        EXPECT_TRUE(seen.insert(code).second) << code << " handed out twice";
        std::string data;
        EXPECT_EQ(catalog.read(code, &data, "1020"), gs::Catalog::Result::Ok);
        EXPECT_EQ(data, "file " + std::to_string(i));
        EXPECT_EQ(catalog.read(code, &data, "1160"), gs::Catalog::Result::Unknown);
        EXPECT_EQ(catalog.read(code, &data), gs::Catalog::Result::Unknown);
    }
    // Round the whole pool: a code comes back only after every other one, and still skips the
    // catalogue's codes and a prepared file's.
    gs::Catalog small;
    ASSERT_TRUE(small.load(gstest::demoDataDir(), &err));
    small.setForFirm("R05", "1160", "kept");
    std::string first = small.prepareForRequest("1020", "a");
    std::set<std::string> round{first};
    // The loop ends when first comes back. The insert ASSERT stops it on an early repeat, which
    // would otherwise risk looping forever.
    for (;;) {
        std::string code = small.prepareForRequest("1020", "b");
        if (code == first) break;
        ASSERT_TRUE(round.insert(code).second) << code;
    }
    EXPECT_EQ(round.count("R05"), 0u);
    // The cycle holds 36*36 - 1 = 1295 distinct codes, first included, and R05 is not among them.
    EXPECT_EQ(round.size(), 36u * 36u - 1u);
    std::string kept;
    // Cycling the pool must not disturb the file prepared for 1160 under R05.
    EXPECT_EQ(small.read("R05", &kept, "1160"), gs::Catalog::Result::Ok);
    EXPECT_EQ(kept, "kept");
}

TEST(Layouts, named_fields_match_the_profile) {
    gs::Conv conv;
    std::string err;
    ASSERT_TRUE(conv.load(gstest::profilePath(), &err)) << err;
    // For each named field, the converter's layout for its section must hold a column with that
    // name at the same first offset and width. A missing section or column fails at once.
    for (const gs::RecField &f : gs::lay::profileFields()) {
        SCOPED_TRACE(std::string(f.section) + " " + f.column);
        const gl::cobLayout *l = conv.layout(f.section);
        ASSERT_NE(l, nullptr);
        const gl::cobColumn *col = nullptr;
        for (int i = 0; i < l->nCols; ++i)
            if (std::string(l->cols[i].name) == f.column) col = &l->cols[i];
        ASSERT_NE(col, nullptr);
        EXPECT_EQ(static_cast<std::size_t>(col->first), f.pos);
        EXPECT_EQ(static_cast<std::size_t>(col->width), f.len);
    }
}

class ConvTest : public ::testing::Test {
  protected:
    // Our Conv and the library's profile are loaded from the same file, so both converters work
    // from one layout. ctx is the single session context handed to both.
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(conv.load(gstest::profilePath(), &err)) << err;
        ASSERT_EQ(gl::pfLoadWithRetryWait(gstest::profilePath().c_str(), &pf, 0), 0);
        ctx.marker = gl::kFixsMarker;
        std::snprintf(ctx.senderCompId, sizeof ctx.senderCompId, "mirelMsgSvr");
        std::snprintf(ctx.targetCompId, sizeof ctx.targetCompId, "TERM01");
        ctx.outSeqNum.store(5);
    }
    // pf is set by the load in SetUp and released here.
    void TearDown() override { gl::pfFree(pf); }
    Conv conv;
    gl::pfProfile *pf = nullptr;
    gl::fixs_t ctx;
};

TEST_F(ConvTest, sends_the_same_bytes_as_the_library_and_reads_them_back) {
    // Names travel as code page 950 bytes; the converter copies bytes, so plain ones do here.
    std::string rec = "030202QAX 1234121314"
                      "1000"
                      "CHEN CM   "
                      "NORTH STAR SEC  "
                      "21"
                      "0001"
                      "00001000010000100001"
                      "00001"
                      "20270104"
                      "00010";
    ASSERT_EQ(rec.size(), 94u);
    std::string ours, err;
    // The first argument false selects the message channel; the file test passes true together
    // with ch.fileChannel.
    ASSERT_TRUE(conv.toFix(false, rec, {}, &ctx, &ours, &err)) << err;
    gl::cobChannel ch;
    ch.profile = pf;
    ch.ctx = &ctx;
    char lib[2048];
    // The library's entry is picked by the record code 0202, which sits in bytes 2 to 5 of rec.
    int n = gl::cob2Fix(&ch, gl::getZelConvEntry(false, "0202", nullptr),
                        static_cast<int>(rec.size()), rec.data(), sizeof lib, lib);
    ASSERT_GT(n, 0);
    // SendingTime may differ by a second between the two packs: compare around it.
    auto strip = [](std::string s) {
        std::size_t p = s.find("\x01"
                               "52=");
        s.erase(p, 22);
        return s.substr(0, s.rfind("\x01"
                                   "10="));
    };
    EXPECT_EQ(strip(ours), strip(std::string(lib, static_cast<std::size_t>(n))));

    char back[2048];
    // Going back through the library under UL02 must give exactly the 94-byte record, and our
    // fromFix must agree and name it L02.
    int m = gl::fix2Cob(&ch, gl::getZelConvEntry(false, nullptr, "UL02"),
                        static_cast<int>(ours.size()), ours.data(), sizeof back, back);
    ASSERT_EQ(m, 94);
    EXPECT_EQ(std::string(back, 94), rec);
    FromFix r;
    ASSERT_TRUE(conv.fromFix(false, ours, &r, &err)) << err;
    EXPECT_EQ(r.record, rec);
    EXPECT_EQ(r.name, "L02");
}

TEST_F(ConvTest, refuses_records_it_cannot_convert) {
    std::string out, err;
    EXPECT_FALSE(conv.toFix(false, "030202QAX ", {}, &ctx, &out, &err)); // shorter than L02
    EXPECT_NE(err.find("shorter"), std::string::npos);
    // A record code with no conversion entry.
    EXPECT_FALSE(conv.toFix(false, "039999" + std::string(30, ' '), {}, &ctx, &out, &err));
    // Too short to hold more than a record code.
    EXPECT_FALSE(conv.toFix(false, "0301", {}, &ctx, &out, &err));
    FromFix r;
    // A message type with no layout.
    EXPECT_FALSE(conv.fromFix(false, packFix("UZ99", "T", "mirelMsgSvr", 1, {{1, "x"}}), &r, &err));
    // A value wider than its column.
    EXPECT_FALSE(
        conv.fromFix(false, packFix("UL03", "T", "mirelMsgSvr", 1, {{81002, "02030"}}), &r, &err));
}

TEST_F(ConvTest, file_blocks_travel_as_binary_field_96_both_ways) {
    // F13 built here is read by the library's converter with its data.
    const char raw[] = {'a', 'b', '\x01', 'c', '\n', '\0', 'e', 'f', '\xa4', '\x40'};
    std::string data(raw, sizeof raw); // SOH, LF, NUL and a double-byte character
    std::string rec = "020113userdefi1213140000" + std::string("00000010");
    // This context is changed before the conversion below.
    std::snprintf(ctx.targetCompId, sizeof ctx.targetCompId, "FTERM");
    std::string wire, err;
    ASSERT_TRUE(conv.toFix(true, rec, data, &ctx, &wire, &err)) << err;
    gl::cobChannel ch;
    ch.fileChannel = true;
    std::string path = gstest::profilePath();
    // path is a local, so the c_str pointer stays valid through both library calls.
    ch.profilePath = path.c_str();
    ch.ctx = &ctx;
    char back[2048];
    int n = gl::fix2Cob(&ch, gl::getZelConvEntry(true, nullptr, "UF13"),
                        static_cast<int>(wire.size()), wire.data(), sizeof back, back);
    // The library writes the 32-byte record followed by the binary data, so its length is 32 + 10.
    ASSERT_EQ(n, 32 + static_cast<int>(data.size()));
    EXPECT_EQ(std::string(back + 32, data.size()), data);

    // F03 built by the library is read here with its data.
    std::string f03 = "020103userdefi1213140000" + std::string("00000010") + data;
    char lib[2048];
    int m = gl::cob2Fix(&ch, gl::getZelConvEntry(true, "0103", nullptr),
                        static_cast<int>(f03.size()), f03.data(), sizeof lib, lib);
    ASSERT_GT(m, 0);
    FromFix r;
    ASSERT_TRUE(conv.fromFix(true, std::string(lib, static_cast<std::size_t>(m)), &r, &err)) << err;
    EXPECT_EQ(r.name, "F03");
    EXPECT_EQ(r.varData, data);
    // fromFix splits the library's message back into the 32-byte record and the data that followed
    // it.
    EXPECT_EQ(r.record, f03.substr(0, 32));
}

TEST_F(ConvTest, random_bytes_never_crash_the_file_service) {
    gstest::TempDir dir;
    gstest::copyDemoData(dir.path());
    Catalog cat;
    std::string errors;
    ASSERT_TRUE(cat.load(dir.path(), &errors));
    Forces forces;
    std::vector<std::string> logs;
    FileSession::Hooks h;
    h.log = [&logs](const std::string &l) { logs.push_back(l); };
    FileSession fsess(conv, cat, forces, "mirelFileSvr", h);
    std::string f11 = packFix("UF11", "FTERM", "mirelFileSvr", 0,
                              {{81001, "02"},
                               {81002, "0111"},
                               {81003, "userdefi"},
                               {81004, "120000"},
                               {81005, "0000"},
                               {81006, "017"}});
    std::uint32_t rnd = 99;
    // A fixed-seed linear congruential generator keeps the run repeatable; the shift keeps its
    // upper bits.
    auto next = [&rnd] { return (rnd = rnd * 1664525u + 1013904223u) >> 16; };
    for (int i = 0; i < 2000; ++i) {
        std::string chunk = f11;
        // About half the chunks get one byte overwritten, and about a third are cut short,
        // possibly to nothing.
        if (next() % 2) chunk[next() % chunk.size()] = static_cast<char>(next());
        if (next() % 3 == 0) chunk = chunk.substr(0, next() % chunk.size());
        fsess.onBytes(chunk);
        // Output is cleared each round; only the absence of a crash is checked until the end.
        fsess.output().clear();
    }
    // After the fuzzing, a clean F11 behind two stray SOH bytes must still get a UF12 answer, so
    // the session recovers from whatever state the noise left.
    fsess.onBytes(std::string("\x01\x01") + f11);
    EXPECT_NE(fsess.output().find("35=UF12"), std::string::npos);
}
