/*
 * Converts between fixed-width records and FIX messages. It uses a layout profile and a conversion
 * table that maps each record's function code to a layout name and a FIX MsgType. Each layout
 * column is named by its FIX tag number and covers a byte range of the record: toFix copies column
 * bytes into tagged fields, and fromFix writes tagged values back into columns. Parsed layouts are
 * cached by name until the next successful load, and load must succeed before any layout can be
 * found. On the file channel, a variable data block travels as tag 96.
 */
#include "conv.h"

#include "cobconv.h"
#include "fixmsg.h"
#include "prof.h"
#include "util.h"

#include <cstring>

namespace gs {

Conv::Conv() = default;

Conv::~Conv() {
    if (profile_) gl::pfFree(profile_);
}

bool Conv::load(const std::string &profilePath, std::string *err) {
    gl::pfProfile *pf = nullptr;
    // On failure the old profile and its cached layouts stay in use; *err must point to a string.
    if (gl::pfLoadWithRetryWait(profilePath.c_str(), &pf, 0) != 0) {
        *err = "cannot read layout profile " + profilePath;
        return false;
    }
    if (profile_) gl::pfFree(profile_);
    profile_ = pf;
    path_ = profilePath;
    // The cached layouts came from the old profile, so they are dropped along with it.
    layouts_.clear();
    return true;
}

const gl::cobLayout *Conv::layout(const std::string &name) {
    auto it = layouts_.find(name);
    // A failed parse is not cached, so the same name is parsed again on the next call. Each layout
    // is held by unique_ptr, so the returned pointer stays valid as the map grows.
    if (it != layouts_.end()) return it->second.get();
    if (!profile_) return nullptr;
    auto lay = std::make_unique<gl::cobLayout>();
    if (gl::openCobParser2(profile_, name.c_str(), lay.get()) != 0) return nullptr;
    return layouts_.emplace(name, std::move(lay)).first->second.get();
}

std::vector<Conv::Secret> Conv::secretColumns() {
    std::vector<Secret> out;
    // Message-channel entries come first, then file-channel entries.
    for (bool fileTable : {false, true}) {
        int count = 0;
        const gl::ZelConvEntry *table =
            fileTable ? gl::cobFileTable(&count) : gl::cobMsgTable(&count);
        for (int i = 0; profile_ && i < count; ++i) {
            const char *v = gl::pfGet(profile_, table[i].name, "secretCols");
            const gl::cobLayout *lay = v ? layout(table[i].name) : nullptr;
            if (!lay) continue;
            std::string names(v);
            // Commas and tabs become spaces, so "11,37\t44" yields the names "11", "37" and "44";
            // empty names from doubled separators match nothing.
            for (char &c : names)
                if (c == ',' || c == '\t') c = ' ';
            std::size_t p = 0;
            while (p < names.size()) {
                std::size_t e = names.find(' ', p);
                std::string name = names.substr(p, e == std::string::npos ? e : e - p);
                p = e == std::string::npos ? names.size() : e + 1;
                // A name that matches several columns adds one entry per column; a name that
                // matches none adds nothing.
                for (int c = 0; c < lay->nCols && !name.empty(); ++c)
                    if (name == lay->cols[c].name)
                        out.push_back(
                            {table[i].funcCode, lay->cols[c].first, lay->cols[c].width, name});
            }
        }
    }
    return out;
}

int Conv::recLen(const std::string &name) {
    const gl::cobLayout *lay = layout(name);
    // 0 when the layout cannot be found or parsed.
    return lay ? gl::cobRecLen(lay) : 0;
}

bool Conv::toFix(bool fileChannel, std::string_view rec, std::string_view varData, gl::fixs_t *ctx,
                 std::string *out, std::string *err) {
    if (rec.size() < 6) {
        *err = "record shorter than 6 bytes";
        return false;
    }
    // The function code is bytes 2..5: a record starting "XX0121" looks up "0121".
    std::string fc(rec.substr(2, 4));
    const gl::ZelConvEntry *row = gl::getZelConvEntry(fileChannel, fc.c_str(), nullptr);
    if (!row) {
        *err = "function code " + fc + " is not in the conversion table";
        return false;
    }
    const gl::cobLayout *lay = layout(row->name);
    if (!lay) {
        *err = std::string("no layout for ") + row->name;
        return false;
    }
    // A record may be longer than its layout; the extra bytes are not converted.
    if (static_cast<int>(rec.size()) < gl::cobRecLen(lay)) {
        *err = std::string(row->name) + " record shorter than its layout (" +
               std::to_string(rec.size()) + " < " + std::to_string(gl::cobRecLen(lay)) + ")";
        return false;
    }
    gl::fixmsg_t msg;
    gl::FixAllocMsg(&msg);
    bool ok =
        gl::FixHdrSet(&msg, 35, static_cast<int>(std::strlen(row->msgType)), row->msgType) == 0;
    for (int i = 0; ok && i < lay->nCols; ++i) {
        const gl::cobColumn &col = lay->cols[i];
        int tag = 0;
        // Each column name must be a positive decimal number, which is used as the FIX tag.
        if (gl::uAtoi(col.name, &tag) != 0 || tag < 1) {
            *err = std::string("column name ") + col.name + " is not a field number";
            ok = false;
            break;
        }
        // The column's full width is sent, trailing blanks included.
        ok = gl::FixBdyAdd(&msg, tag, col.width, rec.data() + col.first) == 0;
        if (!ok) *err = "message body too long";
    }
    // Only the file channel's F13 carries the data block, as tag 96, and only when there is a
    // block.
    if (ok && fileChannel && std::strcmp(row->name, "F13") == 0 && !varData.empty()) {
        ok = gl::FixBdyAdd(&msg, 96, static_cast<int>(varData.size()), varData.data()) == 0;
        if (!ok) *err = "data block too long";
    }
    if (ok) {
        char buf[gl::kFixMaxBody + 64];
        // Packing is limited to kFixMaxBody bytes; a zero or negative result is reported as too
        // long.
        int n = gl::FixPackMsg(ctx, &msg, buf, gl::kFixMaxBody);
        if (n > 0)
            out->assign(buf, static_cast<std::size_t>(n));
        else {
            *err = "message does not fit 2048 bytes";
            ok = false;
        }
    }
    // Reached on every path after allocation, so the message is always freed.
    gl::FixFreeMsg(&msg);
    return ok;
}

bool Conv::fromFix(bool fileChannel, std::string_view fix, FromFix *out, std::string *err) {
    if (fix.size() > static_cast<std::size_t>(gl::kFixMaxBody)) {
        *err = "message longer than 2048 bytes";
        return false;
    }
    // The message is copied so that the parser gets a NUL-terminated string.
    std::string wire(fix);
    char type[32];
    if (!gl::getFixMsgTypeFromFixMsg(wire.c_str(), type, sizeof type)) {
        *err = "no MsgType";
        return false;
    }
    const gl::ZelConvEntry *row = gl::getZelConvEntry(fileChannel, nullptr, type);
    if (!row) {
        *err = std::string("MsgType ") + type + " is not in the conversion table";
        return false;
    }
    const gl::cobLayout *lay = layout(row->name);
    if (!lay) {
        *err = std::string("no layout for ") + row->name;
        return false;
    }
    out->name = row->name;
    // The record starts as all blanks, so any field the message lacks stays blank.
    out->record.assign(static_cast<std::size_t>(gl::cobRecLen(lay)), ' ');
    out->varData.clear();
    out->symbols.clear();
    out->wideField.clear();
    gl::fixmsg_t msg;
    gl::FixAllocMsg(&msg);
    bool ok = gl::FixParseMsg(&msg, fileChannel ? "(95,96)" : "", static_cast<int>(wire.size()),
                              wire.data()) == 0;
    if (!ok) *err = "message cannot be parsed";
    char val[gl::kFixMaxBody + 1];
    while (ok) {
        int tag = 0, isBin = 0;
        int n = gl::FixMsgGet(&msg, &tag, sizeof val, val, &isBin);
        if (n == 0) break;
        if (n < 0) {
            *err = "malformed field, rc(" + std::to_string(n) + ")";
            ok = false;
            break;
        }
        // Tag 96 on the file channel is the data block; if it repeats, the last one is kept.
        if (fileChannel && tag == 96) {
            out->varData.assign(val, static_cast<std::size_t>(n));
            continue;
        }
        // In a C31 message each tag 55 is one symbol, collected in order instead of being written
        // to a column.
        if (!fileChannel && tag == 55 && std::strcmp(row->name, "C31") == 0) {
            out->symbols.emplace_back(val, static_cast<std::size_t>(n));
            continue;
        }
        char name[16];
        std::snprintf(name, sizeof name, "%d", tag);
        // Tags with no matching column are ignored.
        for (int i = 0; i < lay->nCols; ++i) {
            const gl::cobColumn &col = lay->cols[i];
            if (std::strncmp(col.name, name, gl::kCobMaxColName) != 0) continue;
            if (n > col.width) {
                // The other fields are still read, so that the caller can answer the request.
                *err = "value of field " + std::string(name) + " wider than its column";
                if (out->wideField.empty()) out->wideField = name;
                break;
            }
            // Values are left-aligned and blank-filled: a width-6 column given "2330" holds "2330
            // ".
            out->record.replace(static_cast<std::size_t>(col.first),
                                static_cast<std::size_t>(col.width),
                                std::string(val, static_cast<std::size_t>(n)) +
                                    std::string(static_cast<std::size_t>(col.width - n), ' '));
            break;
        }
    }
    gl::FixFreeMsg(&msg);
    // A too-wide value makes the result false even though every field was read; wideField names
    // the first such tag.
    return ok && out->wideField.empty();
}

} // namespace gs
