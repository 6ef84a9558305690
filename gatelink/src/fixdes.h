// Wire encryption of application messages on the gateway socket.
//
// DES (FIPS 46) in electronic-codebook mode, applied three times: encrypt with K1, decrypt
// with K2, encrypt with K3 (deciphering runs the reverse). K1 is the session's 8-byte key as
// given; K2 is K1's bytes in reverse order; K3 is K1 with its two 4-byte halves swapped. The
// gateway uses the same derivation.
//
// Session-level messages (MsgType 0, 1, 2, 3, 4, 5, A) travel in clear. Any other message has
// everything between its MsgType field and its CheckSum field replaced by a cipher block of C
// bytes, C = ((L + 16) div 8) * 8 for a protected part of L bytes (L <= 4084). The plain block
// is "%04d" L, the three CheckSum digits of the plain message, a blank, the protected part,
// then blanks up to C. The wire form is the plain message's bytes through the SOH after
// BeginString, "9=%d" SOH "35=%s" SOH, the C cipher bytes, "10=%03d" SOH.
//
// Keys are secrets: nothing in this unit logs a key, and fixDesClear wipes a key set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gl {

// ---- DES primitive ----

inline constexpr int kDesBlock = 8;
inline constexpr int kDesMaxLen = 8192; // longest buffer desEcb accepts

// desEcb results.
inline constexpr int kDesOk = 0;
inline constexpr int kDesErrCipher = 2; // failure inside the cipher (no key schedule)
inline constexpr int kDesErrLength = 3; // length not a positive multiple of 8, or above 8192

enum desDir { kDesDecrypt = 0, kDesEncrypt = 1 };

// Expanded key: the sixteen 48-bit round keys as eight 6-bit groups each.
struct desKeySched {
    std::uint8_t sub[16][8];
};

// Expands an 8-byte key. The bytes are used as they are: parity bits are neither checked nor
// adjusted.
void desSetKey(desKeySched *ks, const unsigned char key[8]);

// ECB over buf in place. len must be a positive multiple of 8 and at most 8192.
// kDesOk, kDesErrCipher (null schedule or buffer) or kDesErrLength.
int desEcb(const desKeySched *ks, unsigned char *buf, int len, desDir dir);

// ---- session key set ----

// Default key of enciphered sessions. The engine takes the key from its settings and falls
// back to this value; the engine ini may override it with kFixDesIniKey in section CLIENT.
inline constexpr char kFixDesDefaultKey[] = "kqv40372";
inline constexpr char kFixDesIniSection[] = "CLIENT";
inline constexpr char kFixDesIniKey[] = "DesKey";
inline constexpr int kFixDesKeyLen = 8;

// The three expanded keys of one session, prepared once when the key is installed.
struct fixDesKeys {
    desKeySched k1, k2, k3;
    bool set = false;
};

// Installs the caller's key (exactly 8 bytes, any values) and derives K2 and K3.
// 0, or -1 for a missing key or a length other than 8 (the key set is then cleared).
int fixDesSetKey(fixDesKeys *keys, const char *key, std::size_t len);
// Wipes the expanded keys.
void fixDesClear(fixDesKeys *keys);

// Triple pass over a buffer in place (len a positive multiple of 8, at most 8192):
// encipher = E(K1), D(K2), E(K3); decipher = D(K3), E(K2), D(K1). Returns a desEcb result.
int fixDesEncipher(const fixDesKeys *keys, unsigned char *buf, int len);
int fixDesDecipher(const fixDesKeys *keys, unsigned char *buf, int len);

// ---- message framing ----

inline constexpr int kFixEncMaxPlain = 4084; // longest protected part L

// True for the session-level MsgTypes 0, 1, 2, 3, 4, 5 and A, which always travel in clear.
bool fixIsSessionMsgType(const char *type, std::size_t len);

// Enciphers one packed plain message of len bytes into out (outSize bytes). A session-level
// message is copied unchanged. Returns the length written, or kEncErrFormat (no MsgType or
// CheckSum field), kEncErrTooLong (L above 4084), kEncErrCipher (DES failure, logged as
// "[enc]DES encryption error: [%d].") or kEncErrOutSize (out too small). A NUL follows the
// result when out has room for it.
int fixenc(const fixDesKeys *keys, const char *msg, int len, char *out, int outSize);

// Deciphers one complete received message of len bytes into out (outSize bytes). A
// session-level message is copied unchanged. Returns the rebuilt plain message's length, or
// kEncErrFormat (no MsgType field), kEncErrCipher (cipher length not a multiple of 8, empty or
// too long, or a DES failure; logged as "[dec]DES encryption error: [%d]."), kEncErrChecksum
// (a length field that is not four digits or does not fit the block, or a checksum that does
// not match the rebuilt message) or kEncErrOutSize. Never reads outside msg[0, len) nor writes
// outside out[0, outSize). A NUL follows the result when out has room for it.
int fixdec(const fixDesKeys *keys, const char *msg, int len, char *out, int outSize);

} // namespace gl
