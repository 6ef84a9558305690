/*
 * Keeps the window rows in one map keyed by tag, created on first use inside a function so that
 * modules registering from static objects find it ready whatever order statics start in; lookups
 * return pointers into that map, which stay valid until that tag's row is erased.
 */
#include "shell/windowtable.h"

#include <map>

namespace {
std::map<int, WindowRow> &table() {
    static std::map<int, WindowRow> rows;
    return rows;
}
} // namespace

bool registerWindow(WindowRow row) {
    const int tag = row.tag;
    // Assignment through the subscript replaces an earlier row of the same tag.
    table()[tag] = std::move(row);
    return true;
}

void unregisterWindow(int tag) {
    table().erase(tag);
}

const WindowRow *findWindow(int tag) {
    auto it = table().find(tag);
    return it == table().end() ? nullptr : &it->second;
}

const WindowRow *findWindowOfMenu(Menu item) {
    if (item == Menu::None) return nullptr;
    // The map runs in tag order, so when rows share a menu item or button the lowest tag wins.
    for (const auto &[tag, row] : table())
        if (row.menu == item || row.button == item) return &row;
    return nullptr;
}

const WindowRow *escWindow() {
    for (const auto &[tag, row] : table())
        if (row.escToggles) return &row;
    return nullptr;
}

std::vector<const WindowRow *> allWindows() {
    std::vector<const WindowRow *> out;
    for (const auto &[tag, row] : table())
        out.push_back(&row);
    return out;
}
