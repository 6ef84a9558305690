/*
 * Builds the helpers the declaration tests share: the shown dialog texts as UTF-8, and gateway
 * records with a fixed origin id and time.
 */
#include "decl_fixture.h"

std::vector<std::string> DialogsScope::texts() const {
    std::vector<std::string> out;
    for (const auto &s : rec.shown)
        out.push_back(s.text.toStdString());
    return out;
}

std::string Answer(const std::string &fc, const std::string &status, const std::string &body) {
    // The header is 4 + 8 + 6 + 4 = 22 characters, so the body starts at offset 22, and the fixed
    // time 163005 later shows up as 16:30:05.
    return fc + "00000007" + "163005" + status + body;
}
