#include "shell/profiletext.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {
// The banner, the header columns and the file channel's sections: fixed.
constexpr const char *kFixedPart = R"PROFILE(; Layout profile of the gateway client library.
;
; One section per record name. colName lists the FIX field number carried by each column, in
; record order; cobOffset gives each column's first and last byte offset (0-based, inclusive),
; in the same order.
;
; Field numbering (both channels use the same numbers as the gateway):
;   81001  system prefix                offsets 0-1
;   81002  function code                offsets 2-5
;   81003  origin id                    offsets 6-13
;   81004  time hhmmss                  offsets 14-19
;   81005  status code                  offsets 20-23
;   81006  file code (F01, F11)         3 characters
;   81007  download mode (F11)          1 character
;   95     byte count of a data block (F03, F13), 8 characters; the block itself travels as
;          the binary field 96 right after it and is not a column
; Every record starts with the system prefix and the common record header (81001-81005).
; The message channel's records add their sections below with their own body field numbers;
; 81012 (C31 item count) and 81035 (C67 pair count) are taken by those records.

; ---- File channel ----

; upload request: file code
[F01]
colName = 81001,81002,81003,81004,81005,81006
cobOffset = 0-1,2-5,6-13,14-19,20-23,24-26

; upload answer: status in the header
[F02]
colName = 81001,81002,81003,81004,81005
cobOffset = 0-1,2-5,6-13,14-19,20-23

; upload data block: byte count, then the bytes
[F03]
colName = 81001,81002,81003,81004,81005,95
cobOffset = 0-1,2-5,6-13,14-19,20-23,24-31

; upload end answer
[F04]
colName = 81001,81002,81003,81004,81005
cobOffset = 0-1,2-5,6-13,14-19,20-23

; download request: file code and mode character
[F11]
colName = 81001,81002,81003,81004,81005,81006,81007
cobOffset = 0-1,2-5,6-13,14-19,20-23,24-26,27-27

; download answer: status in the header
[F12]
colName = 81001,81002,81003,81004,81005
cobOffset = 0-1,2-5,6-13,14-19,20-23

; download data block: byte count, then the bytes
[F13]
colName = 81001,81002,81003,81004,81005,95
cobOffset = 0-1,2-5,6-13,14-19,20-23,24-31

; download end
[F14]
colName = 81001,81002,81003,81004,81005
cobOffset = 0-1,2-5,6-13,14-19,20-23
)PROFILE";

constexpr const char *kBanner =
    "; The message channel sections below are generated from the terminal's record layouts\n"
    "; (terminal/shell/records.cpp, the window folders): do not edit them here. Change a layout,\n"
    "; then regenerate with: cmake --build <build dir> --target profile\n"
    "; (the test profile_current fails while this file is stale).\n";

const LayoutGroup kOtherGroup{1000, "---- Message channel: other records ----"};

void commentLines(std::string &out, std::string_view text) {
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t nl = text.find('\n', at);
        std::string_view line =
            text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        out += line.empty() ? std::string(";") : "; " + std::string(line);
        out += "\n";
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
}

void section(std::string &out, const RecordLayout &l) {
    if (!l.comment.empty()) commentLines(out, l.comment);
    std::string cols = "81001,81002,81003,81004,81005";
    std::string offsets = "0-1,2-5,6-13,14-19,20-23";
    std::string secrets;
    const int fc = std::stoi(std::string(l.functionCode));
    int column = 0;
    std::size_t at = kSystemPrefixLength + kHeaderLength;
    auto add = [&](std::size_t width, bool secret, int fixTag = 0) {
        ++column;
        const std::string id = std::to_string(fixTag ? fixTag : 8000000 + fc * 100 + column);
        cols += "," + id;
        offsets += "," + std::to_string(at) + "-" + std::to_string(at + width - 1);
        at += width;
        if (secret) secrets += (secrets.empty() ? "" : ",") + id;
    };
    for (const FieldSpec &f : l.body) {
        const auto w = static_cast<std::size_t>(f.width);
        if (f.kind == FieldSpec::Kind::SignedVolume) {
            add(1, false); // the sign column, then the amount
            add(w - 1, f.secret);
        } else {
            add(w, f.secret, f.fixTag);
        }
    }
    out += "[" + std::string(l.messageName) + "]\n";
    out += "colName = " + cols + "\n";
    out += "cobOffset = " + offsets + "\n";
    if (!secrets.empty()) out += "secretCols = " + secrets + "\n";
}
} // namespace

std::string ProfileText(const std::vector<const RecordLayout *> &layouts) {
    struct Item {
        const LayoutGroup *group;
        std::size_t index;
        const RecordLayout *layout;
    };
    std::vector<Item> items;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const RecordLayout *l = layouts[i];
        if (l->isLine() || !l->inProfile) continue;
        const LayoutGroup *g = GroupOf(*l);
        items.push_back({g ? g : &kOtherGroup, i, l});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item &a, const Item &b) { return a.group->order < b.group->order; });
    std::string out = std::string(kBanner) + ";\n" + kFixedPart;
    const LayoutGroup *current = nullptr;
    for (const Item &it : items) {
        if (it.group != current) {
            current = it.group;
            out += "\n";
            commentLines(out, current->heading);
        }
        out += "\n";
        section(out, *it.layout);
    }
    return out;
}

std::string ProfileText() {
    return ProfileText(AllLayouts());
}

bool ProfileIsCurrent(const std::string &path, const std::string &text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str() == text;
}
