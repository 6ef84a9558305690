// The exchange's declaration server for omnibus trading accounts: it prepares the day's order
// and trade files for a broker on request, takes the declaration files the terminal uploads,
// judges every line by its own rules and keeps a verdict file per upload.
//
// Message channel:
//   0121 (F21) with a declaration file code: the server prepares the file for the broker of the
//     session and answers 0122 "0000" + code and 0115 "0000" + code (the file can now be
//     downloaded on the file channel). "0001" when there is nothing to prepare (no lines of the
//     broker, no verdict yet, or an upload code), "0002" when the user has neither the manager
//     (8) nor the back-office (1) permission. Other file codes go on to the catalogue's handler.
//   0105 (F05) names an upload file code: the latest file uploaded with that code on the file
//     channel is judged and answered by 0106 (F06): "0000" + code + accepted lines (5) +
//     rejected lines (5); "0001" no file of that code was uploaded since the last F05, "0002"
//     no permission, "0005" the code is not a declaration upload code.
//
// File sets (today / previous business day):
//   order query "065"/"06E", order upload "066"/"06F", its verdict "067"/"06G";
//   original trades "060"/"06A", allocation upload "061"/"06B", its verdict "062"/"06C",
//   completed declarations "063"/"06D".
// The day's data come from the demo files of the data directory named after the gateway's
// file names (mirelordqry, mirelordqry2, mireltrdqry, mireltrdqry2, mirelalcqry,
// mirelalcqry2). They are dated kDemoToday and kDemoPrevious; lines with those dates are
// moved to the business date and the weekday before it when the server starts. Accepted
// lines change the data in memory only (the order gets its trustee, a completed declaration
// is added): a restart begins the demo day afresh.
//
// Verdict codes (looked up by the terminal as "9002" + code for orders, "9001" + code for
// allocations in error.tbl):
//   orders       4101 line length not 118, 4102 order date not the day of the file set,
//                4103 broker is not the uploader's, 4104 no such order, 4105 the line's order
//                data differ from the order, 4106 trustee code blank, 4107 trustee code
//                invalid, 4108 trustee name blank, 4109 trustee name not code page 950 text,
//                4110 the order appears twice in the file
//   allocations  4201 line length not 98, 4202 a field of the wrong form, 4203 trade date not
//                the day of the file set, 4204 broker is not the uploader's, 4205 no such
//                original trade, 4206 order number or recommending broker differ from the
//                trade, 4207 the trade is already declared, 4208 investor account invalid,
//                4210 the allocation does not add up to the trades of its account, stock and
//                side, 4211 retention account is not the broker's retention account, 4212 retention
//                of a trade that does not exist, 4213 retention on a previous business day, 4214
//                retention already declared, 4215 allocation of a retained account, stock and side
#pragma once

#include "module.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace gs {

class Business;
class Catalog;
class Users;
struct Peer;
class Gateway;

inline constexpr char kDemoToday[] = "20270105";
inline constexpr char kDemoPrevious[] = "20270104";

inline constexpr std::size_t kOrderLineLen = 118;
inline constexpr std::size_t kTradeLineLen = 61;
inline constexpr std::size_t kAllocLineLen = 98;
inline constexpr std::size_t kCompletedLineLen = 111;

// One trade date's data.
struct DeclDay {
    std::string date; // yyyymmdd
    bool today = true;
    std::vector<std::string> orders;    // order query lines (118)
    std::vector<std::string> trades;    // original trade lines (61)
    std::vector<std::string> completed; // completed declaration lines (111)
    int nextTradeNo = 7000001;          // new trade sequence numbers of accepted allocations
};

struct Verdict {
    std::string file; // the verdict file, one line per judged line, LF ends
    int accepted = 0, rejected = 0;
};

// The weekday before date (Saturday and Sunday skipped), yyyymmdd.
std::string previousBusinessDay(const std::string &date);
// A personal ID (letter, 1 or 2, eight digits, with its check digit) or an eight-digit company
// number, blank-padded to ten.
bool validTrusteeCode(std::string_view code10);
// Every byte pair a code page 950 character, every single byte printable ASCII.
bool validCp950Text(std::string_view text);
// The check digit of a broker's account: broker b1..b4 (digits as their value, "A"-"Z" as
// 0-25, "a"-"z" as 1-26), account digits a1..a6; (10 - s mod 10) mod 10 with
// s = b1 + a1 + b4 + a4 + 3(b2 + a2 + a5) + 7(b3 + a3 + a6). -1 for a bad broker code or
// account digits.
int accountCheckDigit(std::string_view broker, std::string_view six);
// The broker's retention account, "995555" + its check digit (the only account that may
// declare a retention; "9955558" for broker 1160); "" for a bad broker code.
std::string retentionAccount(std::string_view broker);

// Judges an order-detail declaration file of broker against day (accepted lines update the
// orders' trustees).
Verdict judgeOrders(DeclDay &day, const std::string &broker, std::string_view data);
// Judges an allocation declaration file of broker against day (accepted lines become
// completed declarations).
Verdict judgeAllocations(DeclDay &day, const std::string &broker, std::string_view data);

// The declaration server as a module: its F21 and F05 routes and its upload handlers.
class Declarations : public Module {
  public:
    Declarations(Users &users, Catalog &catalog);
    const char *name() const override { return "declarations"; }

    // Reads the demo files of dataDir and dates them for businessDate. Missing files leave the
    // day empty (reported in *errors).
    void load(const std::string &dataDir, const std::string &businessDate, std::string *errors);
    // Registers the F21, F05 and upload handlers.
    void install(Business &biz, ControlTable &ctl) override;

    DeclDay &day(bool today) { return today ? today_ : previous_; }

  private:
    enum class Kind {
        OrderQuery,
        OrderUpload,
        OrderAnswer,
        Trades,
        AllocUpload,
        AllocAnswer,
        Completed
    };
    struct Code {
        const char *code;
        Kind kind;
        bool today;
    };
    static const Code *find(const std::string &code);
    static const Code *answerOf(Kind uploadKind, bool today);
    bool permitted(const Peer &peer) const;
    std::string prepare(const Code &c, const std::string &broker) const;
    bool onFileRequest(Business &biz, Gateway &gw, Peer &peer, const std::string &rec);
    void onUploadNotice(Business &biz, Gateway &gw, Peer &peer, const std::string &rec);

    Users &users_;
    Catalog &catalog_;
    DeclDay today_, previous_;
    std::map<std::string, std::string> pending_;  // upload code + "/" + firm -> latest upload
    std::map<std::string, std::string> verdicts_; // answer code + "/" + broker -> verdict file
};

} // namespace gs
