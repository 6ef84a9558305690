// The rules of the user maintenance window, against WindowContext only: the user query (C20,
// C21) and the download of the firm's user file as "Users.dat", the broker and user boxes, the
// add, modify and delete modes with their rights and checks, the user change record (Y05) and
// its answer (Y06), the counter and its time-outs, and the first login, which ends in a new
// login with the changed password.
#pragma once

#include "maintenance/usermaint_formats.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class WindowContext;

// What the boxes of the window hold (code page 950).
struct UserForm {
    std::string broker; // the chosen broker's code
    std::string userId, password, confirm, chineseName, areaCode, phone, extension, lastName,
        firstName;
    bool passwordEdited = false; // the password box was typed in
    int permission = 0;          // today's boxes
    int nextPermission = 0;      // next day's boxes
    char status = ' ';           // 'A', 'S' or ' ' (the status box)
    char nextStatus = ' ';       // 'A', 'S', 'D' or ' ' (none chosen)
};

class UserMaintLogic {
  public:
    enum class Mode { Idle, Querying, Shown, Adding, Modifying, Sending, Pausing };
    // The text the password box shows for a stored password.
    static constexpr const char *kStoredPassword = "********";

    explicit UserMaintLogic(WindowContext &ctx);
    ~UserMaintLogic();

    // ---- actions (buttons and the posted commands) ----
    void query();  // 查詢 and 900
    void add();    // 新增
    void modify(); // 修改 and 1147
    void remove(); // 刪除 and 207
    void send();   // 申報
    void cancel(); // 取消 and 206

    // ---- answers ----
    void onRecord(const std::string &record); // 0521, 1006
    void onFileAck(const std::string &ack);   // 600

    // ---- the boxes ----
    const std::vector<std::string> &brokerItems() const { return brokerItems_; } // code-name
    const std::vector<std::string> &userItems() const { return userItems_; }     // id-name
    int brokerIndex() const { return brokerIndex_; }
    int userIndex() const { return userIndex_; }
    void selectBroker(int index);
    void selectUser(int index);
    // The broker codes the data field cboUserBrokerID offers.
    std::vector<std::string> brokerCodes() const;

    UserForm &form() { return form_; }
    const UserForm &form() const { return form_; }
    void editPassword(const std::string &text);
    // The status boxes; false (and a warning) when the choice is refused, the old one stays.
    bool chooseStatus(char status);
    void chooseNextStatus(char status);
    // A next-day permission box; checking 主機連線使用者 shows its notice.
    void setNextBit(int bit, bool on);

    // What may be used now.
    struct Controls {
        bool query = false, add = false, modify = false, remove = false, send = false,
             cancel = false;
        bool brokerBox = false, userBox = false; // the list boxes
        bool fields = false;                     // the data fields
        bool idAndBroker = false;                // user ID and cboUserBrokerID
        bool confirmVisible = false;
        bool status = false, nextStatus = false;
        int nextBits = 0; // the next-day boxes that may be changed
    };
    Controls controls() const;
    Mode mode() const { return mode_; }
    const std::string &statusLine() const { return statusLine_; }
    const std::optional<maint::UserEntry> &shown() const { return shown_; }
    const std::vector<maint::UserEntry> &users() const { return users_; }

    // The path the user file is downloaded to.
    std::string filePath() const;
    // Loads a downloaded user file and fills the boxes (also used by the benchmark).
    void loadFile();

    // Called after anything shown changed.
    std::function<void()> onChanged;
    // Runs f after ms milliseconds on the UI thread (a single-shot timer; tests replace it).
    std::function<void(int ms, std::function<void()> f)> after;

  private:
    bool canManage() const;
    bool isManager() const;
    bool firstLogin() const;
    std::string ownUserId() const;
    void setStatus(const std::string &text, bool counterBase = true);
    void changed();
    void startCounter();
    void onTick(int elapsed);
    void onTimedOut();
    void fillBrokers(const std::string &broker, const std::string &userId);
    void fillUsers();
    void show(const maint::UserEntry *u);
    void clearForm();
    void clearPasswords();
    void sendChange(char action);
    void changeAnswer(const std::string &record);
    void afterPause();
    std::string brokerNumberOf(const std::string &broker) const;
    void warn(const char *utf8);
    void warn(const QString &text);

    WindowContext &ctx_;
    QObject guard_; // ends the pending pause with the logic
    Mode mode_ = Mode::Idle;
    Mode editMode_ = Mode::Idle; // the edit state a sent change returns to
    char sentAction_ = ' ';
    bool downloading_ = false;
    std::string fileCode_;
    std::string statusLine_, counterBase_;
    std::vector<maint::UserEntry> users_;
    std::vector<std::string> brokerList_; // codes, in box order
    std::vector<std::string> brokerItems_, userItems_;
    std::vector<int> userRows_; // users_ index of each user box item
    int brokerIndex_ = -1, userIndex_ = -1;
    std::optional<maint::UserEntry> shown_;
    std::string reselectBroker_, reselectUser_;
    UserForm form_;
};
