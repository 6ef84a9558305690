// Records <-> FIX messages on the gateway's side, through the same layout profile and the
// same conversion tables as the terminal's library.
//
// Sending: one body field per layout column, in profile order, each carrying the column's
// whole width (the library's cob2Fix does the same), then the record-specific tail: the data
// block of F13 as the binary field 96 after the byte count 95. Receiving: a blank record of
// the layout's length with each field whose number names a column put left-aligned into it;
// the binary field 96 of F03 and the repeated Symbols (55) of C31 are handed back apart.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gl {
struct fixs_t;
struct pfProfile;
struct cobLayout;
struct ZelConvEntry;
} // namespace gl

namespace gs {

struct FromFix {
    std::string record;               // with its system prefix
    std::string name;                 // record name, e.g. "L01"
    std::string varData;              // field 96 (file channel)
    std::vector<std::string> symbols; // repeated field 55 (C31)
    std::string wideField;            // set when fromFix failed on a value wider than its column
};

class Conv {
  public:
    Conv();
    ~Conv();
    Conv(const Conv &) = delete;
    Conv &operator=(const Conv &) = delete;

    // Reads the layout profile once. false with *err on failure.
    bool load(const std::string &profilePath, std::string *err);
    const std::string &profilePath() const { return path_; }

    // Record (system prefix + record) -> packed FIX message. The row is found by the function
    // code at record positions 2-5 in the file or message table. ctx gives CompIDs, version
    // and MsgSeqNum. false with *err when the record is unknown, shorter than its layout, or
    // the message does not fit.
    bool toFix(bool fileChannel, std::string_view rec, std::string_view varData, gl::fixs_t *ctx,
               std::string *out, std::string *err);

    // Received FIX message (already deciphered) -> record. false with *err when the MsgType
    // is not in the table, the message is malformed or a value is wider than its column.
    bool fromFix(bool fileChannel, std::string_view fix, FromFix *out, std::string *err);

    // Length of the layout of a record name (0 when the profile has no such section).
    int recLen(const std::string &name);
    // Columns a section marks secret with its "secretCols" key (message and file tables).
    struct Secret {
        std::string funcCode;
        int first = 0, width = 0;
        std::string tag; // the column name: its FIX field number
    };
    std::vector<Secret> secretColumns();

    // Layout of a record name, or nullptr (cached; owned by this object).
    const gl::cobLayout *layout(const std::string &name);

  private:
    std::string path_;
    gl::pfProfile *profile_ = nullptr;
    std::map<std::string, std::unique_ptr<gl::cobLayout>> layouts_;
};

} // namespace gs
