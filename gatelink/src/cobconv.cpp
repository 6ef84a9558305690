// Record layouts and record/FIX conversion.
#include "cobconv.h"
#include "gatelink.h"

#include "fixmsg.h"
#include "log.h"
#include "prof.h"
#include "util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace gl {

namespace {

// Every row of both tables uses the default field conversion in both directions, which is one of
// the conditions cob2Fix and fix2Cob check before they try a section's plan.
constexpr cobFldConvFn kConv = cobDefaultFldConv;
// Offsets beyond this are refused: no record comes near it, and it keeps width and length
// arithmetic far from overflow.
constexpr int kCobMaxOffset = 1 << 24;

// File conversion table (file channel).
const ZelConvEntry kFileTable[] = {
    {"F01", "UF01", "0101", kConv, kConv}, {"F02", "UF02", "0102", kConv, kConv},
    {"F03", "UF03", "0103", kConv, kConv}, {"F04", "UF04", "0104", kConv, kConv},
    {"F11", "UF11", "0111", kConv, kConv}, {"F12", "UF12", "0112", kConv, kConv},
    {"F13", "UF13", "0113", kConv, kConv}, {"F14", "UF14", "0114", kConv, kConv},
};

// Message conversion table (message channel). Function code: family digits (F 01, L 02,
// O 03, T 04, C 05, TD 07, P 08, Y 10) followed by the name's two digits.
const ZelConvEntry kMsgTable[] = {
    {"F05", "UF05", "0105", kConv, kConv},   {"F06", "UF06", "0106", kConv, kConv},
    {"F15", "UF15", "0115", kConv, kConv},   {"F16", "UF16", "0116", kConv, kConv},
    {"F21", "UF21", "0121", kConv, kConv},   {"F22", "UF22", "0122", kConv, kConv},
    {"L01", "UL01", "0201", kConv, kConv},   {"L02", "UL02", "0202", kConv, kConv},
    {"L03", "UL03", "0203", kConv, kConv},   {"L04", "UL04", "0204", kConv, kConv},
    {"L97", "UL97", "0297", kConv, kConv},   {"L98", "UL98", "0298", kConv, kConv},
    {"L99", "UL99", "0299", kConv, kConv},   {"O01", "UO01", "0301", kConv, kConv},
    {"O02", "UO02", "0302", kConv, kConv},   {"O03", "UO03", "0303", kConv, kConv},
    {"O20", "UO20", "0320", kConv, kConv},   {"T01", "UT01", "0401", kConv, kConv},
    {"T02", "UT02", "0402", kConv, kConv},   {"T20", "UT20", "0420", kConv, kConv},
    {"TD01", "UTD01", "0701", kConv, kConv}, {"TD02", "UTD02", "0702", kConv, kConv},
    {"P01", "UP01", "0801", kConv, kConv},   {"P02", "UP02", "0802", kConv, kConv},
    {"P10", "UP10", "0810", kConv, kConv},   {"C01", "UC01", "0501", kConv, kConv},
    {"C02", "UC02", "0502", kConv, kConv},   {"C03", "UC03", "0503", kConv, kConv},
    {"C04", "UC04", "0504", kConv, kConv},   {"C05", "UC05", "0505", kConv, kConv},
    {"C06", "UC06", "0506", kConv, kConv},   {"C07", "UC07", "0507", kConv, kConv},
    {"C08", "UC08", "0508", kConv, kConv},   {"C09", "UC09", "0509", kConv, kConv},
    {"C10", "UC10", "0510", kConv, kConv},   {"C11", "UC11", "0511", kConv, kConv},
    {"C12", "UC12", "0512", kConv, kConv},   {"C13", "UC13", "0513", kConv, kConv},
    {"C14", "UC14", "0514", kConv, kConv},   {"C15", "UC15", "0515", kConv, kConv},
    {"C16", "UC16", "0516", kConv, kConv},   {"C17", "UC17", "0517", kConv, kConv},
    {"C20", "UC20", "0520", kConv, kConv},   {"C21", "UC21", "0521", kConv, kConv},
    {"C22", "UC22", "0522", kConv, kConv},   {"C23", "UC23", "0523", kConv, kConv},
    {"C24", "UC24", "0524", kConv, kConv},   {"C28", "UC28", "0528", kConv, kConv},
    {"C29", "UC29", "0529", kConv, kConv},   {"C31", "UC31", "0531", kConv, kConv},
    {"C32", "UC32", "0532", kConv, kConv},   {"C33", "UC33", "0533", kConv, kConv},
    {"C34", "UC34", "0534", kConv, kConv},   {"C35", "UC35", "0535", kConv, kConv},
    {"C36", "UC36", "0536", kConv, kConv},   {"C37", "UC37", "0537", kConv, kConv},
    {"C38", "UC38", "0538", kConv, kConv},   {"C41", "UC41", "0541", kConv, kConv},
    {"C42", "UC42", "0542", kConv, kConv},   {"C61", "UC61", "0561", kConv, kConv},
    {"C62", "UC62", "0562", kConv, kConv},   {"C63", "UC63", "0563", kConv, kConv},
    {"C64", "UC64", "0564", kConv, kConv},   {"C65", "UC65", "0565", kConv, kConv},
    {"C66", "UC66", "0566", kConv, kConv},   {"C67", "UC67", "0567", kConv, kConv},
    {"C68", "UC68", "0568", kConv, kConv},   {"C69", "UC69", "0569", kConv, kConv},
    {"Y01", "UY01", "1001", kConv, kConv},   {"Y02", "UY02", "1002", kConv, kConv},
    {"Y03", "UY03", "1003", kConv, kConv},   {"Y04", "UY04", "1004", kConv, kConv},
    {"Y05", "UY05", "1005", kConv, kConv},   {"Y06", "UY06", "1006", kConv, kConv},
    {"L05", "UL05", "0205", kConv, kConv},   {"L06", "UL06", "0206", kConv, kConv},
    {"L07", "UL07", "0207", kConv, kConv},   {"L09", "UL09", "0209", kConv, kConv},
    {"L10", "UL10", "0210", kConv, kConv},   {"L11", "UL11", "0211", kConv, kConv},
    {"L12", "UL12", "0212", kConv, kConv},   {"L13", "UL13", "0213", kConv, kConv},
    {"L14", "UL14", "0214", kConv, kConv},   {"C51", "UC51", "0551", kConv, kConv},
    {"C52", "UC52", "0552", kConv, kConv},
};

constexpr int kFileRows = static_cast<int>(sizeof kFileTable / sizeof kFileTable[0]);
constexpr int kMsgRows = static_cast<int>(sizeof kMsgTable / sizeof kMsgTable[0]);
// Adding or removing a row in either table breaks the build here. cobFileTable and cobMsgTable
// report these counts to their callers.
static_assert(kFileRows == 8 && kMsgRows == 85);

// A token of a const text: [p, p + n).
struct cobTok {
    const char *p = nullptr;
    int n = 0;
};

// Skips leading delimiters (blank and comma, and "-" when offsets are read) and takes the
// token up to the next delimiter. false when none is left.
bool nextTok(const char *&s, bool offsets, cobTok &t) {
    // With offsets set, "10-15" reads as the two tokens "10" and "15", so a first-last pair is two
    // tokens. Column names keep any "-".
    auto delim = [offsets](char c) { return c == ' ' || c == ',' || (offsets && c == '-'); };
    while (*s && delim(*s))
        ++s;
    if (!*s) return false;
    // s is left on the delimiter or NUL after the token, so the next call carries on from there.
    t.p = s;
    while (*s && !delim(*s))
        ++s;
    t.n = static_cast<int>(s - t.p);
    return true;
}

// Linear search comparing at most kCobMaxColName characters. The earliest column of a name is
// returned, so a duplicated name always resolves to its first column.
const cobColumn *findColumn(const cobLayout *layout, const char *name) {
    for (int i = 0; i < layout->nCols; ++i)
        if (std::strncmp(layout->cols[i].name, name, kCobMaxColName) == 0) return &layout->cols[i];
    return nullptr;
}

// Copies a bound column (whole width, stopping at a NUL) into buf, NUL-terminated.
int copyColumn(const cobColumn *col, int bufSize, char *buf) {
    // pos must already be bound by cobParseOneMsg. A width equal to bufSize leaves no room for the
    // NUL: a 10-wide column needs a buffer of at least 11.
    if (col->width >= bufSize) return -2;
    int n = 0;
    while (n < col->width && col->pos[n] != '\0') {
        buf[n] = col->pos[n];
        ++n;
    }
    buf[n] = '\0';
    return 0;
}

// Fills a column of rec with value, left-aligned and blank-padded.
int setColumn(const cobColumn *c, int valueLen, const char *value, int recSize, char *rec) {
    // A negative or over-wide value gives -2. A column reaching past recSize gives -3; for
    // example, last 99 needs recSize 100.
    if (valueLen > c->width || valueLen < 0) return -2;
    if (c->last + 1 > recSize) return -3;
    char *dst = rec + c->first;
    // Blanking the whole width first means a shorter value leaves trailing blanks rather than the
    // bytes of an earlier value.
    std::memset(dst, ' ', static_cast<std::size_t>(c->width));
    std::memcpy(dst, value, static_cast<std::size_t>(valueLen));
    return 0;
}

// Reads the section's colName and cobOffset lists side by side, one first-last pair per name. For
// example, colName "35,49" with cobOffset "0-1,2-9" gives column 35 at 0..1 (width 2) and column
// 49 at 2..9 (width 8). Columns are appended after layout->nCols, so callers reset it first. On an
// error the columns already added stay in the layout.
int buildLayout(pfProfile *pf, const char *recName, cobLayout *layout, const char *path) {
    if (!pf || pfSetSection(pf, recName) != 0) {
        libLog(LOG_ERR, "fail to find [%s] section in %s", recName, path ? path : "");
        return GL_CONV_NO_SECTION;
    }
    const char *names = pfGetValue(pf, "colName");
    if (!names) {
        libLog(LOG_ERR, "fail to find colName definition in [%s] section", recName);
        return GL_CONV_NO_COLNAME;
    }
    const char *offs = pfGetValue(pf, "cobOffset");
    if (!offs) {
        libLog(LOG_ERR, "fail to find cobOffset definition in [%s] section", recName);
        return GL_CONV_NO_COBOFFSET;
    }
    cobTok nm, a, b;
    // names is advanced before offs, so when the names run out the offsets are left untouched for
    // the check after the loop.
    while (nextTok(names, false, nm) && nextTok(offs, true, a)) {
        int first = 0, last = 0;
        if (uAtoiN(a.p, static_cast<std::size_t>(a.n), &first) != 0) {
            libLog(LOG_ERR, "column(%.*s), wrong first cobOffset value(%.*s)", nm.n, nm.p, a.n,
                   a.p);
            return GL_CONV_BAD_FIRST;
        }
        // A first offset with no partner, such as a trailing "10", is reported with an empty
        // second value.
        bool haveB = nextTok(offs, true, b);
        if (!haveB || uAtoiN(b.p, static_cast<std::size_t>(b.n), &last) != 0) {
            libLog(LOG_ERR, "column(%.*s), wrong second cobOffset value(%.*s)", nm.n, nm.p,
                   haveB ? b.n : 0, haveB ? b.p : "");
            return GL_CONV_BAD_LAST;
        }
        // The limits are checked only after both offsets parse, so a malformed offset is reported
        // ahead of a column-count overflow.
        if (layout->nCols >= kCobMaxCols) {
            libLog(LOG_ERR, "[%s] section has more than %d columns", recName, kCobMaxCols);
            return GL_CONV_LAYOUT_LIMIT;
        }
        // nm.n may equal kCobMaxColName, and the NUL is then written at that index of c.name.
        if (nm.n > kCobMaxColName) {
            libLog(LOG_ERR, "column(%.*s...) in [%s] section, name longer than %d characters",
                   kCobMaxColName, nm.p, recName, kCobMaxColName);
            return GL_CONV_LAYOUT_LIMIT;
        }
        // Refusing last < first keeps every width at least 1. Keeping last below 1 << 24 keeps
        // width and last + 1 far inside int.
        if (last < first || last >= kCobMaxOffset) {
            libLog(LOG_ERR, "column(%.*s) in [%s] section, wrong cobOffset pair(%d-%d)", nm.n, nm.p,
                   recName, first, last);
            return GL_CONV_LAYOUT_LIMIT;
        }
        cobColumn &c = layout->cols[layout->nCols++];
        std::memcpy(c.name, nm.p, static_cast<std::size_t>(nm.n));
        c.name[nm.n] = '\0';
        c.first = first;
        c.last = last;
        c.width = last - first + 1;
        // pos stays null until cobParseOneMsg binds the layout to a record; cobGetTheField refuses
        // a column whose pos is null.
        c.pos = nullptr;
    }
    if (nextTok(names, false, nm) || nextTok(offs, true, a)) {
        libLog(LOG_ERR, "the pairs of colName & cobOffset do not match");
        return GL_CONV_PAIRS_MISMATCH;
    }
    return 0;
}

// The file channel loads its profile from disk and frees it on every call. The message channel
// reads the profile the channel already holds.
int buildChannelLayout(const cobChannel *ch, const ZelConvEntry *row, cobLayout *layout) {
    return ch->fileChannel ? openCobParser(ch->profilePath, row->name, layout)
                           : openCobParser2(ch->profile, row->name, layout);
}

// Frees the message object on every exit path.
struct MsgGuard {
    fixmsg_t *msg;
    ~MsgGuard() { FixFreeMsg(msg); }
};

// F03 on the file channel: the data after column 95 becomes field 96.
int cob2FixAddVarFld(const ZelConvEntry *row, const cobLayout *layout, int recLen, const char *rec,
                     fixmsg_t *msg) {
    // Column 95 holds the length of the variable data, which starts at the byte after that column.
    // For example, with 95 at 40..43 reading "0012", the 12 bytes from offset 44 become field 96.
    int len = 0;
    char *data = nullptr;
    if (getCobVarColDef(layout, "95", &len, &data, true) != 0) {
        libLog(LOG_ERR, "cob2FixAddVarFld(%s), getCobVarColDef error", row->msgType);
        return -1;
    }
    // A zero length adds no field 96 and is not an error.
    if (len == 0) return 0;
    // have counts the record bytes from data up to recLen, in 64 bits. A negative length, or one
    // larger than have, is refused before FixBdyAdd reads from data.
    long long have = recLen - (data - rec);
    if (len < 0 || len > have) {
        libLog(LOG_ERR,
               "cob2FixAddVarFld(%s), varDataLen(%d) does not fit the record, %lld bytes "
               "follow the fixed part",
               row->msgType, len, have);
        return -1;
    }
    int rc = FixBdyAdd(msg, 96, len, data);
    if (rc != 0) {
        libLog(LOG_ERR, "cob2FixAddVarFld(%s), FixBdyAdd(%d) failure, rc(%d)", row->msgType, 96,
               rc);
        return rc;
    }
    return 0;
}

// C31 on the message channel: N six-character Symbols after column 81012, each a field 55.
int cob2FixAddIterFld(const ZelConvEntry *row, const cobLayout *layout, int recLen, const char *rec,
                      fixmsg_t *msg) {
    // Column 81012 holds the item count, and the items start right after it at six bytes each; for
    // example, a count of 3 needs 18 bytes after the column.
    int count = 0;
    char *items = nullptr;
    if (getCobVarColDef(layout, "81012", &count, &items, false) != 0) {
        libLog(LOG_ERR, "cob2FixAddIterFld(%s), getCobVarColDef error", row->msgType);
        return -1;
    }
    // A count of zero or below adds no field 55.
    if (count <= 0) return 0;
    long long have = recLen - (items - rec);
    // Multiplying as long long keeps 6 * count from overflowing int for a large count.
    if (6LL * count > have) {
        libLog(LOG_ERR, "cob2FixAddIterFld(%s), %d items need %lld bytes, the record has %lld",
               row->msgType, count, 6LL * count, have);
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        int rc = FixBdyAdd(msg, 55, 6, items + 6 * i);
        if (rc != 0) {
            libLog(LOG_ERR, "cob2FixAddIterFld(%s), FixBdyAdd(%d) failure, rc(%d)", row->msgType,
                   55, rc);
            return rc;
        }
    }
    return 0;
}

// Steps 3-7 of cob2Fix: the message object, one field per column, the extra step, packing.
int cob2FixConv(const cobChannel *ch, const ZelConvEntry *row, const cobLayout *layout, int recLen,
                const char *rec, int outSize, char *out) {
    // Header field 35 carries the message type. Each column name must parse as a field number, and
    // each value, cut at its first NUL, passes through the row's conversion and is added in layout
    // order. Failures of FixAllocMsg, FixHdrSet and FixPackMsg turn a non-negative code into -1.
    // FixBdyAdd's codes are returned as they come.
    const char *mt = row->msgType;
    fixmsg_t msg;
    int rc = FixAllocMsg(&msg);
    if (rc != 0) {
        libLog(LOG_ERR, "cob2FixConv(%s), FixAllocMsg failure, rc(%d)", mt, rc);
        return rc < 0 ? rc : -1;
    }
    MsgGuard guard{&msg};
    rc = FixHdrSet(&msg, 35, static_cast<int>(std::strlen(mt)), mt);
    if (rc != 0) {
        libLog(LOG_ERR, "cob2FixConv(%s), FixHdrSet(35) failure, rc(%d)", mt, rc);
        return rc < 0 ? rc : -1;
    }
    // Both buffers are kCobValueBuf long; copyColumn refuses a column as wide as that, so value
    // always ends in a NUL.
    char value[kCobValueBuf];
    char conv[kCobValueBuf];
    for (int i = 0; i < layout->nCols; ++i) {
        const cobColumn &c = layout->cols[i];
        int tag = 0;
        if (uAtoi(c.name, &tag) != 0) {
            libLog(LOG_ERR, "cob2FixConv(%s), uAtoi(%s) error", mt, c.name);
            return -1;
        }
        rc = copyColumn(&c, kCobValueBuf, value);
        if (rc != 0) {
            libLog(LOG_ERR, "cob2FixConv(%s), cobGetTheField(%s) error, rc(%d)", mt, c.name, rc);
            return rc;
        }
        // The conversion returns the length written to conv, or a negative code. The default one
        // copies value with its NUL and returns its strlen.
        int n = row->cob2FixFldConvFunc(c.name, value, kCobValueBuf, conv);
        if (n < 0) {
            libLog(LOG_ERR, "cob2FixConv(%s), cob2FixFldConvFunc(%s=%s) error, rc(%d)", mt, c.name,
                   value, n);
            return n;
        }
        rc = FixBdyAdd(&msg, tag, n, conv);
        if (rc != 0) {
            libLog(LOG_ERR, "cob2FixConv(%s), FixBdyAdd(%s) failure, rc(%d)", mt, c.name, rc);
            return rc;
        }
    }
    // Only F03 of the file table and C31 of the message table get a step after the plain columns;
    // the channel test keeps a row of one table from taking the other's step.
    if (ch->fileChannel && std::strcmp(row->name, "F03") == 0) {
        rc = cob2FixAddVarFld(row, layout, recLen, rec, &msg);
        if (rc != 0) {
            libLog(LOG_ERR, "cob2FixConv(%s), cob2FixAddVarFld failure. rc(%d)", mt, rc);
            return rc;
        }
    } else if (!ch->fileChannel && std::strcmp(row->name, "C31") == 0) {
        rc = cob2FixAddIterFld(row, layout, recLen, rec, &msg);
        if (rc != 0) {
            libLog(LOG_ERR, "cob2FixConv(%s), cob2FixAddIterFld failure. rc(%d)", mt, rc);
            return rc;
        }
    }
    // FixPackMsg returns the packed length. Zero is treated as a failure, so a successful result
    // is always positive.
    rc = FixPackMsg(ch->ctx, &msg, out, outSize);
    if (rc <= 0) {
        libLog(LOG_ERR, "cob2FixConv(%s), FixPackMsg failure. rc(%d)", mt, rc);
        return rc < 0 ? rc : -1;
    }
    return rc;
}

// F13 on the file channel: the binary field after 95 goes right after the fixed part.
int fix2CobAddVarFld(const ZelConvEntry *row, const cobLayout *layout, fixmsg_t *msg, int fixedLen,
                     int bufSize, char *buf, char *val) {
    // The record already holds column 95, because the field walk stops right after field 95 on the
    // file channel. The next FixMsgGet therefore returns the field that follows it, read into val,
    // the caller's buffer. Its bytes are copied right after the fixed part; for example, length 20
    // with fixedLen 60 fills buf[60..79].
    int len = 0;
    char *after = nullptr;
    if (getCobVarColDef(layout, "95", &len, &after, true) != 0) return -1;
    if (len == 0) return 0;
    if (len < 0) {
        libLog(LOG_ERR, "fix2CobAddVarFld(%s), invalid varDataLen(%d)", row->name, len);
        return -1;
    }
    int tag = 0, bin = 0;
    int n = FixMsgGet(msg, &tag, kCobValueBuf, val, &bin);
    if (n == 0) {
        libLog(LOG_ERR,
               "fix2CobAddVarFld(%s), lack one variant-length field at the end of FIX msg.",
               row->name);
        return -1;
    }
    if (n < 0) {
        libLog(LOG_ERR, "fix2CobAddVarFld, FixMsgGet error, rc(%d).", n);
        return -1;
    }
    // Room is checked before the lengths are compared, so a declared length beyond the buffer is
    // reported as such even when the FIX value has the same length.
    int room = bufSize - fixedLen;
    if (len > room) {
        libLog(LOG_ERR,
               "fix2CobAddVarFld(%s), length of Variant-Length Field in FIX msg (%d) is longer "
               "than User Buffer Size (%d).",
               row->name, len, room);
        return -1;
    }
    // The declared length in column 95 must equal the length of the field actually read.
    if (len != n) {
        libLog(LOG_ERR, "fix2CobAddVarFld(%s), varDataLen(%d) <> fixValLen(%d).", row->name, len,
               n);
        return -1;
    }
    std::memcpy(buf + fixedLen, val, static_cast<std::size_t>(len));
    return len;
}

// Finds <SOH>tag= in fix[from, len) and the value up to the next SOH. false when either is
// missing.
bool findField(const char *fix, int len, int from, const char *tag, int *valBegin, int *valEnd) {
    // key holds SOH, the tag and '='; the callers pass only "55" and "44".
    char key[16];
    int k = 0;
    key[k++] = '\x01';
    for (const char *t = tag; *t; ++t)
        key[k++] = *t;
    key[k++] = '=';
    // The leading SOH in the key stops "155=" from being taken for "55=". The value ends at the
    // next SOH, which must lie before len.
    for (int i = from; i + k <= len; ++i) {
        if (fix[i] != '\x01' || std::memcmp(fix + i, key, static_cast<std::size_t>(k)) != 0)
            continue;
        int b = i + k;
        const void *soh = std::memchr(fix + b, '\x01', static_cast<std::size_t>(len - b));
        if (!soh) return false;
        *valBegin = b;
        *valEnd = static_cast<int>(static_cast<const char *>(soh) - fix);
        return true;
    }
    return false;
}

// C67 on the message channel: N Symbol/Price pairs (55/44) into 13-character items after
// column 81035. Returns the bytes added or a negative code.
int fix2CobC67AddIter(const ZelConvEntry *row, const cobLayout *layout, int fixLen, const char *fix,
                      int fixedLen, int bufSize, char *buf) {
    // Column 81035, already written into buf by the field walk, gives the item count. Each 13-byte
    // item holds the Symbol (55) left-aligned in 6 bytes and the Price (44) in the next 7,
    // blank-padded. For example, "55=ABC|44=12.5|55=XY|44=3|" (| for SOH) with count 2 gives "ABC
    // 12.5   " then "XY    3      ".
    int count = 0;
    char *items = nullptr;
    if (getCobVarColDef(layout, "81035", &count, &items, false) != 0) {
        libLog(LOG_ERR, "fix2Cob_C67_AddIter(%s), tag=81035, getCobVarColDef error", row->name);
        return -1;
    }
    if (count < 0) {
        libLog(LOG_ERR, "fix2Cob_C67_AddIter(%s), tag=81035 with wrong value(%d)", row->name,
               count);
        return -2;
    }
    // need is computed in 64 bits. The items must fit inside bufSize both from where they start
    // and from fixedLen; for example, 4 items need 52 bytes.
    long long need = 13LL * count;
    if ((items - buf) + need > bufSize || fixedLen + need > bufSize) {
        libLog(LOG_ERR, "fix2Cob_C67_AddIter(%s), FIX msg is longer than inernal buffer size(%d).",
               row->name, bufSize);
        return -6;
    }
    int from = 0;
    for (int i = 0; i < count; ++i) {
        int sb = 0, se = 0, pb = 0, pe = 0;
        // Pairs are searched in the raw FIX text rather than the parsed message. Each 44 is looked
        // for after its 55.
        if (!findField(fix, fixLen, from, "55", &sb, &se) ||
            !findField(fix, fixLen, se, "44", &pb, &pe)) {
            libLog(LOG_ERR, "fix2Cob_C67_AddIter(%s), FIX msg is not complete.", row->name);
            return -3;
        }
        // from moves past each price, so the next 55 is searched after the previous pair.
        from = pe;
        if (se - sb > 6) {
            libLog(LOG_ERR,
                   "fix2Cob_C67_AddIter(%s), value of tag(55) is longer than its max len(%d).",
                   row->name, 6);
            return -5;
        }
        if (pe - pb > 7) {
            libLog(LOG_ERR,
                   "fix2Cob_C67_AddIter(%s), value of tag(44) is longer than its max len(%d).",
                   row->name, 7);
            return -5;
        }
        char *item = items + 13 * i;
        std::memset(item, ' ', 13);
        std::memcpy(item, fix + sb, static_cast<std::size_t>(se - sb));
        std::memcpy(item + 6, fix + pb, static_cast<std::size_t>(pe - pb));
    }
    return static_cast<int>(need);
}

// The field number a column name stands for when written in decimal (no sign, no leading
// zero), else -1.
long long columnTag(const char *name) {
    // For example, "95" gives 95, while "095", "", "-5" and "9a" give -1. Refusing more than 10
    // characters keeps v well within long long.
    if (!name[0] || (name[0] == '0' && name[1]) || std::strlen(name) > 10) return -1;
    long long v = 0;
    for (const char *p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        v = v * 10 + (*p - '0');
    }
    return v;
}

// ---- per-section plans (message channel) ----
//
// The message channel's profile is loaded once at connect, so each section's layout, the field
// number of every column and its "tag=" text are worked out once and kept with the profile.
// Conversions that need nothing beyond plain columns with the default field conversion run
// from the plan without building the layout again or allocating; anything else (the rows with
// extra steps, other field conversions, short records or buffers, empty values, Text(58),
// bodies near the size limit) takes the general path, which also produces every error.

struct convPlan {
    cobLayout layout;              // positions unbound
    int recLen = 0;                // largest last offset + 1
    bool tagsOk = true;            // every column name is a field number for cob2Fix
    bool widthsOk = true;          // every column fits the value buffer
    int tag[kCobMaxCols];          // field number of each column (uAtoi, as cob2Fix reads it)
    char tagText[kCobMaxCols][16]; // "tag=" of each column
    int tagTextLen[kCobMaxCols];
    // fix2Cob's column of a field: open addressing on the field number, the first column of
    // each number (column -1 marks a free slot)
    static constexpr int kSlots = 512; // a power of two above twice kCobMaxCols
    struct slot {
        long long tag = 0;
        int col = -1;
    };
    // At most kCobMaxCols entries go into more than twice as many slots, so at least half stay
    // free and columnOf's probe always reaches one.
    slot byTag[kSlots];

