// Record descriptions: every fixed-width record of the message channel is described once, as a
// table of body fields (name, width, how it is padded), and built and read only through these
// descriptions, so no window cuts substrings by hand.
//   RecordHeader       the 22-byte common record header (function code, origin id, time,
//                      status): built and read here and nowhere else
//   RecordLayout       one record: function code, message name, body fields; offsets follow from
//                      the widths (the body starts at offset 22)
//   RecordBuilder      fills a layout's fields (texts padded right with blanks, numbers padded
//                      left with "0", cut to width on a character boundary) into a record
//   RecordView         reads fields of a received record by name; a record shorter than its
//                      layout gives the missing part of a field empty, never reads past its end
//   kSendPrefix, StripSystemPrefix   the two-byte system prefix of the message channel
//   MaskSecretFields   a record with its secret fields (passwords) as asterisks, for logs
//   records::          the shell's own layouts (login, logout, session notices, daily
//                      downloads, trader list, index notice, file request and notices)
// Business windows describe their own records with the same types.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The system prefix in front of every record the terminal sends on the message channel.
inline constexpr std::string_view kSendPrefix = "03";
inline constexpr std::size_t kSystemPrefixLength = 2;
inline constexpr std::size_t kHeaderLength = 22;

// A received text without its two-byte system prefix (empty when shorter).
std::string StripSystemPrefix(std::string_view text);

struct FieldSpec {
    enum class Kind {
        Text,   // padded right with blanks
        Number, // padded left with "0"
    };
    std::string_view name;
    int width;
    Kind kind = Kind::Text;
    bool secret = false; // never shown in a log (MaskSecretFields)
};

struct RecordLayout {
    std::string_view functionCode; // "0201"
    std::string_view messageName;  // "L01": the profile section of the record
    std::vector<FieldSpec> body;

    // Total length of the record: header + body.
    std::size_t length() const;
    // Offset (0-based, in the record without prefix) of a body field; the field itself.
    std::size_t offsetOf(std::string_view field) const;
    const FieldSpec &field(std::string_view name) const;
    bool hasField(std::string_view name) const;
};

struct RecordHeader {
    std::string functionCode; // 4
    std::string originId;     // 8: "0000" + window id, "00000000" for the main window
    std::string time;         // 6: "hhmmss"
    std::string status;       // 4: "0000" in requests

    // The 22 header bytes (each field padded or cut to its width).
    std::string text() const;
    // Reads the header of a record (fields beyond a short record's end are empty).
    static RecordHeader parse(std::string_view record);

    // Positions 5-8 and 9-12 of the origin id: the marker ("QAX " for the login window, "0000"
    // otherwise) and the window id that answers are routed by.
    std::string originMarker() const { return originId.substr(0, 4); }
    std::string windowId() const { return originId.size() > 4 ? originId.substr(4, 4) : ""; }
};

// The origin id of a window's requests: "0000" + its four-digit window id.
std::string OriginIdOf(std::string_view windowId);
inline constexpr std::string_view kMainOriginId = "00000000";
// The current local time as "hhmmss".
std::string NowHhmmss();

class RecordBuilder {
  public:
    // Starts a record of the layout with the header's function code set; origin id "00000000",
    // time now, status "0000" until set.
    explicit RecordBuilder(const RecordLayout &layout);

    RecordBuilder &originId(std::string_view v);
    RecordBuilder &time(std::string_view v);
    RecordBuilder &status(std::string_view v);
    // Sets a body field by name (a name the layout does not have is a programming error).
    RecordBuilder &set(std::string_view field, std::string_view value);
    RecordBuilder &set(std::string_view field, long long number);

    // The record: header + every body field padded to its width (unset fields all fill).
    std::string str() const;

  private:
    const RecordLayout &layout_;
    RecordHeader header_;
    std::vector<std::string> values_; // one per body field
    std::vector<bool> set_;
};

// Builds a record in one call.
std::string
BuildRecord(const RecordLayout &layout, const RecordHeader &header,
            std::initializer_list<std::pair<std::string_view, std::string_view>> fields);

class RecordView {
  public:
    // A received record (without system prefix) read by the layout.
    RecordView(const RecordLayout &layout, std::string_view record);

    const RecordHeader &header() const { return header_; }
    // The raw bytes of a field (shorter or empty when the record ends inside or before it).
    std::string raw(std::string_view field) const;
    // The field trimmed of blanks.
    std::string text(std::string_view field) const;
    // The field as a number; def when it is not one.
    int number(std::string_view field, int def = 0) const;
    // True when the record is at least as long as the layout.
    bool complete() const;

  private:
    const RecordLayout &layout_;
    std::string record_;
    RecordHeader header_;
};

// The layout of a function code among the shell's layouts and those registered by windows;
// nullptr when none.
const RecordLayout *FindLayout(std::string_view functionCode);
// Makes a window's layouts known to FindLayout (and to MaskSecretFields). Call once at start-up.
void RegisterLayout(const RecordLayout &layout);
// Every layout known to FindLayout, shell's first.
std::vector<const RecordLayout *> AllLayouts();

// The record with every secret field of its layout replaced by asterisks of the field's width.
// A record with the system prefix in front may be passed with withPrefix = true.
std::string MaskSecretFields(std::string_view record, bool withPrefix = false);

namespace records {
// Login request (message name L01).
extern const RecordLayout LoginRequest;       // 0201: userId, password, brokerId, version
extern const RecordLayout LoginAnswer;        // 0202
extern const RecordLayout Logout;             // 0203, header only
extern const RecordLayout SessionNotice;      // 0204, header only (status "0001": same user)
extern const RecordLayout InfoServerNotice;   // 0298, header only
extern const RecordLayout HostNotice;         // 0299, header only
extern const RecordLayout DailyOrdersRequest; // 0508, header only (query key in the status)
extern const RecordLayout DailyOrdersAnswer;  // 0509: fileCode
extern const RecordLayout BroadcastNotice;    // 0512, header only
extern const RecordLayout TraderListRequest;  // 0520, header only
extern const RecordLayout TraderListAnswer;   // 0521: fileCode
extern const RecordLayout DailyTradesRequest; // 0528, header only
extern const RecordLayout DailyTradesAnswer;  // 0529: fileCode
extern const RecordLayout MarketTotals;       // 0536: previousIndex, currentIndex, ...
extern const RecordLayout FileRequest;        // 0121: fileCode, keyArea
extern const RecordLayout FileRequestAnswer;  // 0122: fileCode
extern const RecordLayout FileReadyNotice;    // 0115: fileCode
} // namespace records
