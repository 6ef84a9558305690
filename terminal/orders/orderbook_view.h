// The market order book in the terminal: one process-wide service without a window (tag 168),
// started by the first full login of the trading edition and rebuilt in place by later ones, and
// its maintenance view TfrmOrderDB (顯示維護資料), which closing only hides.
#pragma once

#include "orders/marketbook.h"
#include "shell/servicecontext.h"

#include <QTimer>
#include <QWidget>

class QComboBox;
class QPlainTextEdit;

class OrderBookService {
  public:
    // The book's service; nullptr before the first start.
    static OrderBookService *instance();
    // The login starts it: the first time the book is built, later it is rebuilt (same object);
    // it registers for the session under tag 168 and becomes the book in use.
    static OrderBookService &start(MainService &main);
    // The session ends: the waits stop, held-back notices go, the main window is let go.
    void end();

    book::MarketBook &book() { return book_; }
    ServiceContext &context() { return ctx_; }
    // The one-second timer of the downloads.
    bool ticking() const { return timer_.isActive(); }

  private:
    OrderBookService();
    void run(MainService &main);

    ServiceContext ctx_;
    book::MarketBook book_;
    QTimer timer_;
    bool started_ = false;
};

// The maintenance view: the progress lines, a stock box (code + name), 查詢 (and a change of
// the box) lists one stock, 全部 every stock, 清除 empties the lines.
class TfrmOrderDB : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmOrderDB(book::MarketBook &book, QWidget *parent = nullptr);
    ~TfrmOrderDB() override;

    void fillStocks();
    void dumpSelected();
    void dumpAll();
    QComboBox *stockBox() const { return cboStockID_; }
    QPlainTextEdit *memo() const { return memo_; }

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void dump(const book::StockNode &s);
    void add(const std::string &line);

    book::MarketBook &book_;
    QComboBox *cboStockID_ = nullptr;
    QPlainTextEdit *memo_ = nullptr;
};
