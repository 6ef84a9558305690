// The rules of the transaction declaration sheet (成交申報), without widgets: the row checks,
// the account check, the declaration record and the one-at-a-time send queue with its answers.
//
//   rows      one per declared trade: counterparty broker, client account, stock, side, price,
//             lots, odd shares, intermediary flag; status 0 empty, 1 new, 2 edited after
//             declaring, 3 accepted, 4 no answer in time, 5 server error, 6 refused
//   checks    every row without a declaration number is checked in order; the first failing
//             row stops the declaration with its verdict
//   queue     the rows that passed go out one by one as 0701, each with the next declaration
//             sequence number; only the answer (0702) with the outstanding number sends the
//             next; a late answer for an earlier row updates that row only
//
// Texts are code page 950 bytes.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct TBrokerRec;
struct TIntroBrokerRec;

namespace declare {

enum Column {
    ColBroker,
    ColAccount,
    ColStock,
    ColCurrency,
    ColSide,
    ColPrice,
    ColLots,
    ColOdd,
    ColIntermediary,
    ColStatus,
    ColumnCount
};

enum RowStatus {
    Empty = 0,
    New = 1,
    Edited = 2,
    Accepted = 3,
    NoAnswer = 4,
    ServerError = 5,
    Refused = 6
};

// What the checks need of the broker and recommendation tables.
struct DeclareTables {
    std::string firmBroker;               // the logged-in broker ID
    std::set<std::string> brokers;        // the broker pick list's codes
    std::vector<std::string> brokerItems; // the broker pick list: code + " - " + name
    std::set<std::string> stocks;         // the firm's recommended stocks
    std::set<std::pair<std::string, std::string>> recommending; // (broker, stock)

    // The broker recommends any stock.
    bool isRecommender(const std::string &broker) const;
    bool recommends(const std::string &broker, const std::string &stock) const;
};

// The tables of a firm from the broker table and the recommending broker table: every broker
// except the firm's own brokers ending in "T" (same first three characters as the firm's
// broker ID); the stocks the firm recommends.
DeclareTables TablesFrom(const std::vector<TBrokerRec> &brokers,
                         const std::vector<TIntroBrokerRec> &recommending,
                         const std::string &firmBroker);

struct DeclRow {
    std::string broker;            // 4-character code
    std::string account;           // as typed
    std::string stockCell;         // the shown stock text ("code(6)-name", a name or a code)
    std::string stock;             // the code kept with the row
    std::string side;              // "1" buy, "2" sell, "" none
    std::string price;             // as typed, e.g. "12.35"
    std::string lots, odd;         // as typed
    std::string intermediary;      // "Y", "N", ""
    std::string carried = "00000"; // the number carried from an import line
    std::string declNo;            // the exchange's declaration number; read-only when set
    bool resend = false;           // the last send got no answer: the next carries "Y"
    int status = Empty;
    std::string statusCode; // 4 digits
};

enum class Verdict {
    Send,
    Skip, // every field empty
    Quantity,
    Broker,
    Account,
    Stock,
    Side,
    Intermediary,
    Price,
    TwoRecommenders,
    SellerDeclares
};

// The verdict's message and the column the cursor goes to (Send and Skip: "" and -1).
std::string VerdictMessage(Verdict v);
int VerdictColumn(Verdict v);

// The account check: digits only, at most 7, left-padded with "0" to 7. A counterparty code
// ending in "T" takes only "6666667" when it is a recommending broker, else "0000000"; any
// other broker the check digit. The padded account, or nullopt when it fails.
std::optional<std::string> CheckAccount(const std::string &broker, const std::string &account,
                                        const DeclareTables &t);

// A price text as hundredths: at most 4 integer digits and 2 decimals; nullopt otherwise.
std::optional<long long> PriceHundredths(const std::string &text);

// Checks a row; an incomplete row with a price and one of lots and odd shares gets the other
// filled ("0" lots, "000" odd shares). The row's account is not changed.
Verdict CheckRow(DeclRow &row, const DeclareTables &t);

// The 0701 record of a checked row.
std::string BuildDeclareRecord(const DeclRow &row, int seq, bool resend,
                               const std::string &originId, const DeclareTables &t);

// The fields of a declared trade as the day's declaration file (a line's status code) or a
// trade notice (no status code) carries them.
struct DeclaredFields {
    std::string kind; // "2" without, "6" with an intermediary; other kinds are no declarations
    std::string broker, account, stock, side;
    std::string price;    // "0000.00"
    std::string quantity; // shares, 8 digits
    std::string declNo;
    std::string statusCode; // blank counts as "0000"
};
// The row of a declared trade: status 3 and "0000", or status 6 with any other status code.
// nullopt for another kind, or a price or quantity that is not of its form (never read as 0).
std::optional<DeclRow> DeclaredRow(const DeclaredFields &f);

// A trade notice (0524): the first accepted row whose declaration number is the notice's is
// refreshed from it and stays accepted. The row, or -1 when no row has that number or the
// notice is no declaration.
int ApplyTradeNotice(std::vector<DeclRow> &rows, const std::string &record);

// The send queue of one declaration and the rows' answers. nextSeq hands out the process-wide
// declaration sequence numbers (the session's counter, seeded by the login answer).
class DeclareQueue {
  public:
    DeclareQueue(std::vector<DeclRow> &rows, std::function<int()> nextSeq, DeclareTables tables,
                 std::string originId);

    // Checks every row without a declaration number, in order (the last row is removed when
    // empty). The first failing row stops: its verdict and row. Otherwise the rows that passed
    // are queued (an empty queue: Verdict::Skip, "無資料可供上傳").
    struct Start {
        Verdict verdict = Verdict::Send;
        int row = -1;
    };
    Start start();

    // The next record to send, or nullopt when the queue is done; the row becomes pending.
    std::optional<std::string> sendNext();
    bool busy() const { return outstanding_.has_value(); }
    std::optional<int> outstandingRow() const;

    enum class Outcome {
        Accepted,    // "申報成功"; the row got status 3 and its number
        Refused,     // the row got status 6 and the code
        ServerError, // 0999
        Ended,       // 9995, 9996, 9999: the declaration ends
        Unknown,     // no row has the sequence number: "伺服器遲未回應"
    };
    struct Answer {
        Outcome outcome;
        int row = -1;
        bool outstanding = false; // it answered the record the queue waits for
        std::string code;
        std::string message; // the text for the message panel ("" for a refusal: look it up)
    };
    // A 0702 record. Only the answer to the outstanding record ends the wait; after an
    // accepted one the caller sends the next, after any other the queue is dropped.
    Answer answer(const std::string &record);

    // The time-out question: Yes resends the outstanding record with the resend flag "Y";
    // No marks its row status 4 with the resend mark (unless a late answer to an earlier copy
    // settled it) and drops the queue.
    std::optional<std::string> resend();
    void giveUp();

  private:
    std::vector<DeclRow> &rows_;
    std::function<int()> nextSeq_;
    DeclareTables tables_;
    std::string originId_;
    std::deque<int> queue_;
    std::map<int, int> sent_;        // sequence number -> row
    std::optional<int> outstanding_; // sequence number
};

} // namespace declare
