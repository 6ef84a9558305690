// The market announcements (市場公告, tag 54) without widgets: the rows of the bulletin and of
// the warning-stock file (broadcastfiles.h), the ticker text handed to the main window's strip,
// the kept selection. The window sends no record: it reads what the shell downloads (the
// broadcast 0512 brings "030", "019" comes at login).
#pragma once

#include "maintenance/broadcastfiles.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class WindowContext;

namespace broadcast {

// The window's rules.
class BroadcastLogic {
  public:
    explicit BroadcastLogic(WindowContext &ctx);

    // "更新公告", showing the window and code 900: reads both files again, sends the ticker
    // text to the strip and keeps the selected announcement selected.
    void reload();
    const std::vector<Row> &rows() const { return rows_; }
    int selected() const { return selected_; }
    void select(int row);
    // The content box's text (the selected row's content, or the reason there is none).
    const std::string &content() const { return content_; }
    // The status line.
    const std::string &status() const { return status_; }

    std::function<void()> onChanged;

  private:
    void changed();

    WindowContext &ctx_;
    std::vector<Row> rows_;
    int selected_ = -1;
    std::string content_, status_;
};

} // namespace broadcast
