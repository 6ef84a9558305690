/*
 * Enciphers and deciphers the application part of FIX messages with the DES block cipher built
 * from the FIPS 46 tables. The cipher itself works on 64-bit blocks through compile-time lookup
 * tables. ecbPasses chains one or three passes per block, and the keyed entry points use it either
 * as single DES or as encrypt-decrypt-encrypt with three schedules derived from one key. fixenc
 * packs the body after MsgType, the original CheckSum digits and a length into blank-padded
 * blocks, enciphers them and reframes the message with a new BodyLength and CheckSum. fixdec
 * reverses this and accepts the result only when the recomputed CheckSum matches the stored one.
 * Session-level message types pass through unchanged.
 */
#include "fixdes.h"

#include "codes.h"
#include "log.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>

namespace gl {

namespace {

// ---- FIPS 46 tables (bit numbers count from 1 at the most significant bit) ----

constexpr std::uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Each of the eight boxes is stored as four rows of sixteen columns, read as kS[i][row * 16 + col]
// in buildTables.
constexpr std::uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Lookup tables built at compile time:
//  sp[i][x]   S-box i applied to the 6-bit group x, then the P permutation (32-bit result);
//  ip[j][v]   initial permutation of byte j of the block holding v, fp[j][v] likewise for the
//             final permutation; a block permutation is the OR of the eight byte lookups.
struct desTables {
    // Since every S-box writes its own four output bits and P only moves bits, ORing the eight sp
    // entries gives P applied to the whole S-box output.
    std::uint32_t sp[8][64] = {};
    std::uint64_t ip[8][256] = {};
    std::uint64_t fp[8][256] = {};
};

// Moves input bit kP[k] (numbered from 1 at the top) to output bit k + 1, so bit 32 - kP[k] of the
// integer becomes bit 31 - k.
constexpr std::uint32_t applyP(std::uint32_t in) {
    std::uint32_t out = 0;
    for (int k = 0; k < 32; ++k)
        if (in & (1u << (32 - kP[k]))) out |= 1u << (31 - k);
    return out;
}

constexpr desTables buildTables() {
    desTables t;
    for (int i = 0; i < 8; ++i)
        for (int x = 0; x < 64; ++x) {
            // Row from the outer bits, column from the inner four.
            int row = ((x >> 4) & 2) | (x & 1);
            // For x = 33 (binary 100001) the row is 3 and the column is 0; for x = 2 the row is 0
            // and the column is 1.
            int col = (x >> 1) & 15;
            std::uint32_t s = kS[i][row * 16 + col];
            // Box i's four output bits go to bits 4i+1 .. 4i+4 counted from the top before P is
            // applied, so box 0 lands in the highest nibble.
            t.sp[i][x] = applyP(s << (28 - 4 * i));
        }
    // inv is the inverse of IP: if IP sends bit kIP[k] to position k+1, inv sends position k+1
    // back to kIP[k]. That is the final permutation.
    std::uint8_t inv[64] = {};
    for (int k = 0; k < 64; ++k)
        inv[kIP[k] - 1] = static_cast<std::uint8_t>(k + 1);
    for (int j = 0; j < 8; ++j)
        for (int v = 0; v < 256; ++v) {
            // A bit permutation distributes over OR, so it is worked out separately for each byte
            // position j and its 256 values.
            std::uint64_t in = static_cast<std::uint64_t>(v) << (56 - 8 * j);
            std::uint64_t outIp = 0, outFp = 0;
            for (int k = 0; k < 64; ++k) {
                if (in & (1ull << (64 - kIP[k]))) outIp |= 1ull << (63 - k);
                if (in & (1ull << (64 - inv[k]))) outFp |= 1ull << (63 - k);
            }
            t.ip[j][v] = outIp;
            t.fp[j][v] = outFp;
        }
    return t;
}

constexpr desTables kT = buildTables();

// Looks up each of the eight bytes of x in its own row and ORs the results, which equals the full
// 64-bit permutation.
inline std::uint64_t permute(const std::uint64_t (&tab)[8][256], std::uint64_t x) {
    return tab[0][x >> 56] | tab[1][(x >> 48) & 0xff] | tab[2][(x >> 40) & 0xff] |
           tab[3][(x >> 32) & 0xff] | tab[4][(x >> 24) & 0xff] | tab[5][(x >> 16) & 0xff] |
           tab[6][(x >> 8) & 0xff] | tab[7][x & 0xff];
}

// f(R, K): the expansion takes group i from bits 4i .. 4i+5 of R (bit 0 meaning bit 32),
// i.e. the top six bits of R rotated left by 4i - 1.
inline std::uint32_t feistel(std::uint32_t r, const std::uint8_t *k) {
    // Each term takes a six-bit group of the expanded R, XORs in the matching six-bit subkey group
    // and looks it up. Group 0 uses a right rotation by 1, which is the same as a left rotation by
    // -1.
    return kT.sp[0][(std::rotr(r, 1) >> 26) ^ k[0]] | kT.sp[1][((std::rotl(r, 3) >> 26)) ^ k[1]] |
           kT.sp[2][(std::rotl(r, 7) >> 26) ^ k[2]] | kT.sp[3][(std::rotl(r, 11) >> 26) ^ k[3]] |
           kT.sp[4][(std::rotl(r, 15) >> 26) ^ k[4]] | kT.sp[5][(std::rotl(r, 19) >> 26) ^ k[5]] |
           kT.sp[6][(std::rotl(r, 23) >> 26) ^ k[6]] | kT.sp[7][(std::rotl(r, 27) >> 26) ^ k[7]];
}

// Sixteen rounds on the halves; leaves them swapped as the cipher's pre-output (R16, L16).
inline void rounds(std::uint32_t &l, std::uint32_t &r, const desKeySched *ks, desDir dir) {
    // Decryption is the same network with the subkeys applied in reverse order.
    if (dir == kDesEncrypt) {
        for (int i = 0; i < 16; ++i) {
            std::uint32_t t = r;
            r = l ^ feistel(r, ks->sub[i]);
            l = t;
        }
    } else {
        for (int i = 15; i >= 0; --i) {
            std::uint32_t t = r;
            r = l ^ feistel(r, ks->sub[i]);
            l = t;
        }
    }
    // Swapping back after the last round makes the pair (R16, L16), which is what the final
    // permutation expects.
    std::uint32_t t = l;
    l = r;
    r = t;
}

// Big-endian: p[0] becomes the top byte, so bit 1 of the FIPS numbering is the first byte's high
// bit. store64 writes it back the same way.
inline std::uint64_t load64(const unsigned char *p) {
    std::uint64_t x = 0;
    for (int i = 0; i < 8; ++i)
        x = (x << 8) | p[i];
    return x;
}

inline void store64(unsigned char *p, std::uint64_t x) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(x);
        x >>= 8;
    }
}