    // The top 9 bits of the 64-bit product (shift by 55) pick one of the 512 slots.
    static unsigned slotOf(long long tag) {
        return static_cast<unsigned>(
                   (static_cast<unsigned long long>(tag) * 0x9E3779B97F4A7C15ULL) >> 55) &
               (kSlots - 1);
    }
    // First column whose name is the field number tag, or -1.
    int columnOf(long long t) const {
        // Linear probing with wraparound; reaching an empty slot means the number has no column.
        for (unsigned i = slotOf(t);; i = (i + 1) & (kSlots - 1)) {
            if (byTag[i].col < 0) return -1;
            if (byTag[i].tag == t) return byTag[i].col;
        }
    }
    // A repeated number keeps its earliest column, matching findColumn's first-match rule.
    void addColumn(long long t, int col) {
        unsigned i = slotOf(t);
        while (byTag[i].col >= 0) {
            if (byTag[i].tag == t) return; // the first column of a name wins
            i = (i + 1) & (kSlots - 1);
        }
        byTag[i] = {t, col};
    }
};

// Attached to the profile as its derived object. mu serialises lookups and insertions in
// bySection, which is keyed by section name; std::less<> lets find take a string_view without
// building a string.
struct convPlans final : pfDerived {
    std::mutex mu;
    std::map<std::string, std::unique_ptr<convPlan>, std::less<>> bySection;
};

long long columnTag(const char *name);

// The plan of row's section in the channel's profile. 0 with *out set, or the layout's error
// (logged as building it logs; failures are not kept, so they are reported every time).
int planOf(const cobChannel *ch, const ZelConvEntry *row, const convPlan **out) {
    *out = nullptr;
    // The first call on a profile attaches a new plans object to it; later calls find it through
    // pfGetDerived.
    auto *plans = dynamic_cast<convPlans *>(pfGetDerived(ch->profile));
    if (!plans) {
        plans = new convPlans;
        pfSetDerived(ch->profile, plans);
    }
    // Plans are built while the lock is held, so each section is built once. The pointer handed
    // out stays valid while the map keeps the unique_ptr, because the plan itself never moves.
    std::lock_guard lock(plans->mu);
    auto it = plans->bySection.find(std::string_view(row->name));
    if (it != plans->bySection.end()) {
        *out = it->second.get();
        return 0;
    }
    auto plan = std::make_unique<convPlan>();
    int rc = openCobParser2(ch->profile, row->name, &plan->layout);
    if (rc != 0) return rc;
    // recLen is the record length fix2Cob's planned paths return and the shortest record
    // cob2FixPlanned accepts.
    plan->recLen = cobRecLen(&plan->layout);
    for (int i = 0; i < plan->layout.nCols; ++i) {
        const cobColumn &c = plan->layout.cols[i];
        int t = 0;
        // A single column name that is not a non-negative number sends every cob2Fix of the
        // section to the general path.
        if (uAtoi(c.name, &t) != 0 || t < 0) plan->tagsOk = false;
        // A column as wide as the value buffer does too, because copyColumn refuses it and the
        // general path reports that.
        if (c.width >= kCobValueBuf) plan->widthsOk = false;
        plan->tag[i] = t;
        // tagText is the prefix written before each value, for example "49=" with length 3. A zero
        // length makes cob2FixPlanned fall back.
        int n = std::snprintf(plan->tagText[i], sizeof plan->tagText[i], "%d=", t);
        plan->tagTextLen[i] = n > 0 && n < 16 ? n : 0;
        // The field-number index uses columnTag, the same test as the general walk, so both map a
        // field to the same column.
        long long ct = columnTag(c.name);
        if (ct >= 0) plan->addColumn(ct, i);
    }
    *out = plan.get();
    plans->bySection.emplace(row->name, std::move(plan));
    return 0;
}

constexpr int kNotPlanned = 1; // the general path must do this conversion

// fix2Cob from the plan straight from the wire bytes, for a message in which every field is
// well formed and fits its column: the record length, or kNotPlanned as soon as anything
// would need an error or the reader's rules (the general walk then starts again and reports
// it exactly; the record it blanks again first).
int fix2CobScan(const convPlan &plan, int fixLen, const char *fix, int bufSize, char *buf) {
    // A buffer shorter than the record, or text longer than kFixMaxBody, is left to the general
    // path, which reports it.
    if (bufSize < plan.recLen || fixLen > kFixMaxBody) return kNotPlanned;
    // The whole buffer is blanked, so bytes past recLen are blanks as well.
    std::memset(buf, ' ', static_cast<std::size_t>(bufSize));
    const char *p = fix;
    const char *const end = fix + fixLen;
    while (p < end) {
        long long num = 0;
        int digits = 0;
        // A tag has at most kFixMaxTagDigits digits. A longer run leaves a digit where '=' is
        // expected, and the scan falls back.
        while (p < end && digits < kFixMaxTagDigits && *p >= '0' && *p <= '9') {
            num = num * 10 + (*p++ - '0');
            ++digits;
        }
        if (digits == 0 || p >= end || *p != '=') return kNotPlanned;
        const char *val = ++p;
        // The reader takes at most kCobValueBuf - 1 value bytes before its SOH.
        long long avail = end - val;
        std::size_t span = static_cast<std::size_t>(avail < kCobValueBuf ? avail : kCobValueBuf);
        // If no SOH is found within those bytes, the value is too long or the text ends without an
        // SOH; the reader handles both cases.
        const char *soh = fixFindSoh(val, span);
        if (!soh) return kNotPlanned;
        int n = static_cast<int>(soh - val);
        // An empty value falls back, because the default conversion's zero length is an error on
        // the other paths.
        if (n == 0) return kNotPlanned;
        p = val + n + 1;
        int col = plan.columnOf(static_cast<int>(num));
        // Fields with no column are skipped, as the general walk skips them.
        if (col < 0) continue;
        const cobColumn &c = plan.layout.cols[col];
        int m = 0;
        // The value is cut at its first NUL, as the default conversion does. An empty or over-wide
        // result falls back; for example, "ABCDEFG" cannot go into a 6-wide column.
        while (m < n && val[m] != '\0')
            ++m;
        if (m < 1 || m > c.width) return kNotPlanned;
        // Blanking before the copy lets a repeated field fully replace the value of an earlier
        // one.
        std::memset(buf + c.first, ' ', static_cast<std::size_t>(c.width));
        std::memcpy(buf + c.first, val, static_cast<std::size_t>(m));
    }
    return plan.recLen;
}

// cob2Fix from the plan: the record's columns straight into the body. The message length, a
// negative code, or kNotPlanned before anything was logged.
int cob2FixPlanned(const cobChannel *ch, const ZelConvEntry *row, const convPlan &plan, int recLen,
                   const char *rec, int outSize, char *out) {
    // A record shorter than the layout goes to the general path, where cobParseOneMsg logs it.
    if (!plan.tagsOk || !plan.widthsOk || recLen < plan.recLen) return kNotPlanned;
    fixmsg_t msg;
    // Allocation and header failures also fall back; the general path repeats them and logs them.
    if (FixAllocMsg(&msg) != 0) return kNotPlanned;
    MsgGuard guard{&msg};
    const char *mt = row->msgType;
    if (FixHdrSet(&msg, 35, static_cast<int>(std::strlen(mt)), mt) != 0) return kNotPlanned;
    // Writes "tag=value" and an SOH for each column straight into msg.body, then sets bodyLen. For
    // example, column 49 holding "ABC   " gives "49=ABC   " with its trailing blanks, as the
    // general path would.
    char *p = msg.body;
    char *const end = msg.body + kFixMaxBody;
    for (int i = 0; i < plan.layout.nCols; ++i) {
        const cobColumn &c = plan.layout.cols[i];
        const char *v = rec + c.first;
        const void *nul = std::memchr(v, '\0', static_cast<std::size_t>(c.width));
        int n = nul ? static_cast<int>(static_cast<const char *>(nul) - v) : c.width;
        int tl = plan.tagTextLen[i];
        // The room test counts the prefix, the value and the SOH; for example, 3 + 6 + 1 = 10
        // bytes.
        if (n == 0 || tl == 0 || plan.tag[i] == 58 || end - p < tl + n + 1) return kNotPlanned;
        std::memcpy(p, plan.tagText[i], static_cast<std::size_t>(tl));
        std::memcpy(p + tl, v, static_cast<std::size_t>(n));
        p += tl + n;
        *p++ = kFixSoh;
    }
    msg.bodyLen = static_cast<int>(p - msg.body);
    int rc = FixPackMsg(ch->ctx, &msg, out, outSize);
    // Logs the same two lines that cob2FixConv and cob2Fix log for this failure, and returns a
    // negative code instead of falling back.
    if (rc <= 0) {
        libLog(LOG_ERR, "cob2FixConv(%s), FixPackMsg failure. rc(%d)", mt, rc);
        rc = rc < 0 ? rc : -1;
        libLog(LOG_ERR, "cob2Fix, msg(%s) conversion error, rc(%d)", row->name, rc);
    }
    return rc;
}

// fix2Cob from the plan, for a message already loaded into msg: each field into the first
// column of its number. The record length, a negative code, or kNotPlanned before anything was
// written or logged.
int fix2CobPlanned(const convPlan &plan, fixmsg_t *msg, int bufSize, char *buf) {
    // msg has already been parsed by FixParseMsg, and FixMsgGet hands out its fields in order.
    if (bufSize < plan.recLen) return kNotPlanned;
    // Once the buffer is known to hold the record, every outcome here is final, so errors are
    // logged with the general path's texts and codes.
    std::memset(buf, ' ', static_cast<std::size_t>(bufSize));
    char value[kCobValueBuf + 1];
    for (;;) {
        int tag = 0, bin = 0;
        int n = FixMsgGet(msg, &tag, kCobValueBuf, value, &bin);
        // n is the value's length; 0 means the fields are exhausted.
        if (n == 0) break;
        if (n < 0) {
            libLog(LOG_ERR, "fix2Cob, FixMsgGet error, rc(%d).", n);
            return n;
        }
        int col = plan.columnOf(tag);
        // Fields without a column are ignored.
        if (col < 0) continue;
        const cobColumn &c = plan.layout.cols[col];
        // The default field conversion: the value up to its first NUL.
        int m = 0;
        while (m < n && value[m] != '\0')
            ++m;
        // An empty value, or one starting with NUL, fails with -1, as the default conversion's
        // zero length does on the general path.
        if (m < 1) {
            libLog(LOG_ERR, "fix2Cob, fix2CobFldConvFunc error, rc(%d).", m);
            return -1;
        }
        // -2 is setColumn's code for a value wider than its column.
        if (m > c.width) {
            libLog(LOG_ERR, "fix2Cob, cobSetTheField error, rc(%d), tag(%s) [%.*s]", -2, c.name, m,
                   value);
            return -2;
        }
        // A repeated field replaces the whole column, as a lookup by name would.
        std::memset(buf + c.first, ' ', static_cast<std::size_t>(c.width));
        std::memcpy(buf + c.first, value, static_cast<std::size_t>(m));
    }
    return plan.recLen;
}

} // namespace

