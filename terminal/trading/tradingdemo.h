// The trading edition's demo run (dealdesk --demo --demo-script trading): once the login has
// completed and the market order book has loaded, it shows, one arrangement at a time, the
// main window with the quote reminder, the book's maintenance view twice (the market moves in
// between: gatesim runs with --market-tick), the net position with the day's trades, the quote
// alarm settings, the trade price limits with a limit set and the quotation spread ratio. Each
// arrangement is announced on standard output ("demo: main", "demo: book1", "demo: book2",
// "demo: netstatus", "demo: quotealarm", "demo: pricelimits", "demo: spreadratio"). Then the
// quotation sheet: the firm's quotations ("demo: quotation"); the sample batch file imported
// and declared, with a full trade, a refusal and one side left pending ("demo: quotesheet");
// the quick quotation window quoting the six-character stock, the sheet following
// ("demo: quickquote"); the order entry strip with a typed order ("demo: orderentry"); the
// order list after the sample batch order file (U07, beside the quotation sample) was imported
// and sent: accepted and refused rows ("demo: orderlist"). Then the market display with every
// stock ("demo: market"), the best quotations of a stock's bid side ("demo: bestquote") and its
// recommending brokers ("demo: stock"). Then point-and-click dealing: the
// best orders of all stocks above the whole book of 6401 ("demo: dealing"), a click on one of
// its asks with the confirmation showing the cumulative quantity and the masked password
// ("demo: confirm"), and the result of the trade beside the market display showing it in 最近
// ("demo: result"); the confirmation and the result are top-level windows and save their own
// pictures (trading-confirm.png, trading-result-window.png) when DEALDESK_DEMO_SHOTS names a
// folder. Then the transaction declaration sheet with the day's declarations, one row accepted
// (and refreshed by gatesim's trade notice) and one refused ("demo: declaration"), the trade
// history of the whole firm with its totals ("demo: tradehistory"), the order history ("demo:
// orderhistory"), the firm's contact ("demo: brokercontact"), the recommended stocks' contacts
// ("demo: stockcontact") and the reports of a weekday, downloaded ("demo: reports"), the
// market announcements with the warning stocks ("demo: announcements") and a group of three
// windows saved, closed and opened again in its places ("demo: group"), and the firm's users
// in user maintenance ("demo: usermaint"). The run ends with "demo: done".
// Every dialog is answered without showing anything (questions and warnings with Yes).
//
// A small state machine on a one-second timer; it only opens windows by their tags and reads
// what they show.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>

class TfrmQAXMain;
class DialogService;
class QWidget;
class TQuotation;

class TradingDemo : public QObject {
    Q_OBJECT
  public:
    // quoteSample: the quotation batch file (U05) the sheet imports.
    explicit TradingDemo(TfrmQAXMain &main, QString quoteSample = QString(),
                         QObject *parent = nullptr);
    // The demo user's password, typed into the trade confirmation (kept in memory only and
    // wiped once typed).
    void setTradePassword(std::string password) { tradePassword_ = std::move(password); }
    ~TradingDemo() override;

    void start();

  private:
    enum class Step {
        WaitBook,
        Main,
        Book1,
        Book2,
        NetStatus,
        QuoteAlarm,
        PriceLimits,
        SpreadRatio,
        Quotation,
        QuoteSheet,
        QuickQuote,
        OrderEntry,
        OrderList,
        Market,
        BestQuote,
        StockBrokers,
        Dealing,
        Confirm,
        Declaration,
        TradeHistory,
        OrderHistory,
        BrokerContact,
        StockContact,
        Reports,
        Announcements,
        Group,
        UserMaint,
        Done
    };
    void tick();
    void enter(Step step);
    // Opens the window of tag maximized in the frame; the window's widget (nullptr when none).
    QWidget *show(int tag);
    void dumpBook();
    // The history window of tag queried for the whole firm and shown with its rows ("demo:
    // tradehistory", "demo: orderhistory"); then the step after.
    void historyStep(int tag, const char *phase, Step next);
    // Saves three windows as a group, closes them and opens the group again.
    void showRestoredGroup();
    void finish();
    TQuotation *quotationSheet();

    TfrmQAXMain &main_;
    QTimer timer_;
    Step step_ = Step::WaitBook;
    int ticks_ = 0;
    int dealTries_ = 0;    // clicks on the 6401 book refused because the market had moved
    int historyShown_ = 0; // the tick a history window showed its rows
    std::unique_ptr<DialogService> dialogs_;
    QString quoteSample_;
    std::string tradePassword_;
};