struct pass {
    const desKeySched *ks;
    desDir dir;
};

// Runs one or more DES passes over each block. Between passes the final permutation of one
// and the initial permutation of the next cancel out, so only the halves carry over.
int ecbPasses(const pass *passes, int n, unsigned char *buf, int len) {
    // The length must be a positive multiple of kDesBlock and no more than kDesMaxLen. These
    // checks run before any pointer check, so a bad length with a null buffer reports
    // kDesErrLength. Nothing is changed on any error.
    if (len <= 0 || len % kDesBlock != 0 || len > kDesMaxLen) return kDesErrLength;
    if (!buf) return kDesErrCipher;
    for (int i = 0; i < n; ++i)
        if (!passes[i].ks) return kDesErrCipher;
    for (int off = 0; off < len; off += kDesBlock) {
        // Works in place, block by block, with each block handled on its own as in ECB mode.
        std::uint64_t x = permute(kT.ip, load64(buf + off));
        auto l = static_cast<std::uint32_t>(x >> 32);
        auto r = static_cast<std::uint32_t>(x);
        for (int i = 0; i < n; ++i)
            rounds(l, r, passes[i].ks, passes[i].dir);
        store64(buf + off, permute(kT.fp, (static_cast<std::uint64_t>(l) << 32) | r));
    }
    return kDesOk;
}

// Overwrites memory in a way the optimiser keeps.
void wipe(void *p, std::size_t n) {
    // Writing through a volatile pointer keeps the stores from being removed even when the memory
    // is not read again.
    volatile unsigned char *v = static_cast<volatile unsigned char *>(p);
    while (n--)
        *v++ = 0;
}

// Sum of the bytes modulo 256, the value of the FIX CheckSum field.
int checksum(const char *p, std::size_t n) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<unsigned char>(p[i]);
    return static_cast<int>(sum % 256);
}

// Position of the first occurrence of needle in [hay, hay + len), or -1.
long find(const char *hay, std::size_t len, const char *needle, std::size_t nlen,
          std::size_t from = 0) {
    // Also returns -1 when from leaves no room for the needle, so an empty or short search range
    // is not an error.
    if (nlen > len) return -1;
    for (std::size_t i = from; i + nlen <= len; ++i)
        if (std::memcmp(hay + i, needle, nlen) == 0) return static_cast<long>(i);
    return -1;
}