// Copies value with its NUL into out and returns its length; the column name is ignored. A value
// of outSize characters or more fails; for example, outSize 8 takes at most 7 characters.
int cobDefaultFldConv(const char *, const char *value, int outSize, char *out) {
    std::size_t n = std::strlen(value);
    if (outSize < 1 || n >= static_cast<std::size_t>(outSize)) {
        libLog(LOG_ERR, "field value too large. [%s]", value);
        return -1;
    }
    std::memcpy(out, value, n + 1);
    return static_cast<int>(n);
}

const ZelConvEntry *cobFileTable(int *count) {
    // count may be null when only the table is wanted.
    if (count) *count = kFileRows;
    return kFileTable;
}

const ZelConvEntry *cobMsgTable(int *count) {
    if (count) *count = kMsgRows;
    return kMsgTable;
}

// Linear search returning the first match. A non-null function code decides alone, and the message
// type is then ignored; with both null, nothing matches. For example, (false, "0531", nullptr)
// gives the C31 row.
const ZelConvEntry *getZelConvEntry(bool fileTable, const char *funcCodeOrNull,
                                    const char *msgTypeOrNull) {
    const ZelConvEntry *tab = fileTable ? kFileTable : kMsgTable;
    int n = fileTable ? kFileRows : kMsgRows;
    for (int i = 0; i < n; ++i) {
        if (funcCodeOrNull ? std::strcmp(tab[i].funcCode, funcCodeOrNull) == 0
                           : msgTypeOrNull && std::strcmp(tab[i].msgType, msgTypeOrNull) == 0)
            return &tab[i];
    }
    return nullptr;
}

