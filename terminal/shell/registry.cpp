/*
 * Gives each child window a four-digit id and keeps a flat list of id, handle and tag entries.
 * Every lookup scans that list in registration order and returns the first match. A handle can
 * also travel as decimal text, which is turned back into a handle only while that handle is
 * registered.
 */
#include "registry.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

std::string WindowRegistry::Register(int tag, DispatchTarget *handle) {
    // The counter runs past 9997 back to 1, so "9997" is followed by "0001". An id can then belong
    // to two live entries, and FindById returns the older one.
    ++counter_;
    if (counter_ > 9997) counter_ = 1;
    char id[16];
    // "%04d" pads with zeros: a counter of 7 gives "0007".
    std::snprintf(id, sizeof id, "%04d", counter_);
    entries_.push_back({id, handle, tag});
    return id;
}

void WindowRegistry::Unregister(const std::string &id, const DispatchTarget *handle) {
    // Both handle and id must match, so a window registered under several ids loses only this one.
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const TFrmInfo &e) { return e.handle == handle && e.id == id; });
    if (it != entries_.end()) entries_.erase(it);
}

void WindowRegistry::UnregisterAll(const DispatchTarget *handle) {
    // Unlike Unregister, this removes every entry with the handle, whatever its id or tag.
    std::erase_if(entries_, [&](const TFrmInfo &e) { return e.handle == handle; });
}

DispatchTarget *WindowRegistry::FindById(const std::string &id) const {
    for (const TFrmInfo &e : entries_)
        if (e.id == id) return e.handle;
    return nullptr;
}

DispatchTarget *WindowRegistry::FindByTag(int tag) const {
    for (const TFrmInfo &e : entries_)
        if (e.tag == tag) return e.handle;
    return nullptr;
}

std::vector<DispatchTarget *> WindowRegistry::AllByTag(int tag) const {
    std::vector<DispatchTarget *> out;
    for (const TFrmInfo &e : entries_)
        if (e.tag == tag) out.push_back(e.handle);
    return out;
}

bool WindowRegistry::Contains(const DispatchTarget *handle) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const TFrmInfo &e) { return e.handle == handle; });
}

std::string WindowRegistry::HandleText(const DispatchTarget *handle) {
    // The pointer value is written as an unsigned decimal, which FromHandleText reads back.
    return std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

DispatchTarget *WindowRegistry::FromHandleText(const std::string &text) const {
    std::uintptr_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "", "12x" or "-5" fail, and a value too large for uintptr_t
    // fails as out of range.
    if (ec != std::errc() || end != text.data() + text.size()) return nullptr;
    // The number is only returned if it equals a registered handle, so a window that has been
    // unregistered gives nullptr.
    for (const TFrmInfo &e : entries_)
        if (reinterpret_cast<std::uintptr_t>(e.handle) == value) return e.handle;
    return nullptr;
}
