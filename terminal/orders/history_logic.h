// The order history (委託明細查詢, tag 333) and trade history (成交明細查詢, tag 324) windows
// without widgets. Both see the terminal through their WindowContext; the views
// (history_view.h) draw the choices, the grid and the information line and pass the user's
// actions and the received records on.
//
//   trader list   C20 at creation, C21 names a file of the firm's traders (saved under the file
//                 code + the window id); tmrIniz waits for it "Time Out" seconds
//   choices       broker and trader by the user's rights (16 own broker, 8 and 1 the firm),
//                 stock, account (zero-padded on leaving), start and end time (six digits or
//                 empty, marked invalid otherwise); the trade window adds kind and currency
//   query         C10 / C22 on the answer wait (tmrTimeOut), C11 / C23 names the file, the
//                 file is read into rows: orders newest first, trades by time with totals
//   notices       C07 tells the order window to query again; C24 updates the trade grid
//   grid          sorting on a column (numbers as numbers), print lines and command 604
//   information   the order window clears its line after 6 s, the trade window after 60 s
//                 (tmrPnl, measured on the context's clock at each second())
#pragma once

#include "orders/historydata.h"
#include "shell/records.h"

#include <QDateTime>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class WindowContext;

namespace orders::history {

class HistoryLogic {
  public:
    HistoryLogic(WindowContext &ctx, HistoryWindow window);
    virtual ~HistoryLogic();
    HistoryLogic(const HistoryLogic &) = delete;
    HistoryLogic &operator=(const HistoryLogic &) = delete;

    // ---- the view's hooks ----
    std::function<void()> onRowsReset;         // rows replaced or reordered (select the first)
    std::function<void(int row)> onRowChanged; // one row's cells
    // A row is inserted at row by apply (which changes the rows); by default apply runs alone.
    std::function<void(int row, const std::function<void()> &apply)> onRowInsert;
    std::function<void()> onStateChanged; // choices, controls, information, figures
    std::function<void()> onClose;        // the window closes itself

    // ---- lifetime ----
    // Creation: C20, tmrIniz, the stock choice and the first information text.
    void start();
    // Closing: the trade window's process-wide flag goes; the window's files are removed.
    void close();
    // The window handle as the main window knows it (in cmdReactivate).
    void setHandleText(std::string text) { handle_ = std::move(text); }
    // The window lost the focus: cmdReactivate with its handle.
    void deactivated();
    // One second of the window's timers: tmrIniz and tmrPnl.
    void second();

    // ---- choices ----
    const std::vector<Choice> &brokers() const { return brokers_; }
    const std::vector<Choice> &traders() const { return traders_; }
    int broker() const { return broker_; }
    int trader() const { return trader_; }
    bool brokerEnabled() const { return controls_ && brokerEnabled_; }
    bool traderEnabled() const { return controls_ && traderEnabled_; }
    bool controlsEnabled() const { return controls_; }
    void chooseBroker(int index);
    void chooseTrader(int index);
    // The first broker entry starting with the typed text (case-sensitive); -1 when none.
    int brokerStartingWith(const std::string &typed) const;
    // "全部" followed by every stock code.
    std::vector<std::string> stockChoices() const;
    // The chosen stock code; empty for every stock.
    void setStock(const std::string &code) { stock_ = code; }
    const std::string &stock() const { return stock_; }
    void setAccount(const std::string &text) { account_ = text; }
    const std::string &account() const { return account_; }
    // Leaving the account: zero-padded to seven (no check digit).
    void leaveAccount();
    // The start (end false) or end (end true) time.
    void setTime(bool end, const std::string &text);
    const std::string &time(bool end) const { return end ? endTime_ : startTime_; }
    void enterTime(bool end);
    void leaveTime(bool end);
    bool timeInvalid(bool end) const { return end ? endInvalid_ : startInvalid_; }

    // ---- actions ----
    void query();
    // $0500: the trade window queries; the order window only for a "T" broker.
    void message500();
    void print();
    // A click on a column header: the other direction on that column, the first row selected.
    void sortBy(int column);

    // ---- received ----
    void onRecord(const std::string &record);
    void onFileAck(const std::string &ack);
    void onDispatch(int code, const std::string &text);

    // ---- state for the view ----
    HistoryWindow window() const { return window_; }
    const std::string &info() const { return info_; }
    bool querying() const { return querying_; }
    // The query's file is being fetched: the file channel ends that with an acknowledgement,
    // success or not, so no answer wait runs meanwhile.
    bool downloading() const { return querying_ && !fileCode_.empty(); }
    bool listPending() const { return listPending_; }
    // A query has filled the grid.
    bool filled() const { return filled_; }
    virtual int rowCount() const = 0;
    virtual std::string cell(int row, int column) const = 0;
    // The file name a download of this window gets (the file code + the window id).
    std::string filePath(const std::string &code) const;