// Loads the profile at profilePath for this one layout and frees it before returning, so each call
// reads the file again. A null layout or recName gives GL_CONV_NO_PROFILE without a log.
int openCobParser(const char *profilePath, const char *recName, cobLayout *layout) {
    if (!layout || !recName) return GL_CONV_NO_PROFILE;
    // The reset lets buildLayout append to an empty layout, so no columns from an earlier build
    // remain.
    layout->nCols = 0;
    pfProfile *pf = nullptr;
    if (!profilePath || pfLoad(profilePath, &pf) != 0) {
        libLog(LOG_ERR, "fail to open %s", profilePath ? profilePath : "");
        return GL_CONV_NO_PROFILE;
    }
    int rc = buildLayout(pf, recName, layout, profilePath);
    pfFree(pf);
    return rc;
}

// The profile is neither loaded nor freed here; a null profile is reported by buildLayout as a
// missing section.
int openCobParser2(pfProfile *profile, const char *recName, cobLayout *layout) {
    if (!layout || !recName) return GL_CONV_NO_PROFILE;
    layout->nCols = 0;
    return buildLayout(profile, recName, layout, nullptr);
}

// Takes the largest last offset plus one, not the sum of widths: columns 0-9 and 5-7 give 10. An
// empty layout gives 0.
int cobRecLen(const cobLayout *layout) {
    int len = 0;
    for (int i = 0; i < layout->nCols; ++i)
        if (layout->cols[i].last + 1 > len) len = layout->cols[i].last + 1;
    return len;
}

