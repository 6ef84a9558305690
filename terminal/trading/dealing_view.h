// The point-and-click dealing windows, thin views over DealingLogic and ConfirmLogic:
//
//   TfrmNewTrade2   (點選成交, tag 322, a new one each time) the grid of other brokers' orders,
//                   the stock chooser CboBond, the pop-up menu popBondMenu (stock, recent
//                   stocks, 記憶密碼, column switches), the two buttons that hide the buy and the
//                   sell columns, keys F1, Ctrl+F1 and Alt+T, block mode by the pointer. Message
//                   $0384 (dispatch 900, text: a position in the book's list, -1 reloads) shows
//                   a stock. It does not close while one of its confirmations waits.
//   TConTrdFrm      (tag 103) the trade confirmation beside it: stock, side, price, quantity,
//                   password (masked, 8), 儲存密碼, 確定交易[&D], 取消 and a three-panel status
//                   bar. Dispatch 0x500 brings it forward; it frees itself when it closes.
//   TfrmTradeResult (交易結果通知) the accepted trade; OK closes and frees it.
#pragma once

#include "shell/childwindow.h"
#include "trading/dealing_logic.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;
class RowTableModel;
class TConTrdFrm;

class TfrmNewTrade2 : public TChildWindow {
    Q_OBJECT
  public:
    // Message $0384: show the stock at a position of the book's list (-1: reload the choice).
    static constexpr int kDispShowStock = 900;

    explicit TfrmNewTrade2(MainService &main, QWidget *parent = nullptr);
    ~TfrmNewTrade2() override;

    dealing::DealingLogic &logic() { return logic_; }
    void showPosition(int position);
    // The confirmations this window opened that are still there.
    std::vector<TConTrdFrm *> confirmations() const;

    QTableView *TradeInfoGrid = nullptr;
    QComboBox *CboBond = nullptr;
    QMenu *popBondMenu = nullptr;
    QToolButton *wdgReference = nullptr, *wdgFirm = nullptr;

    // Shows CboBond at a place and drops it down (選擇股票).
    void selectBond(const QPoint &at);
    // The current cell acts as double-clicked (Alt+T).
    void actOnCurrentCell();

  protected:
    void onRecord(const std::string &record) override;
    void onDispatch(int code, const std::string &text) override;
    // Window groups: the logic keeps the stock choice and the column switches (PAR0, PAR2).
    void saveGroupState(GroupSection &section) override;
    void restoreGroupState(const GroupSection &section) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void render();
    void buildMenu();
    std::shared_ptr<dealing::ConfirmLogic> openConfirm(const dealing::ConfirmSetup &setup);
    void openStockWindow(int position);

    dealing::DealingLogic logic_;
    RowTableModel *model_ = nullptr;
    QAction *mnuMemorizePassword = nullptr;
    std::vector<QAction *> columnActions_;
    std::vector<QAction *> recentActions_;
    std::vector<QPointer<TConTrdFrm>> confirms_;
    int shownWidth_ = -1; // the grid width the window was last fitted to
};

class TConTrdFrm : public TChildWindow {
    Q_OBJECT
  public:
    static constexpr int kDispBringToFront = 0x500;

    TConTrdFrm(MainService &main, const dealing::ConfirmSetup &setup, QWidget *parent = nullptr);
    ~TConTrdFrm() override;

    std::shared_ptr<dealing::ConfirmLogic> logicRef() const { return logic_; }
    dealing::ConfirmLogic &logic() { return *logic_; }
    void bringToFront();
    // Closes whatever waits (the dealing window closes at logout).
    void forceClose();

    QLabel *LabBond_Id = nullptr, *LabBuySale = nullptr, *LabRate = nullptr;
    QLineEdit *txtVolume = nullptr, *txtPassword = nullptr;
    QCheckBox *CBPassword = nullptr;
    QPushButton *BtnOK = nullptr, *BtnCancel = nullptr;
    QLabel *panels[3] = {nullptr, nullptr, nullptr};

    void btnOKClick();

  protected:
    void onRecord(const std::string &record) override;
    void onDispatch(int code, const std::string &text) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void render();

    std::shared_ptr<dealing::ConfirmLogic> logic_;
    bool forced_ = false;
};

class TfrmTradeResult : public QWidget {
    Q_OBJECT
  public:
    TfrmTradeResult(const dealing::TradeResult &result, QWidget *parent = nullptr);
    QLabel *Label1 = nullptr, *LabBuySale = nullptr, *Label3 = nullptr, *Label5 = nullptr;
    QPushButton *btnOK = nullptr;
};
