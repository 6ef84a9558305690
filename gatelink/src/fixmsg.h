// FIX message object and codec.
//
// A fixmsg_t is one message being built (FixAllocMsg, FixHdrSet, FixBdyAdd, FixPackMsg) or
// read (FixParseMsg, FixMsgGet). It is owned by the caller, usually as a local variable; every
// successful FixAllocMsg is paired with FixFreeMsg. Values are byte ranges: lengths count
// bytes, values are copied byte for byte and are never escaped (except Text(58), see
// FixBdyAdd). Every failure writes one line to the library log; the packer's and reader's
// lines are repeated on standard output with the prefix "[ERR] ".
//
// Not thread-safe per object; distinct objects may be used by distinct threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gl {

struct fixs_t;
struct hpArena;
struct hsTab;

inline constexpr char kFixSoh = '\x01';
inline constexpr int kFixMaxBody = 2048;       // body, header + body, trailer, loaded message
inline constexpr int kFixMaxMsgType = 16;      // MsgType bytes kept
inline constexpr int kFixMaxBinFldList = 1023; // binFldList characters
inline constexpr int kFixMaxTagDigits = 10;    // digits of a field number
inline constexpr int kFixOptBuckets = 127;     // buckets of the optional-field table

// First SOH in the n bytes at p, or nullptr. Values are mostly short, so eight bytes are
// tested at a time in a register rather than through a library call.
inline const char *fixFindSoh(const char *p, std::size_t n) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        std::uint64_t x = w ^ kOnes; // SOH bytes become zero (little-endian: first byte lowest)
        std::uint64_t hit = (x - kOnes) & ~x & kHighs;
        if (hit) return p + i + static_cast<std::size_t>(__builtin_ctzll(hit) / 8);
    }
    for (; i < n; ++i)
        if (p[i] == kFixSoh) return p + i;
    return nullptr;
}

struct fixmsg_t {
    char marker[4];                   // "FMSG" while initialised
    char msgType[kFixMaxMsgType + 1]; // value of field 35, empty until set
    hpArena *arena;                   // holds the optional-field table and its entries
    hsTab *optTab;                    // optional fields (made on first use)
    int bodyLen;                      // bytes used in body
    const char *cursor;               // next byte FixMsgGet reads (inside body)
    int pendBinTag;                   // data tag announced by the last length tag read (0 none)
    int pendBinLen;                   // byte count announced by that length tag
    char body[kFixMaxBody];           // body fields; for a loaded message the whole message
    char binFldList[kFixMaxBinFldList + 1];
};

// Clears the object and marks it initialised. The optional-field table and its arena are made
// when the first optional field is set. 0, or -1 for a null object.
int FixAllocMsg(fixmsg_t *msg);
// Releases the arena with every optional field and clears the object (marker included).
// A null object is a no-op. Returns 0.
int FixFreeMsg(fixmsg_t *msg);
// Sets a header field. Tags 8, 9, 34, 49, 52, 56 belong to the packer: nothing happens, 1 is
// returned. Tag 35 keeps the first 16 bytes as MsgType. Any other tag adds an optional header
// entry (a repeated tag adds another entry). 0, or -1 (bad object, length below 1, no memory).
int FixHdrSet(fixmsg_t *msg, int tag, int len, const char *value);
// Appends tag=value<SOH> to the body (Text(58): 0x01 -> 0x02, 0x0A -> 0x03, 0x00 -> 0x04 in
// the body copy). 0, or -1 (bad object, negative tag, length below 1, body would pass 2048).
int FixBdyAdd(fixmsg_t *msg, int tag, int len, const char *value);
// Writes the complete wire message (8, 9, 35, 49, 56, 34, 52, optional header fields, body,
// 93/89 and optional trailer fields, 10) into out. SendingTime is the library clock's UTC
// second. Returns the length (> 0, not NUL-terminated) or -1; the object is unchanged either
// way and out's content is undefined after a failure.
int FixPackMsg(const fixs_t *ctx, fixmsg_t *msg, char *out, int outSize);
// Loads a received wire message (from "8=" through the SOH after the checksum) for reading.
// binFldList lists binary pairs "(lenTag,dataTag)..." (null is empty). 0, -1 bad arguments,
// -2 longer than 2048, -3 list longer than 1023, -4..-8 list format errors.
int FixParseMsg(fixmsg_t *msg, const char *binFldList, int len, const char *wire);
// Reads the next field: returns the value length (> 0) with *tag, the value in buf (text
// values NUL-terminated; binary ones not) and *isBinary; 0 when every field has been read;
// negative on error (-1 arguments, -2 message ends inside a field, -3 no "=", -4 no field
// number, -5 value does not fit or binary length wrong, -6 length tag not a number, -7 pair
// list without data tag, -8 empty value). After an error the cursor stays where it stopped.
int FixMsgGet(fixmsg_t *msg, int *tag, int bufSize, char *buf, int *isBinary);
// Copies the value of the first <SOH>35= field of a NUL-terminated wire text into out (at
// most outSize - 1 bytes, NUL-terminated). Returns out, or nullptr when there is no MsgType.
char *getFixMsgTypeFromFixMsg(const char *fixMsg, char *out, int outSize);
// Sum of the bytes modulo 256.
unsigned fixCheckSum(const char *data, int len);
// Wire-form check of a packed message before it is sent: BeginString, BodyLength and CheckSum.
// 0, or kFixErrBadPackedMsg (-2016) after logging the reason.
int fixCheckPackedMsg(const char *msg, int len);

} // namespace gl
