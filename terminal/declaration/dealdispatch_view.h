// TmainFrm_ZelUpload_Deal (tag 381): the allocation declaration window. A thin view over
// DealDispatchLogic: five fetched lists in tabs, the entry form (成交分配 / 申報留存), the upload
// list and the buttons; every event is passed on to the logic.
#pragma once

#include "declaration/dealdispatch_logic.h"
#include "declaration/declviews.h"
#include "shell/childwindow.h"

#include <QTimer>
#include <memory>

// Six models and views but five count and time labels: every array starts zeroed, so a slot the
// constructor never fills stays null.
class QButtonGroup;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class RowTableModel;
class QTabWidget;
class QTableView;

class TmainFrm_ZelUpload_Deal : public TChildWindow {
    Q_OBJECT
  public:
    explicit TmainFrm_ZelUpload_Deal(MainService &main, QWidget *parent = nullptr);
    ~TmainFrm_ZelUpload_Deal() override;

    // Dereferences logic_ with no check, so callers rely on it being set for the window's whole
    // life.
    DealDispatchLogic &logic() { return *logic_; }
    QTableView *listView(DealDispatchLogic::List list) const;
    QLabel *informationLabel() const { return labInfo; }
    QTabWidget *listTabs() const { return pgcLists; }
    QTabWidget *entryTabs() const { return pgcEntry; }

    // The button handlers are public, so they can be called directly with the same effect as a
    // click.
    void AddBtnClick();
    void AddRetentionBtnClick();
    void UploadBtnClick();
    void ImportBtnClick();
    void ExportBtnClick();

  protected:
    // Overrides from TChildWindow: message-channel records and file-channel acknowledgements
    // arrive here as raw strings before anything reaches the logic.
    void onRecord(const std::string &record) override;
    void onFileAck(const std::string &ack) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void render();
    void formToEntry();
    void entryToForm();
    void setSide(QButtonGroup *g, const std::string &side);

    std::unique_ptr<DealDispatchLogic> logic_;
    RowTableModel *models_[6] = {};
    QTableView *views_[6] = {};
    QLabel *counts_[5] = {}, *times_[5] = {};
    // pgcLists holds the tabs of the fetched lists and pgcEntry the tabs of the entry form;
    // listTabs and entryTabs hand them out.
    QTabWidget *pgcLists = nullptr, *pgcEntry = nullptr;
    QWidget *pnlLower = nullptr;
    QRadioButton *rdoToday = nullptr, *rdoPrevious = nullptr;
    QLabel *labNote = nullptr, *labInfo = nullptr;
    QDateEdit *DateTimePicker1 = nullptr, *DateTimePicker2 = nullptr;
    // Fields of the allocation entry; the Retention fields below make up the second entry tab,
    // with their own side group and buttons.
    QLineEdit *BrokerIDEdt = nullptr, *TradeAccountEdt = nullptr, *StockNoEdt = nullptr,
              *OriTradeEdt = nullptr, *MarketOrderNoEdt = nullptr, *ReBrokerEdt = nullptr,
              *UserAccountEdit = nullptr, *DealQtyEdt = nullptr, *PriceEdt = nullptr;
    QLineEdit *BrokerIDRetentionEdt = nullptr, *TradeAccountRetentionEdt = nullptr,
              *StockNoRetentionEdt = nullptr;
    QButtonGroup *sideGroup = nullptr, *sideRetentionGroup = nullptr;
    QPushButton *AddBtn = nullptr, *ClearBtn = nullptr, *DeleteBtn = nullptr;
    QPushButton *AddRetentionBtn = nullptr, *ClearRetentionBtn = nullptr,
                *DeleteRetentionBtn = nullptr;
    QPushButton *UploadBtn = nullptr, *ImportBtn = nullptr, *ExportBtn = nullptr,
                *OpenClosePanelBtn = nullptr;
    bool closing_ = false;
};