// Binds each column's pos into rec after checking that the column ends within recLen; for example,
// last 19 needs recLen 20. It stops at the first column that does not fit, and earlier columns
// stay bound.
int cobParseOneMsg(cobLayout *layout, int recLen, char *rec) {
    for (int i = 0; i < layout->nCols; ++i) {
        cobColumn &c = layout->cols[i];
        if (c.last + 1 > recLen) {
            libLog(LOG_ERR, "%d-th col, lastPos+1=%d, actual text len(%d)", i + 1, c.last + 1,
                   recLen);
            return -1;
        }
        c.pos = rec + c.first;
    }
    return 0;
}

// Returns -1 for an unknown or unbound column, otherwise copyColumn's result, which is -2 when
// bufSize cannot hold the width plus a NUL. colOut is set even when the copy fails.
int cobGetTheField(const cobLayout *layout, const char *colName, int bufSize, char *buf,
                   const cobColumn **colOut) {
    const cobColumn *c = findColumn(layout, colName);
    if (!c || !c->pos) return -1;
    if (colOut) *colOut = c;
    return copyColumn(c, bufSize, buf);
}

// Needs only the column's offsets, not a bound pos; the value is written into rec at the column's
// first offset.
int cobSetTheField(const cobLayout *layout, const char *colName, int valueLen, const char *value,
                   int recSize, char *rec, const cobColumn **colOut) {
    const cobColumn *c = findColumn(layout, colName);
    if (!c) return -1;
    if (colOut) *colOut = c;
    return setColumn(c, valueLen, value, recSize, rec);
}

