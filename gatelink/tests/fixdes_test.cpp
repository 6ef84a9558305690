// DES primitive against published vectors and libcrypto; the enciphered wire framing.
#include "codes.h"
#include "fixdes.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef CORVANE_HAVE_OPENSSL
#include <openssl/des.h>
#endif

namespace {

using namespace gl;

// Reads two characters at a time and stops when fewer than two remain, so an odd trailing digit is
// dropped; "3FA4" gives {0x3F, 0xA4}, and a pair that is not hex makes std::stoi throw.
std::vector<unsigned char> hex(const char *h) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; h[i] && h[i + 1]; i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(h + i, 2), nullptr, 16)));
    return out;
}

// A complete FIX 4.3 message with BodyLength and CheckSum filled in; fields use "|" for SOH.
std::string fixMsg(const std::string &type, const std::string &fields) {
    // BodyLength counts every byte from "35=" up to and including the SOH before CheckSum, so the
    // body is assembled first and its size is written into tag 9.
    std::string body = "35=" + type + "\x01" + gltest::soh(fields);
    std::string m = "8=FIX.4.3\x01"
                    "9=" +
                    std::to_string(body.size()) + "\x01" + body;
    // The CheckSum is the byte sum of everything before "10=" taken modulo 256 and printed as
    // three digits; a sum of 1234 gives 1234 % 256 = 210, so the trailer is "10=210" and SOH,
    // always 7 bytes.
    unsigned sum = 0;
    for (unsigned char c : m)
        sum += c;
    char t[16];
    std::snprintf(t, sizeof t, "10=%03u\x01", sum % 256);
    return m + t;
}

// Fields that give a protected part of exactly n bytes (n >= 4).
std::string fieldsOfLen(std::size_t n) {
    // "58=" is 3 bytes and the SOH is 1, so n - 4 filler bytes make exactly n; n = 9 gives
    // "58=xxxxx" and SOH.
    return "58=" + std::string(n - 4, 'x') + "|";
}

// A refused key records a test failure but the key set is still returned, so the calling test
// carries on and fails at its own checks.
fixDesKeys testKeys(const char *key = kFixDesDefaultKey) {
    fixDesKeys k;
    EXPECT_EQ(fixDesSetKey(&k, key, std::strlen(key)), 0);
    return k;
}

