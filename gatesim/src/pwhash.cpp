/*
 * Implements SHA-256, HMAC-SHA256 and PBKDF2-HMAC-SHA256, and stores password hashes as text.
 * Sha256 buffers input in 64-byte blocks and compresses each full block into h; finish pads and
 * returns the digest, and each object here is used for one message only. hmacSha256 runs two
 * Sha256 passes, pbkdf2Sha256 repeats hmacSha256 for each output block, and pwHash and pwVerify
 * write and parse the "pbkdf2-sha256$iterations$salt$hash" string with hex salt and hash.
 */
#include "pwhash.h"

#include <cstring>

namespace gs {
namespace {

// Round constants, one added per round of compress in index order.
constexpr std::uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1..31, since a shift by 32 is undefined in C++; every call here uses 2..25.
std::uint32_t rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

struct Sha256 {
    // Starting hash state; compress adds each block's result into it.
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::uint8_t block[64] = {};
    // Bytes waiting in block, 0..63 between calls; total counts every byte fed and gives the
    // length field in finish.
    std::size_t fill = 0;
    std::uint64_t total = 0;

    void compress(const std::uint8_t *b) {
        std::uint32_t w[64];
        // Words are read big-endian: bytes 01 02 03 04 give 0x01020304.
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(b[4 * i]) << 24 | std::uint32_t(b[4 * i + 1]) << 16 |
                   std::uint32_t(b[4 * i + 2]) << 8 | std::uint32_t(b[4 * i + 3]);
        // Expands the 16 block words to the 64 message words used one per round.
        for (int i = 16; i < 64; ++i) {
            std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], bb = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6],
                      hh = h[7];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            std::uint32_t ch = (e & f) ^ (~e & g);
            std::uint32_t t1 = hh + s1 + ch + kK[i] + w[i];
            std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            std::uint32_t maj = (a & bb) ^ (a & c) ^ (bb & c);
            std::uint32_t t2 = s0 + maj;
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = bb;
            bb = a;
            a = t1 + t2;
        }
        // Adding the rounds' result to the previous state chains each block onto the ones before
        // it.
        h[0] += a;
        h[1] += bb;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }

    void update(const void *data, std::size_t len) {
        const auto *p = static_cast<const std::uint8_t *>(data);
        total += len;
        while (len > 0) {
            // Takes what fits in the block: with fill 60 and len 10, 4 bytes complete and compress
            // the block and the other 6 start the next.
            std::size_t n = 64 - fill < len ? 64 - fill : len;
            std::memcpy(block + fill, p, n);
            fill += n;
            p += n;
            len -= n;
            if (fill == 64) {
                compress(block);
                fill = 0;
            }
        }
    }

    Sha256Digest finish() {
        // bits is taken before padding, because the padding updates below also raise total.
        std::uint64_t bits = total * 8;
        std::uint8_t pad = 0x80;
        update(&pad, 1);
        std::uint8_t zero = 0;
        // Zeros until 56 bytes are buffered, leaving 8 for the length; if 0x80 left fill above 56,
        // the zeros pass through a compress into a fresh block. For 3 input bytes: 0x80 at index
        // 3, 52 zeros, length at 56..63.
        while (fill != 56)
            update(&zero, 1);
        std::uint8_t len[8];
        for (int i = 0; i < 8; ++i)
            len[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        update(len, 8);
        Sha256Digest out;
        // The digest is h written big-endian, 32 bytes.
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j)
                out[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
        return out;
    }
};

std::string_view asView(const Sha256Digest &d) {
    return {reinterpret_cast<const char *>(d.data()), d.size()};
}

} // namespace

Sha256Digest sha256(std::string_view data) {
    Sha256 s;
    s.update(data.data(), data.size());
    return s.finish();
}