inline constexpr char kSoh = '\x01';
inline constexpr std::size_t kMaxMsgType = 16;

// The parts of a message up to its MsgType: the BeginString prefix (through its SOH), the
// MsgType value and where the bytes after the MsgType's SOH start.
struct msgHead {
    std::size_t prefixLen = 0;
    std::size_t typePos = 0;
    std::size_t typeLen = 0;
    std::size_t bodyPos = 0;
};

int parseHead(const char *msg, std::size_t len, msgHead *h) {
    // The literal is split so that the hex escape does not swallow the '3' that follows it.
    long tag = find(msg, len,
                    "\x01"
                    "35=",
                    4);
    if (tag < 0) return kEncErrFormat;
    std::size_t typePos = static_cast<std::size_t>(tag) + 4;
    long end = find(msg, len, "\x01", 1, typePos);
    // The MsgType must end with an SOH and be at most kMaxMsgType bytes long. An empty type passes
    // this check.
    if (end < 0 || static_cast<std::size_t>(end) - typePos > kMaxMsgType) return kEncErrFormat;
    // The match on SOH "35=" guarantees an SOH exists at or before it, so firstSoh is never -1
    // here. The prefix is kept as is, and BodyLength is rebuilt by frame.
    long firstSoh = find(msg, len, "\x01", 1);
    h->prefixLen = static_cast<std::size_t>(firstSoh) + 1; // at or before the SOH of "35="
    h->typePos = typePos;
    h->typeLen = static_cast<std::size_t>(end) - typePos;
    h->bodyPos = static_cast<std::size_t>(end) + 1;
    return 0;
}

// A deciphered block of c bytes is sound when its length field is four digits, the protected
// part lies inside the block and blanks fill the rest (an altered last block that holds only
// padding is caught here, as the checksum cannot see it).
bool blockSound(const unsigned char *block, std::size_t c, std::size_t *plainLen) {
    // The first eight bytes are four length digits, three CheckSum digits and a blank, so c must
    // cover at least that header.
    assert(c >= 8 && c % 8 == 0);
    std::size_t l = 0;
    for (int i = 0; i < 4; ++i) {
        if (block[i] < '0' || block[i] > '9') return false;
        l = l * 10 + static_cast<std::size_t>(block[i] - '0');
    }
    // For c = 32, the length can be at most 24, and bytes 8 + l through 31 must all be blanks.
    if (l > c - 8) return false;
    for (std::size_t i = 8 + l; i < c; ++i)
        if (block[i] != ' ') return false;
    *plainLen = l;
    return true;
}

int copyClear(const char *msg, int len, char *out, int outSize) {
    // When the output is exactly len bytes, it holds the message with no terminating NUL.
    if (len > outSize) return kEncErrOutSize;
    std::memcpy(out, msg, static_cast<std::size_t>(len));
    if (len < outSize) out[len] = '\0';
    return len;
}

// Writes prefix, "9=%d" SOH "35=%s" SOH, the payload and "10=%03d" SOH into out.
int frame(const char *msg, const msgHead &h, const char *payload, std::size_t payloadLen, char *out,
          int outSize) {
    char lenField[32];
    int n =
        std::snprintf(lenField, sizeof lenField, "9=%zu%c35=", h.typeLen + 4 + payloadLen, kSoh);
    // Continuing the example with a ten-byte prefix: 10 + 8 + 1 + 1 + 32 + 7 = 59 bytes. The 7 is
    // the CheckSum field. Nothing is written when this exceeds outSize.
    std::size_t total = h.prefixLen + static_cast<std::size_t>(n) + h.typeLen + 1 + payloadLen + 7;
    if (total > static_cast<std::size_t>(outSize)) return kEncErrOutSize;
    char *p = out;
    std::memcpy(p, msg, h.prefixLen);
    p += h.prefixLen;
    std::memcpy(p, lenField, static_cast<std::size_t>(n));
    p += n;
    std::memcpy(p, msg + h.typePos, h.typeLen);
    p += h.typeLen;
    *p++ = kSoh;
    std::memcpy(p, payload, payloadLen);
    p += payloadLen;
    char trailer[16];
    // The checksum covers every byte written before the trailer, which is always "10=" plus three
    // digits and an SOH.
    std::snprintf(trailer, sizeof trailer, "10=%03d%c",
                  checksum(out, static_cast<std::size_t>(p - out)), kSoh);
    std::memcpy(p, trailer, 7);
    p += 7;
    if (total < static_cast<std::size_t>(outSize)) *p = '\0';
    return static_cast<int>(total);
}

} // namespace