// The 8192-byte area is larger than any message these tests build. A negative result leaves an
// empty string, so callers that need the error code pass rc.
std::string enc(const fixDesKeys &k, const std::string &plain, int *rc = nullptr) {
    std::string out(8192, '\0');
    int n = fixenc(&k, plain.data(), static_cast<int>(plain.size()), out.data(),
                   static_cast<int>(out.size()));
    if (rc) *rc = n;
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// Returns fixdec's count or its negative code unchanged; plain is emptied whenever nothing was
// produced.
int dec(const fixDesKeys &k, const std::string &wire, std::string *plain = nullptr) {
    std::string out(8192, '\0');
    int n = fixdec(&k, wire.data(), static_cast<int>(wire.size()), out.data(),
                   static_cast<int>(out.size()));
    if (plain) *plain = n > 0 ? out.substr(0, static_cast<std::size_t>(n)) : std::string();
    return n;
}

// ---- DES primitive ----

struct desVector {
    // Each field is 16 hex digits, which is one 8-byte block.
    const char *key, *plain, *cipher;
};

// FIPS 81 example, the classic textbook example, and rows of the NBS validation tables
// (initial permutation / variable plaintext, inverse permutation / variable key, permutation
// operation, substitution tables).
const desVector kVectors[] = {
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
};

// Each vector is enciphered in place and compared, then deciphered in place, which must restore
// the original plaintext.
TEST(DesPrimitive, PublishedVectorsEncryptAndDecrypt) {
    for (const auto &v : kVectors) {
        SCOPED_TRACE(std::string(v.key) + " " + v.plain);
        desKeySched ks;
        desSetKey(&ks, hex(v.key).data());
        auto buf = hex(v.plain);
        ASSERT_EQ(desEcb(&ks, buf.data(), 8, kDesEncrypt), kDesOk);
        EXPECT_EQ(buf, hex(v.cipher));
        ASSERT_EQ(desEcb(&ks, buf.data(), 8, kDesDecrypt), kDesOk);
        EXPECT_EQ(buf, hex(v.plain));
    }
}

// Two equal plaintext blocks give two equal cipher blocks, which shows that each 8-byte block is
// enciphered with no chaining.
TEST(DesPrimitive, EcbTreatsEveryBlockAloneAndRefusesBadLengths) {
    desKeySched ks;
    desSetKey(&ks, hex("0123456789ABCDEF").data());
    auto buf = hex("4E6F7720697320744E6F772069732074");
    ASSERT_EQ(desEcb(&ks, buf.data(), 16, kDesEncrypt), kDesOk);
    EXPECT_EQ(buf, hex("3FA40E8A984D48153FA40E8A984D4815"));

    // The buffer holds kDesMaxLen + 8 bytes so the over-long call still points at real memory.
    // Zero, negative, non-multiple-of-8 and over-limit lengths must all give kDesErrLength.
    std::vector<unsigned char> big(kDesMaxLen + 8, 0);
    for (int len : {0, -8, 7, 9, kDesMaxLen + 8})
        EXPECT_EQ(desEcb(&ks, big.data(), len, kDesEncrypt), kDesErrLength) << len;
    EXPECT_EQ(desEcb(&ks, big.data(), kDesMaxLen, kDesEncrypt), kDesOk);
    // A null schedule is reported as a cipher error rather than a length error.
    EXPECT_EQ(desEcb(nullptr, big.data(), 8, kDesEncrypt), kDesErrCipher);
}

#ifdef CORVANE_HAVE_OPENSSL
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// DES_set_key_unchecked skips parity and weak-key checks, so random keys are scheduled as given,
// as desSetKey is.
void sslSchedule(const unsigned char *key, DES_key_schedule *ks) {
    DES_cblock k;
    std::memcpy(k, key, 8);
    DES_set_key_unchecked(&k, ks);
}

std::vector<unsigned char> sslEcb(const DES_key_schedule *ks, const unsigned char *in, int enc) {
    DES_cblock i, o;
    std::memcpy(i, in, 8);
    // The const_cast is needed because this libcrypto call takes a non-const schedule.
    DES_ecb_encrypt(&i, &o, const_cast<DES_key_schedule *>(ks), enc);
    return {o, o + 8};
}

// With DES_ENCRYPT, DES_ecb3_encrypt enciphers with k1, deciphers with k2 and enciphers with k3.
// DES_DECRYPT runs the inverse steps.
std::vector<unsigned char> sslEde(const DES_key_schedule *k1, const DES_key_schedule *k2,
                                  const DES_key_schedule *k3, const unsigned char *in, int enc) {
    DES_cblock i, o;
    std::memcpy(i, in, 8);
    DES_ecb3_encrypt(&i, &o, const_cast<DES_key_schedule *>(k1), const_cast<DES_key_schedule *>(k2),
                     const_cast<DES_key_schedule *>(k3), enc);
    return {o, o + 8};
}
#pragma GCC diagnostic pop

TEST(DesPrimitive, MatchesLibcryptoOnRandomKeysAndBlocks) {
    // The fixed seed makes a failing iteration repeatable. Each iteration checks encryption and
    // decryption of the same random block, with no round trip, so both directions are compared on
    // their own.
    std::mt19937 rng(4507);
    for (int iter = 0; iter < 2000; ++iter) {
        unsigned char key[8], block[8];
        for (auto &b : key)
            b = static_cast<unsigned char>(rng());
        for (auto &b : block)
            b = static_cast<unsigned char>(rng());
        desKeySched ours;
        desSetKey(&ours, key);
        DES_key_schedule theirs;
        sslSchedule(key, &theirs);

        std::vector<unsigned char> buf(block, block + 8);
        ASSERT_EQ(desEcb(&ours, buf.data(), 8, kDesEncrypt), kDesOk);
        ASSERT_EQ(buf, sslEcb(&theirs, block, DES_ENCRYPT)) << "iteration " << iter;
        buf.assign(block, block + 8);
        ASSERT_EQ(desEcb(&ours, buf.data(), 8, kDesDecrypt), kDesOk);
        ASSERT_EQ(buf, sslEcb(&theirs, block, DES_DECRYPT)) << "iteration " << iter;
    }
}

// The session keys: K2 is K1 reversed, K3 is K1 with its halves swapped; enciphering is
// E(K1) D(K2) E(K3), which is libcrypto's three-key EDE over those keys.
TEST(DesPrimitive, SessionKeyDerivationMatchesThreeKeyEde) {
    // k2 is k1 reversed and k3 is k1 with its four-byte halves swapped. The comparison can only
    // pass if the default key installed by testKeys() schedules as k1.
    const unsigned char k1[8] = {'k', 'q', 'v', '4', '0', '3', '7', '2'};
    const unsigned char k2[8] = {'2', '7', '3', '0', '4', 'v', 'q', 'k'};
    const unsigned char k3[8] = {'0', '3', '7', '2', 'k', 'q', 'v', '4'};
    DES_key_schedule s1, s2, s3;
    sslSchedule(k1, &s1);
    sslSchedule(k2, &s2);
    sslSchedule(k3, &s3);
    fixDesKeys keys = testKeys();

    std::mt19937 rng(98);
    for (int iter = 0; iter < 200; ++iter) {
        unsigned char block[8];
        for (auto &b : block)
            b = static_cast<unsigned char>(rng());
        std::vector<unsigned char> buf(block, block + 8);
        // One 8-byte fixDesEncipher call must equal libcrypto's three-key EDE, and fixDesDecipher
        // must restore the random block.
        ASSERT_EQ(fixDesEncipher(&keys, buf.data(), 8), kDesOk);
        ASSERT_EQ(buf, sslEde(&s1, &s2, &s3, block, DES_ENCRYPT));
        ASSERT_EQ(fixDesDecipher(&keys, buf.data(), 8), kDesOk);
        ASSERT_EQ(buf, std::vector<unsigned char>(block, block + 8));
    }
}
#else
// Without libcrypto the same test name is still listed and reported as skipped.
TEST(DesPrimitive, MatchesLibcryptoOnRandomKeysAndBlocks) {
    GTEST_SKIP() << "built without libcrypto";
}
#endif

// A short key, a null key and a long key are each refused with -1. After the first refusal the key
// set stays marked as not set.
TEST(DesKeys, RefusesKeysThatAreNotEightBytes) {
    fixDesKeys k;
    EXPECT_EQ(fixDesSetKey(&k, "short", 5), -1);
    EXPECT_FALSE(k.set);
    EXPECT_EQ(fixDesSetKey(&k, nullptr, 8), -1);
    EXPECT_EQ(fixDesSetKey(&k, "123456789", 9), -1);
    // A key set that is not installed enciphers nothing.
    std::string m = fixMsg("U1", "49=S|56=T|34=2|");
    // Enciphering with keys that were never installed fails with kEncErrCipher before any output
    // is produced.
    int rc = 0;
    enc(k, m, &rc);
    EXPECT_EQ(rc, kEncErrCipher);
}

// ---- framing ----

TEST(WireFraming, EnciphersApplicationMessageIntoSpecifiedLayout) {
    // The plain block is an 8-byte prefix plus the protected part plus 1 to 8 blanks, so c = (P +
    // 16) / 8 * 8. With P = 7, c = 16 and there is one blank; with P = 8, c = 24 and there are
    // eight blanks.
    fixDesKeys keys = testKeys();
    const std::string fields = "49=BRK1|56=mirelMsgSvr|34=12|52=20260302-01:02:03|58=hello|";
    const std::string plain = fixMsg("U1", fields);
    const std::string prot = gltest::soh(fields);
    const std::size_t c = (prot.size() + 16) / 8 * 8;

    int rc = 0;
    std::string wire = enc(keys, plain, &rc);
    ASSERT_GT(rc, 0);
    // After encipherment, BodyLength is "35=U1" (5 bytes) plus SOH plus the c cipher bytes.
    // Written as 2 + 4 + c, it is the MsgType length plus "35=" and SOH plus c.
    const std::string head = "8=FIX.4.3\x01"
                             "9=" +
                             std::to_string(2 + 4 + c) + "\x01" + "35=U1\x01";
    // The wire is the clear header, then exactly c cipher bytes, then the 7-byte CheckSum trailer.
    ASSERT_EQ(wire.size(), head.size() + c + 7);
    EXPECT_EQ(wire.substr(0, head.size()), head);
    EXPECT_EQ(wire.find("BRK1"), std::string::npos) << "CompIDs travel only inside the cipher";
    // The outer CheckSum is recomputed over the header and the cipher bytes, not taken from the
    // plain message.
    unsigned sum = 0;
    for (std::size_t i = 0; i < wire.size() - 7; ++i)
        sum += static_cast<unsigned char>(wire[i]);
    char trailer[16];
    std::snprintf(trailer, sizeof trailer, "10=%03u\x01", sum % 256);
    EXPECT_EQ(wire.substr(wire.size() - 7), trailer);

    // The plain block: "%04d" L, the plain CheckSum digits, a blank, the protected part, blanks.
    std::string block = wire.substr(head.size(), c);
    ASSERT_EQ(
        fixDesDecipher(&keys, reinterpret_cast<unsigned char *>(block.data()), static_cast<int>(c)),
        kDesOk);
    char lenText[8];
    std::snprintf(lenText, sizeof lenText, "%04zu", prot.size());
    const std::string expected = std::string(lenText) + plain.substr(plain.size() - 4, 3) + " " +
                                 prot + std::string(c - 8 - prot.size(), ' ');
    EXPECT_EQ(block, expected);

    std::string back;
    // Deciphering rebuilds the original plain message byte for byte, including its own CheckSum.
    ASSERT_EQ(dec(keys, wire, &back), static_cast<int>(plain.size()));
    EXPECT_EQ(back, plain);
}

// Each row pairs a protected length L with its cipher length C from (L + 16) / 8 * 8; L = 9 gives
// 25 / 8 * 8 = 24, and L = 4084 gives 4096.
TEST(WireFraming, CipherLengthFollowsTheFormulaAndRoundTrips) {
    fixDesKeys keys = testKeys();
    struct row {
        std::size_t l, c;
    };
    for (row r : {row{4, 16}, row{7, 16}, row{8, 24}, row{9, 24}, row{15, 24}, row{16, 32},
                  row{1000, 1016}, row{4084, 4096}}) {
        SCOPED_TRACE(r.l);
        std::string plain = fixMsg("D", fieldsOfLen(r.l));
        int rc = 0;
        std::string wire = enc(keys, plain, &rc);
        ASSERT_GT(rc, 0);
        // "8=FIX.4.3|9=|35=D|" has the same byte count as the real header with SOH, and the
        // BodyLength digits are added separately; C = 1016 gives 1 + 4 + 1016 = 1021, which is
        // four digits.
        std::size_t head = std::strlen("8=FIX.4.3|9=|35=D|") + std::to_string(1 + 4 + r.c).size();
        EXPECT_EQ(wire.size(), head + r.c + 7);
        std::string back;
        EXPECT_EQ(dec(keys, wire, &back), static_cast<int>(plain.size()));
        EXPECT_EQ(back, plain);
    }
    int rc = 0;
    // A protected part of 4085 bytes is refused with kEncErrTooLong, so 4084 is the largest
    // accepted.
    enc(keys, fixMsg("D", fieldsOfLen(4085)), &rc);
    EXPECT_EQ(rc, kEncErrTooLong);
}

// Heartbeat, TestRequest, ResendRequest, Reject, SequenceReset, Logout and Logon must pass through
// unchanged in both directions, with the result length equal to the input length.
TEST(WireFraming, SessionLevelMessagesTravelInClear) {
    fixDesKeys keys = testKeys();
    for (const char *type : {"0", "1", "2", "3", "4", "5", "A"}) {
        std::string m = fixMsg(type, "49=S|56=T|34=3|52=20260302-01:02:03|");
        std::string back;
        EXPECT_EQ(enc(keys, m), m) << type;
        EXPECT_EQ(dec(keys, m, &back), static_cast<int>(m.size())) << type;
        EXPECT_EQ(back, m);
    }
    // Types that merely start like a session type are enciphered.
    for (const char *type : {"AE", "0A", "U0"})
        EXPECT_NE(enc(keys, fixMsg(type, "49=S|")), fixMsg(type, "49=S|")) << type;
}

// Each row omits or cuts a piece that the framing needs, and each must fail with kEncErrFormat. A
// 17-character MsgType is also refused.
TEST(WireFraming, MalformedPlainMessagesAreRefused) {
    fixDesKeys keys = testKeys();
    struct row {
        const char *name;
        std::string msg;
        int rc;
    };
    const row rows[] = {
        {"no MsgType", gltest::soh("8=FIX.4.3|9=5|49=S|10=000|"), kEncErrFormat},
        {"no CheckSum", gltest::soh("8=FIX.4.3|9=5|35=D|49=S|"), kEncErrFormat},
        {"CheckSum cut short", gltest::soh("8=FIX.4.3|9=5|35=D|49=S|10=0"), kEncErrFormat},
        {"MsgType not ended", gltest::soh("8=FIX.4.3|9=5|35=D"), kEncErrFormat},
        {"MsgType too long", fixMsg(std::string(17, 'U'), "49=S|"), kEncErrFormat},
    };
    for (const auto &r : rows) {
        int rc = 0;
        enc(keys, r.msg, &rc);
        EXPECT_EQ(rc, r.rc) << r.name;
    }
}

// Builds a wire message around a chosen plain block (length a multiple of 8).
std::string wireWithBlock(const fixDesKeys &keys, std::string block,
                          const std::string &type = "D") {
    // The caller's block is enciphered with the session keys and given a correct BodyLength and
    // outer CheckSum, so only the block contents can make deciphering fail. A block whose length
    // is not a multiple of 8 records a failure here.
    EXPECT_EQ(fixDesEncipher(&keys, reinterpret_cast<unsigned char *>(block.data()),
                             static_cast<int>(block.size())),
              kDesOk);
    std::string m = "8=FIX.4.3\x01"
                    "9=" +
                    std::to_string(type.size() + 4 + block.size()) + "\x01" + "35=" + type +
                    "\x01" + block;
    unsigned sum = 0;
    for (unsigned char ch : m)
        sum += ch;
    char t[16];
    std::snprintf(t, sizeof t, "10=%03u\x01", sum % 256);
    return m + t;
}

TEST(WireFraming, BadLengthFieldOrPaddingFailsWithChecksumError) {
    fixDesKeys keys = testKeys();
    // The sound block is 4 + 3 + 1 + 10 + 6 = 24 bytes: the length "0010", the CheckSum digits, a
    // blank, the payload and six blanks of padding.
    const std::string payload = gltest::soh("49=S|56=T|"); // 10 bytes
    const std::string plain = fixMsg("D", "49=S|56=T|");
    // These are the three CheckSum digits of the plain message, which the deciphered block must
    // repeat.
    const std::string ck = plain.substr(plain.size() - 4, 3);
    const std::string pad(6, ' ');
    // The first row is sound and must decipher; every other row spoils one thing.
    std::string back;
    ASSERT_EQ(dec(keys, wireWithBlock(keys, "0010" + ck + " " + payload + pad), &back),
              static_cast<int>(plain.size()));
    EXPECT_EQ(back, plain);
    struct row {
        const char *name;
        std::string block;
    };
    // Each row keeps 24 bytes and spoils one thing. It can be the length text, a length past the
    // 16 bytes after the prefix, a non-blank padding byte, or the CheckSum digits. Every one is
    // reported as kEncErrChecksum.
    const row rows[] = {
        {"letter in length", "00a0" + ck + " " + payload + pad},
        {"blank in length", " 010" + ck + " " + payload + pad},
        {"sign in length", "-010" + ck + " " + payload + pad},
        {"length past the block", "0017" + ck + " " + payload + pad},
        {"largest length", "9999" + ck + " " + payload + pad},
        {"padding not blank", "0010" + ck + " " + payload + std::string(5, ' ') + "#"},
        {"wrong checksum digits", "0010x9z " + payload + pad},
    };
    for (const auto &r : rows) {
        ASSERT_EQ(r.block.size() % 8, 0u) << r.name;
        std::string out(8192, 'Z');
        std::string wire = wireWithBlock(keys, r.block);
        EXPECT_EQ(fixdec(&keys, wire.data(), static_cast<int>(wire.size()), out.data(),
                         static_cast<int>(out.size())),
                  kEncErrChecksum)
            << r.name;
    }
}

// Here 4 + 3 + 1 + 16 = 24, so the block has no padding at all. The formula would have produced
// 32, but deciphering accepts any length that fits.
TEST(WireFraming, LengthFillingTheWholeBlockIsAccepted) {
    fixDesKeys keys = testKeys();
    // L = C - 8 cannot come from the formula, but it lies inside the block.
    const std::string payload = gltest::soh("49=SENDERS|56=T|"); // 16 bytes
    std::string plain = fixMsg("D", "49=SENDERS|56=T|");
    std::string block = "0016" + plain.substr(plain.size() - 4, 3) + " " + payload;
    std::string back;
    EXPECT_EQ(dec(keys, wireWithBlock(keys, block), &back), static_cast<int>(plain.size()));
    EXPECT_EQ(back, plain);
}

// For each L, flipping either the last cipher byte (just before the 7-byte trailer) or the first
// one must be refused with kEncErrChecksum. The first byte lies 6 bytes past the start of "35=U3"
// and SOH.
TEST(WireFraming, AlteredCipherOrBadCipherLengthEndsTheMessage) {
    fixDesKeys keys = testKeys();
    // Each L below puts the last cipher byte in a different place: data and padding in the
    // last block, or padding only.
    for (std::size_t l : {5u, 8u, 9u, 16u, 23u}) {
        SCOPED_TRACE(l);
        std::string wire = enc(keys, fixMsg("U3", fieldsOfLen(l)));
        std::string altered = wire;
        altered[wire.size() - 8] ^= 0x01; // last cipher byte
        EXPECT_EQ(dec(keys, altered), kEncErrChecksum);
        std::string firstAltered = wire;
        firstAltered[wire.find("35=U3\x01") + 6] ^= 0x80; // first cipher byte: length field
        EXPECT_EQ(dec(keys, firstAltered), kEncErrChecksum);
    }
    std::string wire = enc(keys, fixMsg("U3", fieldsOfLen(9)));
    std::string shorter = wire;
    // Removing one byte leaves 23 cipher bytes, which is not a multiple of 8. It is reported as a
    // cipher error, and so are zero cipher bytes and a cut-off trailer.
    shorter.erase(wire.size() - 8, 1); // 23 cipher bytes
    EXPECT_EQ(dec(keys, shorter), kEncErrCipher);
    std::string noCipher = gltest::soh("8=FIX.4.3|9=5|35=D|10=000|");
    EXPECT_EQ(dec(keys, noCipher), kEncErrCipher);
    std::string tooShort = gltest::soh("8=FIX.4.3|9=5|35=D|1");
    EXPECT_EQ(dec(keys, tooShort), kEncErrCipher);
    // A wire message without MsgType is a format error, not a cipher error.
    EXPECT_EQ(dec(keys, gltest::soh("8=FIX.4.3|9=5|49=S|10=000|")), kEncErrFormat);
    // Another key cannot read it (DES ignores each byte's lowest bit, so this one differs in
    // another bit).
    fixDesKeys other = testKeys("kqv40374");
    // Only a negative result is required, since a block deciphered with the wrong key may fail at
    // any of the later checks.
    EXPECT_LT(dec(other, wire), 0);
}

// Output areas from large enough down to empty: either the whole result or -5, and never a
// byte written past the area.
TEST(WireFraming, NeverWritesPastTheOutputArea) {
    fixDesKeys keys = testKeys();
    const std::string plain = fixMsg("U1", "49=S|56=T|34=2|58=abc|");
    const std::string wire = enc(keys, plain);
    const std::string session = fixMsg("0", "49=S|56=T|34=2|");
    struct row {
        const char *name;
        const std::string &in;
        bool encipher;
        std::size_t full;
    };
    const row rows[] = {{"enc", plain, true, wire.size()},
                        {"dec", wire, false, plain.size()},
                        {"clear", session, true, session.size()}};
    for (const auto &r : rows) {
        // The size runs from full + 1 down to 0, and out has one extra '#' byte at index size. Any
        // write past the area changes that sentinel.
        for (std::size_t size = r.full + 2; size-- > 0;) {
            std::vector<char> out(size + 1, '#');
            int rc = r.encipher ? fixenc(&keys, r.in.data(), static_cast<int>(r.in.size()),
                                         out.data(), static_cast<int>(size))
                                : fixdec(&keys, r.in.data(), static_cast<int>(r.in.size()),
                                         out.data(), static_cast<int>(size));
            // An area of at least the full size gets the whole result; a smaller one gets
            // kEncErrOutSize. The clear row shows that pass-through copies also respect the size.
            if (size >= r.full)
                EXPECT_EQ(rc, static_cast<int>(r.full)) << r.name << " size " << size;
            else
                EXPECT_EQ(rc, kEncErrOutSize) << r.name << " size " << size;
            EXPECT_EQ(out[size], '#') << r.name << " wrote past an area of " << size;
        }
    }
}

// A 23-byte cipher forces the logged cipher error. Each captured line is then searched for the key
// text.
TEST(WireFraming, CipherErrorsAreLoggedWithoutTheKey) {
    gltest::LogCapture log;
    fixDesKeys keys = testKeys();
    std::string wire = enc(keys, fixMsg("U3", fieldsOfLen(9)));
    wire.erase(wire.size() - 8, 1);
    EXPECT_EQ(dec(keys, wire), kEncErrCipher);
    EXPECT_TRUE(log.contains("[dec]DES encryption error: [3]."));
    for (const auto &line : log.lines())
        EXPECT_EQ(line.find(kFixDesDefaultKey), std::string::npos) << line;
}

} // namespace
