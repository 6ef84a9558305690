// One-shot statuses an operator or a test forces on the next answer of a function code, and
// one-shot cuts of the file connection in the middle of a transfer.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace gs {

class Forces {
  public:
    void set(const std::string &funcCode, const std::string &status) { map_[funcCode] = status; }
    // The forced status of funcCode, consumed by this call.
    std::optional<std::string> take(const std::string &funcCode) {
        auto it = map_.find(funcCode);
        if (it == map_.end()) return std::nullopt;
        std::string s = it->second;
        map_.erase(it);
        return s;
    }
    const std::map<std::string, std::string> &pending() const { return map_; }

    // The next transfer of a direction ('d' download, 'u' upload) loses its file connection
    // after its first data block.
    void setCut(char dir) { (dir == 'd' ? cutDown_ : cutUp_) = true; }
    bool takeCut(char dir) {
        bool &flag = dir == 'd' ? cutDown_ : cutUp_;
        bool was = flag;
        flag = false;
        return was;
    }

  private:
    std::map<std::string, std::string> map_;
    bool cutDown_ = false, cutUp_ = false;
};

} // namespace gs