// PC-1 takes 56 of the 64 key bits as two 28-bit halves. Before each round both halves are rotated
// left by kShifts[round], and PC-2 then picks 48 bits as eight six-bit groups. Those groups are
// the k[g] values that feistel XORs into each S-box input.
void desSetKey(desKeySched *ks, const unsigned char key[8]) {
    std::uint64_t k = load64(key);
    std::uint32_t c = 0, d = 0; // 28-bit halves after PC-1
    for (int i = 0; i < 28; ++i) {
        c = (c << 1) | static_cast<std::uint32_t>((k >> (64 - kPC1[i])) & 1);
        d = (d << 1) | static_cast<std::uint32_t>((k >> (64 - kPC1[28 + i])) & 1);
    }
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            // The rotation is done within 28 bits; the mask drops the bit shifted past bit 27. The
            // shifts add up to 28, so after round 16 both halves are back where they started.
            c = ((c << 1) | (c >> 27)) & 0x0fffffffu;
            d = ((d << 1) | (d >> 27)) & 0x0fffffffu;
        }
        std::uint64_t cd = (static_cast<std::uint64_t>(c) << 28) | d; // 56 bits
        for (int g = 0; g < 8; ++g) {
            std::uint8_t v = 0;
            for (int b = 0; b < 6; ++b)
                v = static_cast<std::uint8_t>((v << 1) | ((cd >> (56 - kPC2[g * 6 + b])) & 1));
            ks->sub[round][g] = v;
        }
    }
    wipe(&k, sizeof k);
}

int desEcb(const desKeySched *ks, unsigned char *buf, int len, desDir dir) {
    pass p{ks, dir};
    return ecbPasses(&p, 1, buf, len);
}

int fixDesSetKey(fixDesKeys *keys, const char *key, std::size_t len) {
    if (!keys) return -1;
    // Clearing first means that a rejected key leaves the keys unset, so fixDesEncipher and
    // fixDesDecipher refuse to use them.
    fixDesClear(keys);
    if (!key || len != static_cast<std::size_t>(kFixDesKeyLen)) return -1;
    unsigned char k1[8], k2[8], k3[8];
    std::memcpy(k1, key, 8);
    // Only the first eight key bytes are used. For key bytes b0..b7, k2 is b7..b0 and k3 is b4 b5
    // b6 b7 b0 b1 b2 b3.
    for (int i = 0; i < 8; ++i) {
        k2[i] = k1[7 - i];
        k3[i] = k1[(i + 4) % 8];
    }
    desSetKey(&keys->k1, k1);
    desSetKey(&keys->k2, k2);
    desSetKey(&keys->k3, k3);
    wipe(k1, sizeof k1);
    wipe(k2, sizeof k2);
    wipe(k3, sizeof k3);
    keys->set = true;
    return 0;
}

void fixDesClear(fixDesKeys *keys) {
    if (!keys) return;
    wipe(keys, sizeof *keys);
    keys->set = false;
}

int fixDesEncipher(const fixDesKeys *keys, unsigned char *buf, int len) {
    if (!keys || !keys->set) return kDesErrCipher;
    // Encrypt with k1, decrypt with k2, encrypt with k3. fixDesDecipher undoes this by applying
    // the inverse passes in reverse order.
    const pass p[3] = {
        {&keys->k1, kDesEncrypt}, {&keys->k2, kDesDecrypt}, {&keys->k3, kDesEncrypt}};
    return ecbPasses(p, 3, buf, len);
}

int fixDesDecipher(const fixDesKeys *keys, unsigned char *buf, int len) {
    if (!keys || !keys->set) return kDesErrCipher;
    const pass p[3] = {
        {&keys->k3, kDesDecrypt}, {&keys->k2, kDesEncrypt}, {&keys->k1, kDesDecrypt}};
    return ecbPasses(p, 3, buf, len);
}

bool fixIsSessionMsgType(const char *type, std::size_t len) {
    // strchr also matches the terminating NUL, so the last test keeps a NUL type byte from
    // counting as a session type.
    return type && len == 1 && std::strchr("012345A", type[0]) != nullptr && type[0] != '\0';
}

