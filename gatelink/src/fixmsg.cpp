// FIX message object and codec: building, packing, loading and reading tag=value messages.
#include "fixmsg.h"

#include "clock.h"
#include "codes.h"
#include "fixproto.h"
#include "heap.h"
#include "log.h"
#include "util.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace gl {

namespace {

// Stamped into a message by FixAllocMsg and FixParseMsg. markerOk compares these four bytes, and
// FixFreeMsg, FixHdrSet, FixBdyAdd, FixPackMsg and FixMsgGet act only on a message that carries
// them.
constexpr char kMarker[4] = {'F', 'M', 'S', 'G'};

// One optional field: fixed part followed by len value bytes (not terminated).
struct fmOpt {
    // Field number, also the hash key of the table entry.
    int tag;
    // Number of value bytes stored right after the fixed part; there is no terminator.
    int len;
    char kind; // 'h' header, 't' trailer
    // The value lives in the same allocation as the entry, which FixHdrSet sizes to hold len bytes
    // after the fixed part.
    const char *data() const { return reinterpret_cast<const char *>(this + 1); }
    char *data() { return reinterpret_cast<char *>(this + 1); }
};

// None writes only the library log, Prefixed also prints the line on standard output after "[ERR]
// ", and Plain prints it without a prefix.
enum class Echo { None, Prefixed, Plain };

// One library-log line; the codec's own failures are repeated on standard output.
__attribute__((format(printf, 2, 3))) void fmLog(Echo echo, const char *fmt, ...) {
    // vsnprintf cuts a longer message to 1023 bytes plus NUL, so the logged line is truncated
    // rather than overflowing.
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    libLog(LOG_ERR, "%s", line);
    if (echo == Echo::Prefixed)
        std::printf("[ERR] %s\n", line);
    else if (echo == Echo::Plain)
        std::printf("%s\n", line);
}

bool markerOk(const fixmsg_t *msg) {
    return std::memcmp(msg->marker, kMarker, 4) == 0;
}

// Resets everything but the two large buffers, whose first byte is enough to empty them.
void resetObject(fixmsg_t *msg) {
    // Clears every member laid out before body with one memset, which depends on body coming after
    // all the small fields.
    std::memset(msg, 0, offsetof(fixmsg_t, body));
    msg->body[0] = '\0';
    msg->binFldList[0] = '\0';
    // Points the read cursor at the first field so that FixMsgGet starts from the beginning.
    msg->cursor = msg->body;
}

// The tag value itself serves as the hash.
unsigned optHash(const void *key) {
    return static_cast<unsigned>(*static_cast<const int *>(key));
}
// Only equality matters to the table: 0 on a matching tag, 1 otherwise.
int optCmp(const void *key, const void *payload) {
    return *static_cast<const int *>(key) == static_cast<const fmOpt *>(payload)->tag ? 0 : 1;
}

// Makes the optional-field table on first use.
hsTab *optTable(fixmsg_t *msg) {
    // Both the arena and the table are made lazily and then kept until FixFreeMsg frees the arena.
    // A null result makes FixHdrSet report an hsNewSym error.
    if (msg->optTab) return msg->optTab;
    if (!msg->arena && !(msg->arena = hpMakeArena())) return nullptr;
    msg->optTab = hsMakeTab(msg->arena, kFixOptBuckets, optHash, optCmp);
    return msg->optTab;
}

const fmOpt *optFind(const fixmsg_t *msg, int tag) {
    // With no table, no optional field has been set, so there is nothing to look up.
    if (!msg->optTab) return nullptr;
    return static_cast<const fmOpt *>(hsLookup(msg->optTab, &tag));
}

// Decimal digit count of an unsigned value, for example 34 gives 2 and 4294967295 gives 10.
int digitsOf(unsigned v) {
    return v < 10u           ? 1
           : v < 100u        ? 2
           : v < 1000u       ? 3
           : v < 10000u      ? 4
           : v < 100000u     ? 5
           : v < 1000000u    ? 6
           : v < 10000000u   ? 7
           : v < 100000000u  ? 8
           : v < 1000000000u ? 9
                             : 10;
}

// Two characters per value from 00 to 99. The pair for k starts at offset 2*k, so two digits are
// written per division by 100.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes v in decimal at p; returns the byte after it.
char *putInt(char *p, long long v) {
    // The magnitude is taken as 0 - v in unsigned arithmetic, so the most negative long long does
    // not overflow. For example, -5 writes '-' and then 5.
    unsigned long long u =
        v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    if (v < 0) *p++ = '-';
    // Values that fit in 32 bits, such as field numbers, lengths and sequence numbers, use the
    // cheaper 32-bit division.
    if (u <= 0xFFFFFFFFULL) {
        // Field numbers, lengths and sequence numbers: 32-bit arithmetic.
        auto w = static_cast<unsigned>(u);
        // Digits are filled from the right end backwards. For 12345 (n=5), 45 goes to p+3, then 23
        // to p+1, and the last 1 goes to e[-1], which is p[0].
        int n = digitsOf(w);
        char *e = p + n;
        while (w >= 100) {
            e -= 2;
            std::memcpy(e, kDigitPairs + (w % 100) * 2, 2);
            w /= 100;
        }
        // For 1234, the loop writes 34 at p+2 and leaves w=12 with e=p+2, so the last pair lands
        // at p+0.
        if (w >= 10)
            std::memcpy(e - 2, kDigitPairs + w * 2, 2);
        else
            e[-1] = static_cast<char>('0' + w);
        // Returns p+n, because e has moved back to the start of the digits.
        return p + n;
    }
    // Values above 32 bits count their digits by repeated division, then fill from the right in
    // the same way.
    int n = 1;
    for (unsigned long long t = u; t >= 10; t /= 10)
        ++n;
    char *e = p + n;
    while (u >= 100) {
        e -= 2;
        std::memcpy(e, kDigitPairs + (u % 100) * 2, 2);
        u /= 100;
    }
    if (u >= 10) {
        e -= 2;
        std::memcpy(e, kDigitPairs + u * 2, 2);
    } else {
        *--e = static_cast<char>('0' + u);
    }
    return p + n;
}

// Copies without a terminator and returns the position after the copy, so calls can be chained.
char *putBytes(char *p, const char *s, std::size_t n) {
    std::memcpy(p, s, n);
    return p + n;
}

// Sum of bytes, eight at a time: 16-bit lanes never overflow within 128 words.
unsigned sumBytes(const char *data, std::size_t len) {
    // Each 64-bit word is split into its even and odd bytes held in four 16-bit lanes. A lane
    // gains at most 510 per word, and 128 words give at most 65280, so blocks are capped at 128
    // words to keep each lane below 65536.
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    unsigned total = 0;
    while (len >= 8) {
        std::size_t words = len / 8 < 128 ? len / 8 : 128;
        std::uint64_t acc = 0;
        for (std::size_t i = 0; i < words; ++i) {
            std::uint64_t w;
            std::memcpy(&w, p + i * 8, 8);
            acc += (w & 0x00FF00FF00FF00FFULL) + ((w >> 8) & 0x00FF00FF00FF00FFULL);
        }
        // Folds the 16-bit lanes into two 32-bit halves, each at most 130560, then adds the halves
        // to get the block's plain byte sum.
        acc = (acc & 0x0000FFFF0000FFFFULL) + ((acc >> 16) & 0x0000FFFF0000FFFFULL);
        total += static_cast<unsigned>((acc & 0xFFFFFFFFULL) + (acc >> 32));
        p += words * 8;
        len -= words * 8;
    }
    // The remaining 0 to 7 bytes are added one at a time. The result is the full byte sum, and
    // callers reduce it modulo 256.
    while (len--)
        total += *p++;
    return total;
}

// SendingTime "%Y%m%d-%H:%M:%S" of the current UTC second, formatted once per second.
int sendingTime(char *out) {
    // The cache is per thread, so each thread formats at most once per second. INT64_MIN forces
    // formatting on the first call.
    thread_local std::int64_t cachedSec = INT64_MIN;
    thread_local char cached[32];
    thread_local int cachedLen = 0;
    std::int64_t now = clkNow().sec;
    if (now != cachedSec) {
        std::tm tm = clkUtc(now);
        // The format yields 17 characters, well within 32 bytes.
        cachedLen = static_cast<int>(std::strftime(cached, sizeof cached, "%Y%m%d-%H:%M:%S", &tm));
        cachedSec = now;
    }
    // The output is not terminated; the caller appends the SOH.
    std::memcpy(out, cached, static_cast<std::size_t>(cachedLen));
    return cachedLen;
}

// Work area of the header or trailer walk over the optional fields.
struct fmDump {
    // Destination buffer of kFixMaxBody bytes.
    char *buf;
    // Bytes already in buf; each write advances it.
    int len;
    // Selects which entries to write: 'h' for header or 't' for trailer.
    char kind;
    bool skipSignature; // trailer walk: 93 and 89 are written separately
};

// hsPtab callback. Returning 0 continues the walk, and returning 1 stops it, which the packers
// treat as a failure.
int dumpOpt(void *payload, void *ctx) {
    const auto *e = static_cast<const fmOpt *>(payload);
    auto *d = static_cast<fmDump *>(ctx);
    if (e->kind != d->kind) return 0;
    if (d->skipSignature && (e->tag == 93 || e->tag == 89)) return 0;
    // Needs the digits of the tag, '=' and SOH, plus the value. For example, tag 1128 with 3 bytes
    // needs 4+2+3=9.
    long long need = digitsOf(static_cast<unsigned>(e->tag)) + 2LL + e->len;
    if (d->len + need > kFixMaxBody) {
        fmLog(Echo::Prefixed, "msg body len exceeds the max len(%d)", kFixMaxBody);
        return 1;
    }
    char *p = putInt(d->buf + d->len, e->tag);
    *p++ = '=';
    p = putBytes(p, e->data(), static_cast<std::size_t>(e->len));
    *p++ = kFixSoh;
    d->len = static_cast<int>(p - d->buf);
    return 0;
}

// Trailer part: 93/89 when present, then the other trailer fields. Length or -1.
int packTrailer(fixmsg_t *msg, char *trl) {
    // Writes 93 first, then 89, then the other trailer fields. The walk skips 93 and 89 so that
    // they are not written twice.
    int len = 0;
    const fmOpt *e93 = optFind(msg, 93);
    if (e93) {
        if (e93->len < 1) {
            fmLog(Echo::Prefixed, "fmPackTrailer, wrong pnode->dataLen(%d)", e93->len);
            return -1;
        }
        int n = 0;
        // Values longer than 10 characters are refused before parsing. The field is then written
        // again from the parsed number instead of being copied.
        if (e93->len > 10 || uAtoiN(e93->data(), static_cast<std::size_t>(e93->len), &n) != 0) {
            fmLog(Echo::Prefixed, "invalid SignatureLength(93) value[%.*s]", e93->len, e93->data());
            return -1;
        }
        char *p = putBytes(trl, "93=", 3);
        p = putInt(p, n);
        *p++ = kFixSoh;
        len = static_cast<int>(p - trl);
        const fmOpt *e89 = optFind(msg, 89);
        if (!e89) {
            fmLog(Echo::Prefixed, "has SignatureLength(93) without Signature(89)");
            return -1;
        }
        if (e89->len < 1) {
            fmLog(Echo::Prefixed, "fmPackTrailer, wrong pnode->dataLen(%d)", e89->len);
            return -1;
        }
        // The signature must be exactly as long as SignatureLength says.
        if (e89->len != n) {
            fmLog(Echo::Prefixed, "SignatureLength(93)=%d, but Signature(89) is %d in size", n,
                  e89->len);
            return -1;
        }
        // For example, "93=12" plus SOH is 6 bytes, and with n=12 the total is 6+3+12+1=22.
        int total = len + 3 + n + 1;
        if (total > kFixMaxBody) {
            fmLog(Echo::Prefixed,
                  "bufSz(%d) too small. SignatureLength plus Signature is %d in size", kFixMaxBody,
                  total);
            return -1;
        }
        p = putBytes(p, "89=", 3);
        p = putBytes(p, e89->data(), static_cast<std::size_t>(n));
        *p++ = kFixSoh;
        len = static_cast<int>(p - trl);
    }
    // Remaining trailer fields follow the signature in table walk order.
    if (msg->optTab && msg->optTab->nEntries > 0) {
        fmDump d{trl, len, 't', true};
        int rc = hsPtab(msg->optTab, dumpOpt, &d);
        if (rc != 0) {
            fmLog(Echo::Prefixed,
                  "fmPackTrailer, hsPtab, error during dumping optional trailer "
                  "fields, rc(%d)",
                  rc);
            return -1;
        }
        len = d.len;
    }
    return len;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// Null or empty input gives 0, the same value as a real sum that is a multiple of 256. For
// example, the single byte 'A' (65) gives 65.
unsigned fixCheckSum(const char *data, int len) {
    if (!data || len < 1) return 0;
    return sumBytes(data, static_cast<std::size_t>(len)) % 256;
}

// Allocates nothing. It only resets the caller's object and stamps the marker; the arena and table
// come later, on the first FixHdrSet of an optional field.
int FixAllocMsg(fixmsg_t *msg) {
    if (!msg) {
        fmLog(Echo::None, "fixAllocMsg, first argument should not be NULL");
        return -1;
    }
    resetObject(msg);
    std::memcpy(msg->marker, kMarker, 4);
    return 0;
}

// A null message is a successful no-op. The arena is freed only when the marker shows an
// initialised object.
int FixFreeMsg(fixmsg_t *msg) {
    if (!msg) return 0;
    if (markerOk(msg)) hpFreeArena(msg->arena);
    resetObject(msg);
    return 0;
}

int FixHdrSet(fixmsg_t *msg, int tag, int len, const char *value) {
    if (!msg) {
        fmLog(Echo::None, "fixHeaderSet, first argument should not be NULL");
        return -1;
    }
    if (!markerOk(msg)) {
        fmLog(Echo::None, "fixHeaderSet, invalid fixmsg_t data. may be function sequence error.");
        return -1;
    }
    // These return 1 and store nothing, because FixPackMsg writes them itself from the context and
    // the clock.
    switch (tag) {
    case 8:
    case 9:
    case 34:
    case 49:
    case 52:
    case 56:
        return 1; // filled by the packer
    case 35: {
        if (len < 1 || !value) {
            fmLog(Echo::None, "fixHeaderSet, wrong dataLen(%d) argument", len);
            return -1;
        }
        // A MsgType longer than kFixMaxMsgType is silently cut to that length.
        int n = len > kFixMaxMsgType ? kFixMaxMsgType : len;
        std::memcpy(msg->msgType, value, static_cast<std::size_t>(n));
        msg->msgType[n] = '\0';
        return 0;
    }
    default:
        break;
    }
    // Any other tag becomes an optional header entry, written by FixPackMsg after 52.
    if (tag < 0) {
        fmLog(Echo::None, "fixHeaderSet, wrong tag(%d) argument", tag);
        return -1;
    }
    if (len < 1 || !value) {
        fmLog(Echo::None, "fixHeaderSet, wrong dataLen(%d)", len);
        return -1;
    }
    hsTab *tab = optTable(msg);
    // Entries are sized in whole 8-byte units so that the arena keeps its link words aligned.
    std::size_t size = (sizeof(fmOpt) + static_cast<std::size_t>(len) + 7) & ~std::size_t{7};
    auto *e = tab ? static_cast<fmOpt *>(hsNewSym(tab, &tag, size)) : nullptr;
    if (!e) {
        fmLog(Echo::None, "fixHeaderSet, hsNewSym error");
        return -1;
    }
    e->tag = tag;
    e->len = len;
    e->kind = 'h';
    std::memcpy(e->data(), value, static_cast<std::size_t>(len));
    return 0;
}

// Appends "tag=value" plus SOH to the body, in call order, with no check for duplicate tags.
int FixBdyAdd(fixmsg_t *msg, int tag, int len, const char *value) {
    if (!msg || !markerOk(msg)) {
        fmLog(Echo::None, "FixBdyAdd, invalid fixmsg_t data. may be function sequence error.");
        return -1;
    }
    if (len < 1 || !value) {
        fmLog(Echo::None, "FixBdyAdd, wrong dataLen(%d) argument", len);
        return -1;
    }
    if (tag < 0) {
        fmLog(Echo::None, "FixBdyAdd, wrong tag(%d) argument", tag);
        return -1;
    }
    // Computed in long long, so a len near INT_MAX cannot wrap past the limit check. The 2 covers
    // '=' and SOH.
    long long need =
        static_cast<long long>(len) + msg->bodyLen + digitsOf(static_cast<unsigned>(tag)) + 2;
    if (need > kFixMaxBody) {
        fmLog(Echo::None, "msg body len exceeds the max len(%d)", kFixMaxBody);
        return -1;
    }
    char *p = putInt(msg->body + msg->bodyLen, tag);
    *p++ = '=';
    // Each byte is replaced one-for-one, so the length stays len: SOH becomes 0x02, newline 0x03
    // and NUL 0x04.
    if (tag == 58) {
        // Text must not carry bytes that break the framing or the log lines.
        for (int i = 0; i < len; ++i) {
            char c = value[i];
            *p++ = c == '\x01' ? '\x02' : c == '\n' ? '\x03' : c == '\0' ? '\x04' : c;
        }
    } else {
        p = putBytes(p, value, static_cast<std::size_t>(len));
    }
    *p++ = kFixSoh;
    msg->bodyLen = static_cast<int>(p - msg->body);
    return 0;
}

// The output is 8 and 9, then 35, 49, 56, 34, 52, optional header fields, body, trailer, and 10.
// It returns the length without a NUL terminator, or -1.
int FixPackMsg(const fixs_t *ctx, fixmsg_t *msg, char *out, int outSize) {
    if (!ctx || !msg || !markerOk(msg) || !out || outSize < 1) {
        fmLog(Echo::Prefixed, "FixPackMsg, invalid argument");
        return -1;
    }
    if (!msg->msgType[0]) {
        fmLog(Echo::Prefixed, "You have to call FixHdrSet() to set MsgType(35), before FixSend");
        return -1;
    }
    std::size_t sLen = uStrnlen(ctx->senderCompId, kFixCompIdLen);
    std::size_t tLen = uStrnlen(ctx->targetCompId, kFixCompIdLen);
    if (sLen == 0 || tLen == 0) {
        fmLog(Echo::Prefixed, "fixs_t might have not been intiated. senderID(%.*s) targetID(%.*s)",
              kFixCompIdLen, ctx->senderCompId, kFixCompIdLen, ctx->targetCompId);
        return -1;
    }

    // 1. Header part.
    char hdr[kFixMaxBody];
    char *p = putBytes(hdr, "35=", 3);
    p = putBytes(p, msg->msgType, std::strlen(msg->msgType));
    p = putBytes(p, "\00149=", 4);
    p = putBytes(p, ctx->senderCompId, sLen);
    p = putBytes(p, "\00156=", 4);
    p = putBytes(p, ctx->targetCompId, tLen);
    p = putBytes(p, "\00134=", 4);
    // Uses the current outgoing number without advancing it.
    p = putInt(p, ctx->outSeqNum.load(std::memory_order_relaxed));
    p = putBytes(p, "\00152=", 4);
    p += sendingTime(p);
    *p++ = kFixSoh;
    int hdrLen = static_cast<int>(p - hdr);
    if (msg->optTab && msg->optTab->nEntries > 0) {
        fmDump d{hdr, hdrLen, 'h', false};
        int rc = hsPtab(msg->optTab, dumpOpt, &d);
        if (rc != 0) {
            fmLog(Echo::Prefixed,
                  "fmPackHeader, hsPtab, error during dumping optional header fields, rc(%d)", rc);
            return -1;
        }
        hdrLen = d.len;
    }

    // 2. Body.
    if (hdrLen + msg->bodyLen > kFixMaxBody) {
        fmLog(Echo::Prefixed, "FixPackMsg, msg too long. hdrLen2 + msgBdyLen = (%d) exceeds %d",
              hdrLen + msg->bodyLen, kFixMaxBody);
        return -1;
    }
    // A message with no body field is refused.
    if (msg->bodyLen < 1) {
        fmLog(Echo::Prefixed, "FixPackMsg, wrong fm->msgBdyLen(%d)", msg->bodyLen);
        return -1;
    }

    // 3. Trailer part.
    char trl[kFixMaxBody];
    int trlLen = 0;
    // The trailer is packed only when optional entries exist; otherwise trlLen stays 0.
    if (msg->optTab && msg->optTab->nEntries > 0 && (trlLen = packTrailer(msg, trl)) < 0) return -1;

    // 4. BeginString and BodyLength in front.
    int bodyLength = hdrLen + msg->bodyLen + trlLen;
    char pre[48];
    char *q = putBytes(pre, "8=FIX.", 6);
    // The version is written as two digits, so 44 gives "8=FIX.4.4".
    q = putInt(q, ctx->version / 10);
    *q++ = '.';
    q = putInt(q, ctx->version % 10);
    // "\0019=" is three bytes: SOH, '9' and '='.
    q = putBytes(q, "\0019=", 3);
    q = putInt(q, bodyLength);
    *q++ = kFixSoh;
    int preLen = static_cast<int>(q - pre);
    if (preLen + bodyLength > outSize) {
        fmLog(Echo::Prefixed,
              "FixPackMsg, msg too long. hdrLen1 + iBodyLength = (%d) exceeds given msgBufSz(%d)",
              preLen + bodyLength, outSize);
        return -1;
    }
    int len = preLen + bodyLength;
    // Reserves the seven bytes of "10=nnn" plus SOH.
    if (len + 7 > outSize) {
        fmLog(Echo::Prefixed,
              "FixPackMsg, msg too long. len + checkSumFieldLen = (%d) exceeds given msgBufSz(%d)",
              len + 7, outSize);
        return -1;
    }
    char *w = putBytes(out, pre, static_cast<std::size_t>(preLen));
    w = putBytes(w, hdr, static_cast<std::size_t>(hdrLen));
    w = putBytes(w, msg->body, static_cast<std::size_t>(msg->bodyLen));
    if (trlLen > 0) w = putBytes(w, trl, static_cast<std::size_t>(trlLen));

    // 5. CheckSum over everything written.
    unsigned sum = sumBytes(out, static_cast<std::size_t>(len)) % 256;
    w[0] = '1';
    w[1] = '0';
    w[2] = '=';
    w[3] = static_cast<char>('0' + sum / 100);
    w[4] = static_cast<char>('0' + sum / 10 % 10);
    w[5] = static_cast<char>('0' + sum % 10);
    w[6] = kFixSoh;
    return len + 7;
}

// Copies the wire bytes into body and resets the read state for FixMsgGet. The marker is stamped
// before the length check, so the object is marked even when -2 is returned.
int FixParseMsg(fixmsg_t *msg, const char *binFldList, int len, const char *wire) {
    if (!msg || len < 1 || !wire) {
        fmLog(Echo::Prefixed, "FixParseMsg, invalid argument, msgLen(%d)", len);
        return -1;
    }
    std::memcpy(msg->marker, kMarker, 4);
    if (len > kFixMaxBody) {
        fmLog(Echo::Prefixed, "msg too long. msgLen(%d) > %d", len, kFixMaxBody);
        return -2;
    }
    std::memcpy(msg->body, wire, static_cast<std::size_t>(len));
    msg->bodyLen = len;
    msg->cursor = msg->body;
    msg->msgType[0] = '\0';
    msg->pendBinTag = 0;
    msg->pendBinLen = 0;
    // The list is cleared before validation, so on a -3 to -8 failure no binary pairs are in force
    // while the body stays loaded.
    msg->binFldList[0] = '\0';

    const char *list = binFldList ? binFldList : "";
    std::size_t listLen = uStrnlen(list, kFixMaxBinFldList + 1);
    if (listLen > static_cast<std::size_t>(kFixMaxBinFldList)) {
        fmLog(Echo::Prefixed, "binFldList too long. msgLen(%d) > %d",
              static_cast<int>(std::strlen(list)), kFixMaxBinFldList);
        return -3;
    }
    // Pairs "(" lenTag "," dataTag ")" with 1 to 10 digits each, nothing in between.
    std::size_t i = 0;
    // Stops after kFixMaxTagDigits digits. A longer run therefore leaves a digit where ',' or ')'
    // is expected, and the pair is refused.
    auto digits = [&]() {
        std::size_t n = 0;
        while (n < static_cast<std::size_t>(kFixMaxTagDigits) && i < listLen && isDigit(list[i])) {
            ++i;
            ++n;
        }
        return n;
    };
    auto fail = [&](int rc) {
        fmLog(Echo::Prefixed, "binFldList format error at offset(%ld)", static_cast<long>(i));
        return rc;
    };
    // For example, "(95,96)(93,89)" passes, while "(95,96" fails with -8 at the end of the list.
    while (i < listLen) {
        if (list[i] != '(') return fail(-4);
        ++i;
        if (digits() == 0) return fail(-5);
        if (i >= listLen || list[i] != ',') return fail(-6);
        ++i;
        if (digits() == 0) return fail(-7);
        if (i >= listLen || list[i] != ')') return fail(-8);
        ++i;
    }
    std::memcpy(msg->binFldList, list, listLen);
    msg->binFldList[listLen] = '\0';
    return 0;
}

// Reads the field at the cursor and advances past it. It returns the value length, 0 at the end of
// the body, -2 when the body ends inside a field, and other negatives for malformed fields.
int FixMsgGet(fixmsg_t *msg, int *tag, int bufSize, char *buf, int *isBinary) {
    if (!msg || !tag || !buf || bufSize < 1) {
        fmLog(Echo::Prefixed, "FixMsgGet, invalid argument, bufSz(%d)", bufSize);
        return -1;
    }
    if (!markerOk(msg)) {
        fmLog(Echo::Prefixed, "FixMsgGet, invalid fixmsg_t data. may be function sequence error.");
        return -1;
    }
    const char *base = msg->body;
    const char *end = base + msg->bodyLen;
    const char *p = msg->cursor;
    if (p >= end) return 0;

    // Field number.
    const char *numStart = p;
    long long num = 0;
    // Reading stops at kFixMaxTagDigits digits, so a longer number fails on the missing '=' below.
    while (p < end && p - numStart < kFixMaxTagDigits && isDigit(*p))
        num = num * 10 + (*p++ - '0');
    // An empty number at the very end counts as truncation (-2), not as a format error.
    if (p == numStart) {
        if (p >= end) return -2;
        fmLog(Echo::Prefixed, "lack tag near msg offset(%ld)", static_cast<long>(p - base));
        return -4;
    }
    if (p >= end) {
        msg->cursor = p;
        return -2;
    }

    // Length tag of a binary pair?
    bool isLengthTag = false;
    if (msg->binFldList[0]) {
        // The key is "(" num ",", so tag 5 cannot match inside "(95,". A hit records the data tag;
        // its length comes from this field's value further down.
        char key[24];
        char *k = key;
        *k++ = '(';
        k = putInt(k, num);
        *k++ = ',';
        *k = '\0';
        if (const char *hit = std::strstr(msg->binFldList, key)) {
            const char *d = hit + (k - key);
            long long dataTag = 0;
            int nd = 0;
            while (nd < kFixMaxTagDigits && isDigit(d[nd]))
                dataTag = dataTag * 10 + (d[nd++] - '0');
            if (nd == 0) {
                msg->cursor = p;
                fmLog(Echo::Prefixed, "lack second tag in pairs of binFldList near %s", d);
                return -7;
            }
            msg->pendBinTag = static_cast<int>(dataTag);
            msg->pendBinLen = 0;
            isLengthTag = true;
        }
    }

    if (*p != '=') {
        msg->cursor = p;
        fmLog(Echo::Prefixed, "no '=' at correct position, near msg offset(%ld)",
              static_cast<long>(p - base));
        return -3;
    }
    ++p;
    const char *val = p;
    int valLen = 0;

    // A data tag announced by an earlier length field with a positive length is read as exactly
    // that many bytes, which may include SOH. The length field must therefore come before its data
    // field.
    if (num == msg->pendBinTag && msg->pendBinTag >= 1 && msg->pendBinLen >= 1) {
        if (isBinary) *isBinary = 1;
        int n = msg->pendBinLen;
        if (bufSize < n) {
            msg->cursor = val;
            fmLog(Echo::Prefixed,
                  "bufSz(%d) is smaller than previously specified binary data length(%d)", bufSize,
                  n);
            return -5;
        }
        // There must be room for n bytes plus the closing SOH; otherwise the body is treated as
        // truncated.
        if (end - val <= n) {
            msg->cursor = val;
            return -2;
        }
        if (val[n] != kFixSoh) {
            msg->cursor = val;
            fmLog(Echo::Plain, "binary data is longer than previously specified data length(%d)",
                  n);
            return -5;
        }
        std::memcpy(buf, val, static_cast<std::size_t>(n));
        msg->pendBinTag = 0;
        msg->pendBinLen = 0;
        msg->cursor = val + n + 1;
        *tag = static_cast<int>(num);
        return n;
    }

    // Sets the optional output flag for a plain text value, mirroring the 1 set for binary data.
    if (isBinary) *isBinary = 0;
    // Text value: up to the next SOH, at most bufSize - 1 bytes.
    long long avail = end - val;
    // The SOH must be among the first bufSize bytes. For example, with bufSize 8, a 7-byte value
    // fits together with its NUL, but an 8-byte value gives -5.
    long long limit = bufSize; // bytes [0, bufSize - 1] may hold the SOH
    std::size_t span = static_cast<std::size_t>(avail < limit ? avail : limit);
    const void *soh = fixFindSoh(val, span);
    if (!soh) {
        msg->cursor = val;
        // When fewer than bufSize bytes remain and there is no SOH, the body ended early.
        if (avail < limit) return -2;
        fmLog(Echo::Prefixed, "bufSz is too small");
        return -5;
    }
    valLen = static_cast<int>(static_cast<const char *>(soh) - val);
    if (valLen == 0) {
        msg->cursor = val;
        fmLog(Echo::Prefixed, "tag(%.*s) with no value", static_cast<int>(val - 1 - numStart),
              numStart);
        return -8;
    }
    std::memcpy(buf, val, static_cast<std::size_t>(valLen));
    buf[valLen] = '\0';
    // The parsed length arms the pending data tag. A value of 0 or below leaves the next data
    // field to be read as text.
    if (isLengthTag) {
        int n = 0;
        if (uAtoi(buf, &n) != 0) {
            msg->pendBinLen = 0;
            msg->cursor = val;
            fmLog(Echo::Prefixed, "invalid data[%s] near msg offset(%ld)", buf,
                  static_cast<long>(val - base));
            return -6;
        }
        msg->pendBinLen = n;
    }
    msg->cursor = val + valLen + 1;
    *tag = static_cast<int>(num);
    return valLen;
}

// Needs a NUL-terminated input and looks for SOH followed by "35=", so a 35 at the very start of
// the string is not found. The value is cut to outSize-1 bytes.
char *getFixMsgTypeFromFixMsg(const char *fixMsg, char *out, int outSize) {
    if (!fixMsg || !out || outSize < 1) return nullptr;
    const char *hit = std::strstr(fixMsg, "\00135=");
    if (!hit) return nullptr;
    const char *v = hit + 4;
    int n = 0;
    while (n < outSize - 1 && v[n] != '\0' && v[n] != kFixSoh) {
        out[n] = v[n];
        ++n;
    }
    out[n] = '\0';
    return out;
}

// Checks that the message starts with "8=FIX", that 9 follows the first SOH directly, that
// BodyLength matches the real byte count, and that the trailing CheckSum is correct. It returns 0
// or kFixErrBadPackedMsg.
int fixCheckPackedMsg(const char *msg, int len) {
    if (!msg || len < 5 || std::memcmp(msg, "8=FIX", 5) != 0) {
        fmLog(Echo::None, "FixSend, invalid BeginString(8) field");
        return kFixErrBadPackedMsg;
    }
    const auto n = static_cast<std::size_t>(len);
    const char *firstSoh = static_cast<const char *>(std::memchr(msg, kFixSoh, n));
    // With no SOH at all, v stays null and the message is reported as lacking BodyLength.
    if (firstSoh) {
        std::size_t rest = n - static_cast<std::size_t>(firstSoh + 1 - msg);
        if (rest < 2 || firstSoh[1] != '9' || firstSoh[2] != '=') {
            fmLog(Echo::None, "FixSend, invalid msg data between BeginString(8) and BodyLength(9)");
            return kFixErrBadPackedMsg;
        }
    }
    // The BodyLength value and the SOH that ends it.
    const char *v = firstSoh ? firstSoh + 3 : nullptr;
    const char *end = msg + len;
    const char *vEnd =
        v ? static_cast<const char *>(std::memchr(v, kFixSoh, static_cast<std::size_t>(end - v)))
          : nullptr;
    if (!vEnd) {
        fmLog(Echo::None, "lack BodyLength(9)");
        return kFixErrBadPackedMsg;
    }
    long long bodyLength = 0;
    // The value must be 1 to 10 digits. Using long long keeps a 10-digit value from overflowing.
    bool numeric = vEnd > v && vEnd - v <= 10;
    for (const char *c = v; numeric && c < vEnd; ++c) {
        if (!isDigit(*c))
            numeric = false;
        else
            bodyLength = bodyLength * 10 + (*c - '0');
    }
    // Subtracts the SOH ending 9 (1 byte) and the 7-byte checksum field. For example,
    // "8=FIX.4.4|9=5|35=0|10=xxx|" has len 26 and the SOH after 9 at offset 13, so 26-13-8=5, the
    // size of "35=0|".
    long long actual = static_cast<long long>(len) - (vEnd - msg) - 8;
    if (!numeric || bodyLength != actual) {
        fmLog(Echo::None, "FixSend, BodyLength=%d not match the actual msg length=%d",
              numeric ? static_cast<int>(bodyLength) : -1, static_cast<int>(actual));
        return kFixErrBadPackedMsg;
    }
    // Here actual >= 0, so the last seven bytes lie after field 9.
    const char *cs = end - 7;
    bool ok = std::memcmp(cs, "10=", 3) == 0 && isDigit(cs[3]) && isDigit(cs[4]) &&
              isDigit(cs[5]) && cs[6] == kFixSoh;
    if (ok) {
        unsigned want =
            static_cast<unsigned>((cs[3] - '0') * 100 + (cs[4] - '0') * 10 + (cs[5] - '0'));
        // The stated value must equal the byte sum modulo 256 of everything before "10=".
        ok = want == fixCheckSum(msg, len - 7);
    }
    if (!ok) {
        fmLog(Echo::None, "FixSend, invalid checksum");
        return kFixErrBadPackedMsg;
    }
    return 0;
}

} // namespace gl
