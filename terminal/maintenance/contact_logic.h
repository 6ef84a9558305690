// The rules of the two contact windows, without widgets: the firm's contact person
// (公司聯絡資料, tag 362) and the contacts of the firm's recommended stocks (tag 363).
//
//   query    F21 "0121" for the window's file code ("070" with the broker ID in the key area,
//            "071" with a blank key area) -> F22 "0122" -> F15 "0115" -> the file downloaded
//            into the download folder under its code, mode today's weekday digit; the file
//            acknowledgement loads it. A 0115 or acknowledgement of another code is logged and
//            ignored.
//   shown    the firm's line (the user's broker) or the chosen stock's line; the change body
//            made from what is shown is the reference value
//   modify   the contact, area code, telephone and extension become editable; "取消" shows the
//            kept line again
//   send     Y01 "1001" / Y03 "1003" unless the body equals the reference value; the answer
//            Y02 / Y04 queries again
//   counter  one-second ticks of the answer wait show the message up to its first "." and
//            "...... " + seconds + " 秒"; COMMON "Time Out" ends the wait
//
// Every received record is logged as "M=>F : " + record. Texts are code page 950 bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

class WindowContext;

class ContactLogic {
  public:
    enum class Kind { Broker, Stock };
    enum class State { Query, Shown, Modify, Sent };
    enum class Step { None, WaitF22, WaitF15, WaitFile, WaitChange };

    // The editable fields (code page 950; telephone fields hold digits only).
    struct Fields {
        std::string contact, areaCode, phone, extension;
        bool operator==(const Fields &) const = default;
    };
    // A line of the loaded file: its key (broker or stock), name and fields.
    struct Entry {
        std::string key, name;
        Fields fields;
    };

    ContactLogic(WindowContext &ctx, Kind kind);
    ~ContactLogic();
    ContactLogic(const ContactLogic &) = delete;
    ContactLogic &operator=(const ContactLogic &) = delete;

    Kind kind() const { return kind_; }
    // "070" or "071".
    const char *fileCode() const { return kind_ == Kind::Broker ? "070" : "071"; }

    // ---- actions ----
    void query();  // "查詢" (also when the window is shown)
    void modify(); // "修改"
    void cancel(); // "取消"
    void send();   // "申報"
    // The stock box chose another entry (stock window).
    void chooseEntry(int index);
    void onRecord(const std::string &record);
    void onFileAck(const std::string &ack);

    // Field edits from the view (telephone fields keep their digits only).
    void setContact(const std::string &v) { fields_.contact = v; }
    void setAreaCode(const std::string &v) { fields_.areaCode = DigitsOf(v); }
    void setPhone(const std::string &v) { fields_.phone = DigitsOf(v); }
    void setExtension(const std::string &v) { fields_.extension = DigitsOf(v); }

    // ---- what the window shows ----
    State state() const { return state_; }
    Step step() const { return step_; }
    const Fields &fields() const { return fields_; }
    // Broker window: the shown broker ID and name; stock window: the shown stock and name.
    const std::string &shownKey() const { return shownKey_; }
    const std::string &shownName() const { return shownName_; }
    // Stock window: the stock box's items ("code-name") and the current one (-1: none).
    const std::vector<std::string> &items() const { return items_; }
    int current() const { return current_; }
    // The message line and every message shown since the window opened.
    const std::string &message() const { return message_; }
    const std::vector<std::string> &messages() const { return messages_; }
    bool queryEnabled() const { return state_ == State::Shown; }
    bool modifyEnabled() const { return state_ == State::Shown; }
    bool sendEnabled() const { return state_ == State::Modify; }
    bool cancelEnabled() const { return state_ == State::Modify; }
    bool fieldsEditable() const { return state_ == State::Modify; }
    // The change body made from the shown key and fields, and the reference value.
    std::string body() const;
    const std::string &reference() const { return reference_; }

    // The field widths in code page 950 bytes.
    static constexpr int kContactWidth = 10, kAreaWidth = 3, kPhoneWidth = 10, kExtensionWidth = 5;
    static std::string DigitsOf(const std::string &text);

    std::function<void()> onChanged;

  private:
    std::string tag() const; // "BrokerConract" / "StockConract"
    void show(const std::string &text);
    void log(const std::string &text, int level = 0);
    void restartCounter();
    void endQuery(State next);
    void load();
    void showEntry(int index);
    void clearShown();
    void onTick(int seconds);
    void onTimedOut();
    void changed();

    WindowContext &ctx_;
    Kind kind_;
    State state_ = State::Shown;
    Step step_ = Step::None;
    Fields fields_;
    std::string shownKey_, shownName_;
    std::vector<Entry> entries_;
    std::vector<std::string> items_;
    int current_ = -1;
    std::string reference_;
    std::string message_;
    std::string counterBase_;
    std::vector<std::string> messages_;
};

// The text of the contacts window (連絡窗口及電話): "Contact.txt" of the program folder (code
// page 950) as it stands; empty when the file is missing.
std::string ReadContactText(const std::string &programFolder);
