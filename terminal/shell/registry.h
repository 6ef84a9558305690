// The window registry: every child window that exchanges records registers here with its window
// tag and receives the four-digit window id it puts in the origin id of its requests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DispatchTarget;

struct TFrmInfo {
    std::string id;         // four digits, "0001" to "9997"
    DispatchTarget *handle; // the registered window
    int tag;                // the window's tag
};

class WindowRegistry {
  public:
    // Adds an entry and returns its window id. Ids count from "0001" to "9997" and then start
    // again from "0001".
    std::string Register(int tag, DispatchTarget *handle);
    // Removes the first entry with this handle and id.
    void Unregister(const std::string &id, const DispatchTarget *handle);
    // Removes every entry of this handle (a window that is destroyed).
    void UnregisterAll(const DispatchTarget *handle);
    DispatchTarget *FindById(const std::string &id) const;
    DispatchTarget *FindByTag(int tag) const;
    // Every registered window of a tag, in registry order.
    std::vector<DispatchTarget *> AllByTag(int tag) const;
    bool Contains(const DispatchTarget *handle) const;
    const std::vector<TFrmInfo> &entries() const { return entries_; }
    // Empties the registry (logout); the counter keeps running.
    void Clear() { entries_.clear(); }
    // Resets the counter as well (start-up).
    void Reset() {
        entries_.clear();
        counter_ = 0;
    }

    // The decimal text by which a window handle travels in service texts ("321,140737...").
    static std::string HandleText(const DispatchTarget *handle);
    // The handle of a decimal text, when it names a registered window; nullptr otherwise.
    DispatchTarget *FromHandleText(const std::string &text) const;

  private:
    std::vector<TFrmInfo> entries_;
    int counter_ = 0;
};
