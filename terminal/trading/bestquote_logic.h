// The rules of 報價資料 (TBestQuotation, tag 343), without widgets: the quotations of every
// market maker on one side of one stock, best first, with the market maker's contact for the
// stock.
//
//   query   C13 for the stock; the answer wait fails once after "Time Out" seconds. C14
//           "0000" names the best quotation file (a file code of three letters or digits only,
//           saved under the window's own name in the download folder); "0001" no data,
//           "0002" no right, other codes fail
//   rows    each line of the shown stock adds the part of the shown side (a part of another
//           side letter is skipped): broker code and name, 買/賣, price, lots, odd shares,
//           shares, time, and the contact person, telephone and extension of that broker's
//           entry for the stock in the recommending broker table; sorted by price, highest
//           first for bids and lowest first for asks
//   sort    a header click sorts by the column (again on the same column reverses); the
//           quantity columns sort by the shares, 買賣 does not sort
//
// Texts are code page 950 bytes.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

class WindowContext;

namespace market {

class BestQuoteLogic {
  public:
    enum Column {
        ColBroker,
        ColBrokerName,
        ColSide,
        ColPrice,
        ColLots,
        ColOdd,
        ColShares, // hidden: the sort key of the quantity columns
        ColTime,
        ColContact,
        ColPhone,
        ColExtension,
        kColumnCount
    };
    struct Row {
        long long price = 0; // hundredths
        std::array<std::string, kColumnCount> cell;
    };

    explicit BestQuoteLogic(WindowContext &ctx);
    ~BestQuoteLogic();
    BestQuoteLogic(const BestQuoteLogic &) = delete;
    BestQuoteLogic &operator=(const BestQuoteLogic &) = delete;

    static std::string Header(int column);

    // Shows the stock's side ('B' or 'S'): labels, an empty grid, the query.
    void show(const std::string &code, char side);
    void query(); // 重新查詢
    void onRecord(const std::string &record);
    void onFileAck(const std::string &ack);
    void sortBy(int column);

    const std::vector<Row> &rows() const { return rows_; }
    std::string cell(int row, int column) const;
    const std::string &code() const { return code_; }
    char side() const { return side_; }
    bool bid() const { return side_ == 'B'; }
    std::string captionLabel() const; // code + " " + name
    std::string sideLabel() const;    // "買進報價" / "賣出報價"
    const std::string &status() const { return status_; }
    bool busy() const { return busy_; }
    std::string filePath() const;

    std::function<void()> onChanged;

  private:
    void fail(const std::string &text, bool dialog);
    void loadFile();
    void changed();

    WindowContext &ctx_;
    std::string code_;
    char side_ = 'B';
    std::vector<Row> rows_;
    std::string status_;
    std::string fileCode_;
    bool busy_ = false;
    int sortColumn_ = -1;
    bool sortDown_ = false;
};

} // namespace market
