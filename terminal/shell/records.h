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
//   FieldTable         the one table type of records and file lines (RecordLayout and
//                      LineLayout name it): texts, numbers, prices "0000.00", signed volumes,
//                      implied decimals (the last three as scaled integers, never double)
//   FieldRef, CheckFieldTables   field names checked at start-up
//   LayoutRegistration registers a folder's tables at start-up from a static object
//   records::          the shell's own layouts (login, logout, session notices, daily
//                      downloads, trader list, index notice, file request and notices, trade
//                      notice) and the lines of its files
// Business windows describe their own records with the same types.
#pragma once

#include <initializer_list>
#include <optional>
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
        Text,         // padded right with blanks
        Number,       // a whole number padded left with "0"
        Price,        // digits with a decimal point: "0000.00" (width 7, decimals 2)
        SignedVolume, // "+" or "-", then the amount padded left with "0" ("+00002000")
        Implied,      // digits with implied decimals: "000012345" with decimals 4 is 1.2345
    };
    std::string_view name;
    int width;
    Kind kind = Kind::Text;
    bool secret = false; // never shown in a log (MaskSecretFields)
    int decimals = 0;    // Price and Implied: the digits after the (implied) point
    int fixTag = 0;      // the profile column's field number when the gateway fixes it
};

// Field descriptions of the kinds with decimals.
constexpr FieldSpec PriceField(std::string_view name, int width = 7, int decimals = 2) {
    return {name, width, FieldSpec::Kind::Price, false, decimals};
}
constexpr FieldSpec ImpliedField(std::string_view name, int width, int decimals) {
    return {name, width, FieldSpec::Kind::Implied, false, decimals};
}
constexpr FieldSpec SignedVolumeField(std::string_view name, int width = 9) {
    return {name, width, FieldSpec::Kind::SignedVolume};
}

// One field table for message-channel records and for the fixed-width lines of files. A record
// starts with the 22-byte common header and its body fields follow; a file line has no header
// (functionCode empty) and may declare its length, with fields past it read from longer lines
// (an answer file's additions). Offsets follow from the widths.
//
// A field name the table does not have is a programming error: every lookup by name throws
// std::invalid_argument, never reads another field; names held in FieldRef are checked at
// start-up by CheckFieldTables.
struct FieldTable {
    std::string_view functionCode; // "0201"; empty for a file line
    std::string_view messageName;  // "L01": the profile section of the record; a line's name
    std::vector<FieldSpec> body;
    // The text above the record's profile section (lines separated by "\n", without ";").
    std::string_view comment = {};
    // False for a record the library's profile does not carry yet.
    bool inProfile = true;
    // File lines: the line's length without the line end (0: the sum of the widths).
    std::size_t lineLength = 0;

    // A file line's table.
    static FieldTable Line(std::string_view name, std::size_t length, std::vector<FieldSpec> f);

    bool isLine() const { return functionCode.empty(); }
    // Bytes before the first body field: 22 for a record, 0 for a line.
    std::size_t headerLength() const;
    // Total length: header + body for a record; the declared length of a line.
    std::size_t length() const;
    // Offset (0-based, in the record without prefix or in the line) of a body field; the field.
    std::size_t offsetOf(std::string_view field) const;
    const FieldSpec &field(std::string_view name) const;
    bool hasField(std::string_view name) const;
    std::size_t indexOf(std::string_view name) const;
    // A body field and its offset in one pass over the table.
    struct Located {
        const FieldSpec &spec;
        std::size_t offset;
    };
    Located locate(std::string_view name) const;

    // The bytes of a field; shorter or empty when the text ends inside or before it.
    std::string raw(std::string_view text, std::string_view name) const;
    // The field without blanks around it.
    std::string text(std::string_view text, std::string_view name) const;
    // Writes a field into text (grown with blanks to the table's length first): the value padded
    // as the field's kind pads (texts right with blanks, the others left with "0"), cut to the
    // width on a character boundary.
    void set(std::string &text, std::string_view name, std::string_view value) const;
    // A Number, Price, SignedVolume or Implied field as a scaled integer (1234.50 in a
    // "0000.00" field is 123450); nullopt when blank or not of the field's form.
    std::optional<long long> scaled(std::string_view text, std::string_view name) const;
    // Writes a scaled integer in the field's form; false (text unchanged) when the value does
    // not fit the width or is negative in a field without a sign.
    bool setScaled(std::string &text, std::string_view name, long long value) const;
};
using RecordLayout = FieldTable;
using LineLayout = FieldTable;

