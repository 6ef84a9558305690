// Record layouts and the conversion between fixed-width records and FIX messages.
//
// A layout profile section (named after the record, e.g. [P01]) gives the record's columns:
// colName lists FIX field numbers, cobOffset the first and last offset of each column. cob2Fix
// turns a record into a packed FIX message, one body field per column in profile order;
// fix2Cob fills a blank record from the fields of a received message. Two conversion tables
// map record names to MsgType and function code: the file table (file channel) and the
// message table (message channel). Records are code page 950 bytes; offsets are byte offsets.
#pragma once

namespace gl {

struct fixs_t;
struct pfProfile;

inline constexpr int kCobMaxCols = 200;
inline constexpr int kCobMaxColName = 79;
inline constexpr int kCobValueBuf = 2048; // value buffer of every field conversion

// Field conversion: (column name, value, output size, output) -> output length or negative.
using cobFldConvFn = int (*)(const char *colName, const char *value, int outSize, char *out);

struct ZelConvEntry {
    char name[32];    // record name, also the profile section, e.g. "P01"
    char msgType[32]; // FIX MsgType, "U" + name
    char funcCode[8]; // the four digits at record positions 2-5, e.g. "0801"
    cobFldConvFn cob2FixFldConvFunc;
    cobFldConvFn fix2CobFldConvFunc;
};

// Copies value unchanged when shorter than outSize; otherwise logs and returns -1.
int cobDefaultFldConv(const char *colName, const char *value, int outSize, char *out);

// Row of the file table (fileTable) or the message table whose function code (when given) or
// MsgType equals the text exactly; first match in table order, nullptr when none.
const ZelConvEntry *getZelConvEntry(bool fileTable, const char *funcCodeOrNull,
                                    const char *msgTypeOrNull);
// The tables themselves, in table order (for tests and tools).
const ZelConvEntry *cobFileTable(int *count);
const ZelConvEntry *cobMsgTable(int *count);

struct cobColumn {
    char name[kCobMaxColName + 1];
    int first; // first offset
    int last;  // last offset, inclusive
    int width; // last - first + 1
    char *pos; // the column in the record bound by cobParseOneMsg
};

struct cobLayout {
    int nCols;
    cobColumn cols[kCobMaxCols];
};

// Builds a layout from the section named recName (codes GL_CONV_... of gatelink.h). 0, or -1
// profile unreadable (file variant),
// -2 no section, -3 no colName, -4 no cobOffset, -5/-6 first/second offset not a number,
// -7 names and offset pairs do not match, -8 more than 200 columns, a name longer than 79
// characters or an offset pair whose last offset lies before its first.
int openCobParser(const char *profilePath, const char *recName, cobLayout *layout);
int openCobParser2(pfProfile *profile, const char *recName, cobLayout *layout);
// Largest last offset + 1 of the layout's columns.
int cobRecLen(const cobLayout *layout);
// Binds the layout to rec: every column must end inside recLen bytes. 0 or -1.
int cobParseOneMsg(cobLayout *layout, int recLen, char *rec);
// Copies the named column of the bound record into buf (whole width, stopping at a NUL),
// NUL-terminated. 0; -1 no such column; -2 width not below bufSize.
int cobGetTheField(const cobLayout *layout, const char *colName, int bufSize, char *buf,
                   const cobColumn **colOut);
// Fills the named column of rec (recSize bytes) with value, left-aligned and blank-padded.
// 0; -1 no such column; -2 value longer than the column; -3 column outside recSize.
int cobSetTheField(const cobLayout *layout, const char *colName, int valueLen, const char *value,
                   int recSize, char *rec, const cobColumn **colOut);
// Reads the named column of the bound record as a number and gives the record position right
// after the column. 0; -1 no such column; not a number: -1 (file channel) or -2.
int getCobVarColDef(const cobLayout *layout, const char *colName, int *num, char **posAfter,
                    bool fileChannel);

// The channel a conversion runs for.
struct cobChannel {
    bool fileChannel = false;          // file channel: profile read from profilePath every time,
                                       // binFldList "(95,96)"
    const char *profilePath = nullptr; // file channel
    pfProfile *profile = nullptr;      // message channel: profile loaded at connect
    fixs_t *ctx = nullptr;             // engine context used for packing
};

// Record -> packed FIX message in out. Returns the message length (> 0) or a value <= 0.
int cob2Fix(const cobChannel *ch, const ZelConvEntry *row, int recLen, const char *rec, int outSize,
            char *out);
// Received FIX message -> record in buf (blank-filled to bufSize). Returns the record length
// (> 0) or a value <= 0. Never writes beyond bufSize.
int fix2Cob(const cobChannel *ch, const ZelConvEntry *row, int fixLen, const char *fix, int bufSize,
            char *buf);

} // namespace gl