Sha256Digest hmacSha256(std::string_view key, std::string_view data) {
    std::uint8_t k[64] = {};
    // Keys over 64 bytes are replaced by their 32-byte digest; shorter keys are zero-padded to 64.
    if (key.size() > 64) {
        Sha256Digest kd = sha256(key);
        std::memcpy(k, kd.data(), kd.size());
    } else {
        std::memcpy(k, key.data(), key.size());
    }
    std::uint8_t ipad[64], opad[64];
    for (int i = 0; i < 64; ++i) {
        ipad[i] = k[i] ^ 0x36;
        opad[i] = k[i] ^ 0x5c;
    }
    // Inner hash over key^0x36 then data, outer hash over key^0x5c then the inner digest.
    Sha256 inner;
    inner.update(ipad, 64);
    inner.update(data.data(), data.size());
    Sha256Digest ih = inner.finish();
    Sha256 outer;
    outer.update(opad, 64);
    outer.update(ih.data(), ih.size());
    return outer.finish();
}

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations,
                         std::size_t outLen) {
    std::string out;
    // 32-byte blocks numbered from 1 are appended until outLen is reached: outLen 40 makes blocks
    // 1 and 2 (64 bytes), then cuts to 40.
    for (std::uint32_t blockNo = 1; out.size() < outLen; ++blockNo) {
        std::string s(salt);
        // The block number is appended as 4 big-endian bytes: block 1 adds 00 00 00 01.
        for (int i = 3; i >= 0; --i)
            s.push_back(static_cast<char>(blockNo >> (8 * i)));
        Sha256Digest u = hmacSha256(password, s);
        Sha256Digest t = u;
        // With iterations of 1 or less t is the first HMAC; otherwise each HMAC of the previous
        // one is XORed into t.
        for (int i = 1; i < iterations; ++i) {
            u = hmacSha256(password, asView(u));
            for (std::size_t j = 0; j < t.size(); ++j)
                t[j] ^= u[j];
        }
        out.append(asView(t));
    }
    out.resize(outLen);
    return out;
}

std::string toHex(std::string_view bytes) {
    // Lowercase, high nibble first: byte 0xA5 gives "a5".
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

bool fromHex(std::string_view hex, std::string *out) {
    // Odd lengths fail; *out is written only after every pair parses, so a failure leaves it
    // unchanged.
    if (hex.size() % 2 != 0) return false;
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string r;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = val(hex[i]), lo = val(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        r.push_back(static_cast<char>(hi * 16 + lo));
    }
    *out = r;
    return true;
}

std::string pwHash(std::string_view password, std::string_view salt, int iterations) {
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + toHex(salt) + "$" +
           toHex(pbkdf2Sha256(password, salt, iterations, 32));
}

bool pwVerify(std::string_view password, std::string_view stored) {
    constexpr std::string_view prefix = "pbkdf2-sha256$";
    if (stored.substr(0, prefix.size()) != prefix) return false;
    std::string_view rest = stored.substr(prefix.size());
    std::size_t d1 = rest.find('$');
    if (d1 == std::string_view::npos) return false;
    std::size_t d2 = rest.find('$', d1 + 1);
    if (d2 == std::string_view::npos) return false;
    int iterations = 0;
    for (char c : rest.substr(0, d1)) {
        // Rejects non-digits; checking before each multiply keeps the value below about 100
        // million, and an empty count stays 0 and fails below.
        if (c < '0' || c > '9' || iterations > 10000000) return false;
        iterations = iterations * 10 + (c - '0');
    }
    std::string salt, hash;
    // The hash must be 1..64 bytes; the key is derived at that same length, so any such stored
    // length verifies.
    if (iterations < 1 || !fromHex(rest.substr(d1 + 1, d2 - d1 - 1), &salt) ||
        !fromHex(rest.substr(d2 + 1), &hash) || hash.empty() || hash.size() > 64)
        return false;
    std::string got = pbkdf2Sha256(password, salt, iterations, hash.size());
    // Every byte is compared with no early exit; diff ends nonzero if any byte differed.
    unsigned diff = 0;
    for (std::size_t i = 0; i < hash.size(); ++i)
        diff |= static_cast<unsigned char>(got[i] ^ hash[i]);
    return diff == 0;
}

} // namespace gs