// A field's value in its form: "0000.00" for a Price of width 7, "+00002000" for a
// SignedVolume of width 9, "000012345" for an Implied of width 9; nullopt when it does not fit
// or is negative in a field without a sign.
std::optional<std::string> EncodeScaled(const FieldSpec &f, long long value);
// Reads a field's bytes in its form; nullopt when blank, cut short or not of the form.
std::optional<long long> DecodeScaled(const FieldSpec &f, std::string_view bytes);
// A decimal text ("12.345", "-3", " 7.5 ") as an integer scaled by 10^decimals, rounded half
// away from zero; nullopt when it is not a plain decimal number or does not fit.
std::optional<long long> ScaleDecimal(std::string_view text, int decimals);
// A scaled integer as a decimal text with its decimals ("1250", 2 -> "12.50").
std::string FormatScaled(long long value, int decimals);

// A field named once in code and checked at start-up: every FieldRef registers itself and
// CheckFieldTables reports a name its table does not have.
class FieldRef {
  public:
    FieldRef(const FieldTable &table, std::string_view name);
    const FieldTable &table() const { return *table_; }
    std::string_view name() const { return name_; }
    operator std::string_view() const { return name_; }

    std::string raw(std::string_view text) const { return table_->raw(text, name_); }
    std::string text(std::string_view text) const { return table_->text(text, name_); }
    std::optional<long long> scaled(std::string_view text) const {
        return table_->scaled(text, name_);
    }

  private:
    const FieldTable *table_;
    std::string_view name_;
};

// The group a registered record's profile section is written under: groups by order, the
// records of a group in the order they were registered.
struct LayoutGroup {
    int order;
    std::string_view heading; // the comment lines above the group (without ";")
};

// Registers field tables at start-up from a static object next to their definition: records
// become known to FindLayout, MaskSecretFields and the profile; file lines are checked by
// CheckFieldTables.
struct LayoutRegistration {
    LayoutRegistration(const LayoutGroup &group, std::initializer_list<const FieldTable *> tables);
};

// Faults of the registered tables and field names: a FieldRef whose table has no such field,
// two fields of one name, a width below 1, decimals that do not fit, two records of one
// function code. Empty when all are sound. Programs check it at start-up.
std::vector<std::string> CheckFieldTables();
// The registered tables' group (nullptr for tables registered by RegisterLayout alone).
const LayoutGroup *GroupOf(const FieldTable &table);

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
    // Sets a Number, Price, SignedVolume or Implied field from a scaled integer; false (field
    // unchanged) when the value does not fit the field.
    bool setScaled(std::string_view field, long long value);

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
    // A Number, Price, SignedVolume or Implied field as a scaled integer; nullopt when blank or
    // not of the field's form.
    std::optional<long long> scaled(std::string_view field) const;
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
// Makes a layout known to FindLayout (and to MaskSecretFields); a second call is ignored.
// Layouts of the terminal's folders register through a LayoutRegistration instead.
void RegisterLayout(const RecordLayout &layout);
// Every record layout known to FindLayout, in registration order.
std::vector<const RecordLayout *> AllLayouts();

// The record with every secret field of its layout replaced by asterisks of the field's width.
// A record with the system prefix in front may be passed with withPrefix = true.
std::string MaskSecretFields(std::string_view record, bool withPrefix = false);

namespace records {
// The profile groups of the shell's records.
extern const LayoutGroup kShellGroup;
extern const LayoutGroup kFileRequestGroup;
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
extern const RecordLayout FileChannelNotice;  // 0116: fileCode (not used by the windows)
extern const RecordLayout TradeNotice;        // 0524: stock, price, time, ... (ticker)

// File lines the shell reads.
extern const LineLayout TraderListLine;  // file "034": broker, trader number, user ID, ...
extern const LineLayout FileAckText;     // command 600's text: status, file code, ...
extern const LineLayout StockLine;       // file "017"
extern const LineLayout BrokerLine;      // file "002"
extern const LineLayout IntroBrokerLine; // file "008"
extern const LineLayout BulletinLine;    // file "030" ("Bulletin.dat"): number, kind, category, ...
} // namespace records
