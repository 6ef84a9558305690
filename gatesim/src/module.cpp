/*
 * Keeps control verbs in a vector searched by name, so help lists them in the order first added,
 * and splits command lines into blank-separated words for the verbs' handlers.
 */
#include "module.h"

#include <sstream>

namespace gs {

void ControlTable::add(const std::string &verb, ControlVerb v) {
    for (auto &[name, entry] : verbs_)
        if (name == verb) {
            entry = std::move(v);
            return;
        }
    verbs_.emplace_back(verb, std::move(v));
}

const ControlVerb *ControlTable::find(const std::string &verb) const {
    for (const auto &[name, entry] : verbs_)
        if (name == verb && entry.run) return &entry;
    return nullptr;
}

std::string ControlTable::help() const {
    std::string out = "commands:\n";
    for (const auto &[name, entry] : verbs_)
        out += entry.help;
    return out;
}

std::string wordOf(const std::string &line, int n) {
    std::istringstream in(line);
    std::string w;
    for (int i = 0; i <= n; ++i)
        if (!(in >> w)) return {};
    return w;
}

std::string restAfter(const std::string &line, int n) {
    std::size_t p = 0;
    for (int i = 0; i < n; ++i) {
        while (p < line.size() && line[p] == ' ')
            ++p;
        while (p < line.size() && line[p] != ' ')
            ++p;
    }
    // Drops one space after the nth word, so restAfter("fill 12 34", 1) gives "12 34"; any further
    // blanks stay.
    if (p < line.size() && line[p] == ' ') ++p;
    return p < line.size() ? line.substr(p) : std::string();
}

} // namespace gs