// Reads a bound column as a decimal number into *num and points *posAfter at the byte after the
// column, where the variable data starts. For example, a column at 40..43 gives pos + 4, record
// offset 44. The 256-byte buffer refuses columns 256 wide or more. A number that does not parse
// gives -1 on the file channel and -2 otherwise.
int getCobVarColDef(const cobLayout *layout, const char *colName, int *num, char **posAfter,
                    bool fileChannel) {
    char text[256];
    const cobColumn *c = nullptr;
    if (cobGetTheField(layout, colName, sizeof text, text, &c) != 0) {
        libLog(LOG_ERR, "getCobVarColDef, cobGetTheField(%s) error", colName);
        return -1;
    }
    if (uAtoi(text, num) != 0) {
        libLog(LOG_ERR, "getCobVarColDef, uAtoi(%s) error", text);
        return fileChannel ? -1 : -2;
    }
    *posAfter = c->pos + c->width;
    return 0;
}

// Message-channel rows with the default conversion, other than C31, try the section's plan first.
// Whatever the plan leaves, signalled by kNotPlanned, goes through a freshly built layout bound to
// rec. The result is the packed length or an error code.
int cob2Fix(const cobChannel *ch, const ZelConvEntry *row, int recLen, const char *rec, int outSize,
            char *out) {
    if (!ch || !row || !rec || recLen < 1 || !out || outSize < 1) {
        libLog(LOG_ERR, "cob2Fix, invalid argument, recLen(%d) outSize(%d)", recLen, outSize);
        return -1;
    }
    // C31 needs its iterated fields and other conversions need their own functions, and neither is
    // in the plan.
    if (!ch->fileChannel && ch->profile && std::strcmp(row->name, "C31") != 0 &&
        row->cob2FixFldConvFunc == cobDefaultFldConv) {
        const convPlan *plan = nullptr;
        int rc = planOf(ch, row, &plan);
        if (rc != 0) {
            libLog(LOG_ERR, "cob2Fix, openCobParser error, rc(%d)", rc);
            return rc;
        }
        rc = cob2FixPlanned(ch, row, *plan, recLen, rec, outSize, out);
        if (rc != kNotPlanned) return rc;
    }
    cobLayout layout;
    int rc = buildChannelLayout(ch, row, &layout);
    if (rc != 0) {
        libLog(LOG_ERR, "cob2Fix, openCobParser error, rc(%d)", rc);
        return rc;
    }
    // The record is only read; the layout's positions are shared with fix2Cob's writes.
    rc = cobParseOneMsg(&layout, recLen, const_cast<char *>(rec));
    if (rc != 0) {
        libLog(LOG_ERR, "cob2Fix, cobParseOneMsg error, rc(%d)", rc);
        return rc;
    }
    rc = cob2FixConv(ch, row, &layout, recLen, rec, outSize, out);
    if (rc <= 0) libLog(LOG_ERR, "cob2Fix, msg(%s) conversion error, rc(%d)", row->name, rc);
    return rc;
}