int fixenc(const fixDesKeys *keys, const char *msg, int len, char *out, int outSize) {
    if (!msg || !out || len <= 0 || outSize < 0) return kEncErrFormat;
    const auto n = static_cast<std::size_t>(len);
    msgHead h;
    if (int rc = parseHead(msg, n, &h); rc < 0) return rc;
    // Session-level types, one character among 0 to 5 and A, are copied unchanged, as they are in
    // fixdec.
    if (fixIsSessionMsgType(msg + h.typePos, h.typeLen)) return copyClear(msg, len, out, outSize);

    long trailer = find(msg, n,
                        "\x01"
                        "10=",
                        4, h.bodyPos - 1);
    // The search starts at the SOH that ends MsgType, so the trailer's own SOH is found even when
    // there is no body.
    if (trailer < 0 || static_cast<std::size_t>(trailer) + 7 > n)
        return kEncErrFormat; // no CheckSum field with its three digits
    std::size_t plainLen = static_cast<std::size_t>(trailer) + 1 - h.bodyPos;
    if (plainLen > static_cast<std::size_t>(kFixEncMaxPlain)) return kEncErrTooLong;
    // The plain part runs from the body through the SOH before "10=". The block adds the
    // eight-byte header and rounds up to a multiple of eight: plainLen 20 gives c = 32 with 4
    // blanks, and plainLen 24 gives c = 40 with 8 blanks.
    std::size_t c = (plainLen + 16) / 8 * 8;

    unsigned char block[kFixEncMaxPlain + 16];
    // The snprintf NUL at byte 4 is overwritten next by the three CheckSum digits of the original
    // message, which fixdec checks after deciphering.
    std::snprintf(reinterpret_cast<char *>(block), 5, "%04zu", plainLen);
    std::memcpy(block + 4, msg + trailer + 4, 3);
    block[7] = ' ';
    std::memcpy(block + 8, msg + h.bodyPos, plainLen);
    std::memset(block + 8 + plainLen, ' ', c - 8 - plainLen);

    if (int rc = fixDesEncipher(keys, block, static_cast<int>(c)); rc != kDesOk) {
        libLog(LOG_ERR, "[enc]DES encryption error: [%d].", rc);
        wipe(block, sizeof block);
        return kEncErrCipher;
    }
    int rc = frame(msg, h, reinterpret_cast<const char *>(block), c, out, outSize);
    wipe(block, sizeof block);
    return rc;
}

int fixdec(const fixDesKeys *keys, const char *msg, int len, char *out, int outSize) {
    if (!msg || !out || len <= 0 || outSize < 0) return kEncErrFormat;
    const auto n = static_cast<std::size_t>(len);
    msgHead h;
    if (int rc = parseHead(msg, n, &h); rc < 0) return rc;
    if (fixIsSessionMsgType(msg + h.typePos, h.typeLen)) return copyClear(msg, len, out, outSize);

    // The cipher bytes end where the 7-byte CheckSum field starts.
    long cipherLen = static_cast<long>(n) - 7 - static_cast<long>(h.bodyPos);
    // The last seven bytes are taken as the CheckSum field without checking them. A length that is
    // out of range, or not whole blocks, ends in the same cipher error as a failed decipher.
    int desRc = kDesErrLength;
    unsigned char block[kDesMaxLen];
    if (cipherLen > 0 && cipherLen <= kDesMaxLen) {
        std::memcpy(block, msg + h.bodyPos, static_cast<std::size_t>(cipherLen));
        desRc = fixDesDecipher(keys, block, static_cast<int>(cipherLen));
    }
    if (desRc != kDesOk) {
        libLog(LOG_ERR, "[dec]DES encryption error: [%d].", desRc);
        return kEncErrCipher;
    }

    std::size_t plainLen = 0;
    int rc = kEncErrChecksum;
    // A block that fails the layout check is reported as a checksum error, and nothing is written
    // to out.
    if (blockSound(block, static_cast<std::size_t>(cipherLen), &plainLen)) {
        rc = frame(msg, h, reinterpret_cast<const char *>(block + 8), plainLen, out, outSize);
        // out + rc - 4 holds the three digits of the CheckSum just computed over the rebuilt
        // message. They must equal the original digits carried inside the enciphered block.
        if (rc > 0 && std::memcmp(out + rc - 4, block + 4, 3) != 0) {
            std::memset(out, 0, static_cast<std::size_t>(rc)); // no unchecked plain text left
            rc = kEncErrChecksum;
        }
    }
    // The copy is wiped on the success path too, and this covers only the deciphered bytes.
    wipe(block, static_cast<std::size_t>(cipherLen));
    return rc;
}

} // namespace gl