  protected:
    WindowContext &ctx_;
    HistoryWindow window_;
    TraderList list_;
    std::vector<Choice> brokers_, traders_;
    int broker_ = -1, trader_ = -1;
    bool brokerEnabled_ = false, traderEnabled_ = false;
    bool controls_ = false;
    std::string stock_, account_, startTime_, endTime_;
    bool startInvalid_ = false, endInvalid_ = false;
    std::string info_;
    QDateTime infoAt_;
    bool listPending_ = false;
    int listSeconds_ = 0;
    std::string listCode_;
    bool querying_ = false;
    std::string fileCode_;
    bool filled_ = false; // a query has filled the grid
    int sortColumn_ = -1;
    bool ascending_ = false;
    std::string handle_;
    // What the last query asked for.
    std::string queryBroker_, queryTrader_;

    void setInfo(const std::string &text);
    void changed();
    void rowsReset();
    void fail(const std::string &message); // the trader list failed: message, close
    void applyChoices();
    std::string ownTraderNumber() const;
    int rights() const;
    std::string loggedBroker() const;
    std::string loggedUser() const;
    std::vector<std::string> readFile(const std::string &path, bool remove);
    std::string chosenBrokerCode() const;
    std::string chosenTraderCode() const;
    void queryTimedOut();
    void queryTick(int elapsed);

    virtual bool brokerChoiceHoldsOwnTrader() const = 0;
    virtual void showNoTrader(const std::string &text) = 0;
    virtual QueryInput queryInput() const;
    virtual void clearRows() = 0;
    virtual void noData() = 0; // "0001"
    virtual void loadFile(const std::vector<std::string> &lines) = 0;
    virtual void onNotice(const std::string &record) = 0;
    virtual void sortRows(int column, bool ascending) = 0;
    virtual PrintHeading heading() const = 0;
    virtual const RecordLayout &answerLayout() const = 0;
    virtual int infoSeconds() const = 0;

  private:
    void onTraderListAnswer(const std::string &record);
    void onQueryAnswer(const std::string &record);
    void readTraderList(const std::string &path);
};

class OrderHistoryLogic : public HistoryLogic {
  public:
    explicit OrderHistoryLogic(WindowContext &ctx);
    const std::vector<OrderRow> &rows() const { return rows_; }
    int rowCount() const override { return static_cast<int>(rows_.size()); }
    std::string cell(int row, int column) const override;

  protected:
    bool brokerChoiceHoldsOwnTrader() const override { return false; }
    void showNoTrader(const std::string &text) override;
    void clearRows() override;
    void noData() override;
    void loadFile(const std::vector<std::string> &lines) override;
    void onNotice(const std::string &record) override;
    void sortRows(int column, bool ascending) override;
    PrintHeading heading() const override;
    const RecordLayout &answerLayout() const override;
    int infoSeconds() const override { return 6; }

  private:
    std::vector<OrderRow> rows_;
    std::string filterBroker_; // the broker the file is filtered on; empty for the whole firm
};

class TradeHistoryLogic : public HistoryLogic {
  public:
    explicit TradeHistoryLogic(WindowContext &ctx);
    ~TradeHistoryLogic() override;

    const std::vector<TradeRow> &rows() const { return rows_; }
    int rowCount() const override { return static_cast<int>(rows_.size()); }
    std::string cell(int row, int column) const override;
    // The currency name of a stock (the home currency's for a stock of no other).
    std::string currencyOf(const std::string &stock) const;

    // 交易類別: "全部", "點選成交", "成交申報", "報價驅動", "委託驅動".
    static std::vector<std::string> kindChoices();
    void chooseKind(int index);
    int kind() const { return kind_; }
    // 幣別: "全部", "新台幣", then the other currency names; preset to "新台幣".
    std::vector<std::string> currencyChoices() const;
    void chooseCurrency(int index);
    int currency() const { return currency_; }

    const TotalsText &totals() const { return totals_; }
    bool dollarNotice() const { return dollarNotice_; }
    // Opened from the market display: the stock chosen.
    void preset(const std::string &stock);

  protected:
    bool brokerChoiceHoldsOwnTrader() const override { return true; }
    void showNoTrader(const std::string &text) override;
    QueryInput queryInput() const override;
    void clearRows() override;
    void noData() override;
    void loadFile(const std::vector<std::string> &lines) override;
    void onNotice(const std::string &record) override;
    void sortRows(int column, bool ascending) override;
    PrintHeading heading() const override;
    const RecordLayout &answerLayout() const override;
    int infoSeconds() const override { return 60; }

  private:
    std::vector<TradeRow> rows_;
    int kind_ = 0, currency_ = 1;
    TradeChoice choice_; // of the last query
    NoticeState notice_; // of the last query
    TotalsText totals_;
    Totals sums_;
    // Row index by trade kind + trade sequence number, for the notices.
    std::unordered_map<std::string, std::size_t> index_;
    bool dollarNotice_ = false;
    std::string home_; // "新台幣"
    // Currency names by stock code, as looked up (the reference data stay while a window lives).
    mutable std::unordered_map<std::string, std::string> currencies_;

    TradeChoice currentChoice() const;
    void reindex();
    void showTotals();
};

} // namespace orders::history