// Fills buf with a blank-padded record built from fix and returns its length: the fixed part plus
// any bytes the F13 or C67 step appends. Message-channel rows with the default conversion, except
// C67, try two planned ways first: a scan of the raw text, then a walk of the parsed message.
// Otherwise the general path builds a layout bound to buf.
int fix2Cob(const cobChannel *ch, const ZelConvEntry *row, int fixLen, const char *fix, int bufSize,
            char *buf) {
    if (!ch || !row || !fix || fixLen < 1 || !buf || bufSize < 1) {
        libLog(LOG_ERR, "fix2Cob, invalid argument, fixLen(%d) bufSize(%d)", fixLen, bufSize);
        return -1;
    }
    const bool planned = !ch->fileChannel && ch->profile && std::strcmp(row->name, "C67") != 0 &&
                         row->fix2CobFldConvFunc == cobDefaultFldConv;
    if (planned && fixLen <= kFixMaxBody) {
        // Loading a message this long cannot fail, so the plan may come first.
        const convPlan *plan = nullptr;
        int rc = planOf(ch, row, &plan);
        if (rc != 0) {
            libLog(LOG_ERR, "cob2Fix, openCobParser error, rc(%d)", rc);
            return rc;
        }
        rc = fix2CobScan(*plan, fixLen, fix, bufSize, buf);
        if (rc != kNotPlanned) return rc;
    }
    fixmsg_t msg;
    int rc = FixAllocMsg(&msg);
    if (rc != 0) {
        libLog(LOG_ERR, "fix2Cob, FixAllocMsg failure, rc(%d)", rc);
        return rc < 0 ? rc : -1;
    }
    MsgGuard guard{&msg};
    // The file channel passes tags 95 and 96, the length column and data field that
    // cob2FixAddVarFld writes.
    rc = FixParseMsg(&msg, ch->fileChannel ? "(95,96)" : "", fixLen, fix);
    if (rc != 0) {
        libLog(LOG_ERR, "fix2Cob, FixParseMsg failure, rc(%d)", rc);
        return rc;
    }
    // Reached when the scan returned kNotPlanned or was skipped because the text is longer than
    // kFixMaxBody; planOf finds the kept plan.
    if (planned) {
        const convPlan *plan = nullptr;
        rc = planOf(ch, row, &plan);
        if (rc != 0) {
            libLog(LOG_ERR, "cob2Fix, openCobParser error, rc(%d)", rc);
            return rc;
        }
        rc = fix2CobPlanned(*plan, &msg, bufSize, buf);
        if (rc != kNotPlanned) return rc;
    }
    cobLayout layout;
    rc = buildChannelLayout(ch, row, &layout);
    if (rc != 0) {
        libLog(LOG_ERR, "cob2Fix, openCobParser error, rc(%d)", rc);
        return rc;
    }
    // Binding before blanking checks that buf holds the whole layout. The columns then point into
    // buf, where getCobVarColDef reads what the walk wrote.
    rc = cobParseOneMsg(&layout, bufSize, buf);
    if (rc != 0) {
        libLog(LOG_ERR, "cob2Fix, cobParseOneMsg error, rc(%d)", rc);
        return rc;
    }
    // All of bufSize is blanked, not just the fixed part, so bytes after the record are blanks.
    std::memset(buf, ' ', static_cast<std::size_t>(bufSize));

    // Because colTag comes from columnTag, a column named "095" or "abc" never receives a field.
    long long colTag[kCobMaxCols];
    bool has95 = false;
    for (int i = 0; i < layout.nCols; ++i) {
        colTag[i] = columnTag(layout.cols[i].name);
        has95 = has95 || colTag[i] == 95;
    }
    // On the file channel with a column 95, the walk stops right after field 95, so the data field
    // after it is left for fix2CobAddVarFld.
    const bool stopAfter95 = ch->fileChannel && has95;
    char value[kCobValueBuf + 1];
    char conv[kCobValueBuf];
    for (;;) {
        int tag = 0, bin = 0;
        int n = FixMsgGet(&msg, &tag, kCobValueBuf, value, &bin);
        if (n == 0) break;
        if (n < 0) {
            libLog(LOG_ERR, "fix2Cob, FixMsgGet error, rc(%d).", n);
            return n;
        }
        value[n] = '\0'; // binary values arrive unterminated
        int col = 0;
        // Linear match on the field number; the first column of that number wins.
        while (col < layout.nCols && colTag[col] != tag)
            ++col;
        if (col == layout.nCols) continue;
        const char *name = layout.cols[col].name;
        int m = row->fix2CobFldConvFunc(name, value, kCobValueBuf, conv);
        // A zero length counts as a failure too, so an empty value gives -1.
        if (m < 1) {
            libLog(LOG_ERR, "fix2Cob, fix2CobFldConvFunc error, rc(%d).", m);
            return m < 0 ? m : -1;
        }
        // The first column of that name, as a lookup by name would find it.
        rc = setColumn(&layout.cols[col], m, conv, bufSize, buf);
        if (rc != 0) {
            libLog(LOG_ERR, "fix2Cob, cobSetTheField error, rc(%d), tag(%s) [%.*s]", rc, name, m,
                   conv);
            return rc;
        }
        if (stopAfter95 && tag == 95) break;
    }
    // fixedLen counts only the layout; F13's data and C67's items add to it. For example, fixedLen
    // 60 and three C67 items give 60 + 39 = 99.
    int fixedLen = cobRecLen(&layout);
    int extra = 0;
    if (ch->fileChannel && std::strcmp(row->name, "F13") == 0) {
        extra = fix2CobAddVarFld(row, &layout, &msg, fixedLen, bufSize, buf, value);
        // F13 failures are logged inside fix2CobAddVarFld or getCobVarColDef, so nothing more is
        // logged here.
        if (extra < 0) return extra;
    } else if (!ch->fileChannel && std::strcmp(row->name, "C67") == 0) {
        extra = fix2CobC67AddIter(row, &layout, fixLen, fix, fixedLen, bufSize, buf);
        if (extra < 0) {
            libLog(LOG_ERR, "fix2Cob, fix2CobAddIterFld, msgName(%s), rc(%d)", row->name, extra);
            return extra;
        }
    }
    return fixedLen + extra;
}

} // namespace gl
