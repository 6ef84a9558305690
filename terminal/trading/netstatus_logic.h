// The rules of the net position window (當日買賣超查詢, tag 325), without widgets: the firm's
// bought and sold shares of the day per recommended stock and their difference, from the day's
// trade details.
//
//   query      C28 "0528" with "9999" in the status field; the answer wait shows
//              "處理中..." + seconds and, after "Time Out" seconds, "超過處理時間！"
//   answer     C29 "0529": "0000" fetches the file it names (a file code of three letters or
//              digits only, saved under the window's own name in the download folder);
//              "0001" no trades; "0002" no right; other codes fail
//   file       lines of the firm's broker code and of the listed stocks (the chosen one unless
//              "全部股票"), of the chosen trade type, summed per stock with 64-bit sums; a line
//              too short or whose quantity is not a number is skipped and logged
//   rows       sorted by stock code (a shorter code first), then as the header clicks say
//
// Texts are code page 950 bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

class WindowContext;

class NetStatusLogic {
  public:
    enum class TradeType { All, PointAndClick, Outside }; // 全部交易, 點選系統, 系統外議價
    enum Column { ColStock, ColName, ColBought, ColSold, ColNet, ColumnCount };

    struct Row {
        std::string stock;
        std::string name;
        long long bought = 0;
        long long sold = 0;
        long long net() const { return bought - sold; }
    };

    explicit NetStatusLogic(WindowContext &ctx);
    ~NetStatusLogic();
    NetStatusLogic(const NetStatusLogic &) = delete;
    NetStatusLogic &operator=(const NetStatusLogic &) = delete;

    // ---- inputs ----
    // The stock box's items: "全部股票", then each recommended stock of the firm as its code
    // left-aligned in 6 and its name.
    const std::vector<std::string> &stockItems() const { return stockItems_; }
    // The stock box's text and the trade type box's choice.
    void setStockText(const std::string &text) { stockText_ = text; }
    const std::string &stockText() const { return stockText_; }
    void setTradeType(TradeType type) { tradeType_ = type; }
    static const std::vector<std::string> &tradeTypeItems();

    // ---- actions ----
    // The window opened: the first notice, then the first query.
    void open();
    // Sends the query unless one is outstanding.
    void query();
    void onRecord(const std::string &record);
    void onFileAck(const std::string &ack);
    // The panel timer ran out: the panel is emptied.
    void clearPanel();
    // Sorts the rows by a column (ascending; numbers by value).
    void sortBy(int column);

    // ---- what the window shows ----
    bool queryEnabled() const { return !busy_; }
    const std::string &panel() const { return panel_; }
    const std::string &brokerLabel() const { return brokerLabel_; }
    const std::string &queryTime() const { return queryTime_; }
    const std::string &dataDate() const { return dataDate_; }
    const std::vector<Row> &rows() const { return rows_; }
    // A grid cell's text.
    std::string cell(int row, int column) const;
    static std::string Header(int column);
    // "#,##0" followed by two blanks, right-aligned in 12.
    static std::string FormatShares(long long shares);
    // "yyyMMdd" of the Minguo calendar as "YYYY/MM/DD"; "" when it is not a date.
    static std::string MinguoDate(const std::string &yyyMMdd);

    std::function<void()> onChanged;
    // The panel got a new text (the view restarts its panel timer).
    std::function<void()> onPanel;

  private:
    void setPanel(const std::string &text);
    void fail(const std::string &panelText);
    void readTrades();
    void changed();

    WindowContext &ctx_;
    std::vector<std::string> stockItems_;
    std::vector<std::string> listed_; // the recommended stock codes
    std::string stockText_;
    TradeType tradeType_ = TradeType::All;
    bool busy_ = false;
    std::string fileCode_;
    std::string filePath_;
    std::string panel_, brokerLabel_, queryTime_, dataDate_;
    std::vector<Row> rows_;
};
