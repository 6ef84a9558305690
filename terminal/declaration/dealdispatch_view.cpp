/*
 * Builds the allocation declaration window as a thin Qt layer over DealDispatchLogic, which owns
 * every list, the entry records and the conversation. Each of the six grids is a RowTableModel
 * whose cell, colour and row-count lambdas read the logic directly, so no list data is copied into
 * the view. A button click copies the form widgets into logic_->entry and logic_->retention
 * (formToEntry), calls the logic, then copies the records back (entryToForm). Whenever the logic
 * reports a change through onChanged, every model is reset, the form is reloaded and render()
 * refreshes the labels and button states. Service records and file acks are passed on to
 * logic_->receive, and closing the window is gated by logic_->canClose.
 */
#include "declaration/dealdispatch_view.h"

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

using List = DealDispatchLogic::List;

namespace {
// Three conversions: U is for literals written in this source file (UTF-8), Q shows the CP950
// strings the logic keeps, and B turns what the user typed back into CP950 before it reaches the
// logic.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}
QString Q(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}
std::string B(const QString &text) {
    return cp950::fromUnicode(text);
}
} // namespace

namespace {
// A list's columns: the logic's cells; a side in buy/sell colours; the cells the logic marks
// in red.
RowTableModel *makeListModel(DealDispatchLogic &logic, List list, QObject *parent) {
    // The column count is fixed from the logic's headers when the model is built; only the row
    // count is asked for again later.
    const std::vector<std::string> headers = DealDispatchLogic::headers(list);
    std::vector<GridColumn> columns;
    for (int c = 0; c < static_cast<int>(headers.size()); ++c) {
        GridColumn col;
        col.header = headers[static_cast<std::size_t>(c)];
        // The lambdas capture the logic by reference, so the model must never query it after the
        // logic is gone; the destructor detaches the models for that reason.
        col.text = [&logic, list, c](int r) { return logic.cell(list, r, c); };
        // The side column is recognised by its header text, compared in CP950 because the logic's
        // headers are CP950.
        const bool side = col.header == cp950::lit("買賣別");
        col.tone = [&logic, list, c, side](int r) {
            // A cell the logic marks red keeps the alert tone even in the side column, so an alert
            // wins over the buy or sell colour.
            if (logic.cellRed(list, r, c)) return GridTone::Alert;
            if (side) {
                const std::string text = logic.cell(list, r, c);
                if (text == cp950::lit("買")) return GridTone::Buy;
                if (text == cp950::lit("賣")) return GridTone::Sell;
            }
            return GridTone::Normal;
        };
        columns.push_back(std::move(col));
    }
    // Row count is read through the lambda each time it is asked, so the grid follows the logic's
    // vectors without holding a copy.
    return new RowTableModel([&logic, list] { return logic.rowCount(list); }, std::move(columns),
                             parent);
}
} // namespace

TmainFrm_ZelUpload_Deal::TmainFrm_ZelUpload_Deal(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::allocationUpload, parent) {
    setObjectName(QStringLiteral("TmainFrm_ZelUpload_Deal"));
    // The logic has to exist before the loop below, because makeListModel dereferences logic_.
    logic_ = std::make_unique<DealDispatchLogic>(context());
    logic_->setDialogParent(this);
    // The logic asks through this hook before importing; the dialog's answer decides whether the
    // import goes ahead.
    logic_->confirmImport = [this](const ImportPrompt &p) { return TmainFrm_Import::ask(p, this); };

    auto *v = new QVBoxLayout(this);
    // Trade date and notes.
    auto *top = new QHBoxLayout;
    auto *box = new QGroupBox(U("成交日期: "));
    auto *bh = new QHBoxLayout(box);
    rdoToday = new QRadioButton(U("當日"));
    rdoPrevious = new QRadioButton(U("前一營業日"));
    rdoToday->setChecked(true);
    bh->addWidget(rdoToday);
    bh->addWidget(rdoPrevious);
    top->addWidget(box);
    labNote = new QLabel;
    labNote->setStyleSheet(QStringLiteral("color: blue; font-weight: bold"));
    top->addWidget(labNote);
    top->addStretch();
    OpenClosePanelBtn = new QPushButton(U("▼"));
    OpenClosePanelBtn->setToolTip(U("關閉分配設定畫面"));
    top->addWidget(OpenClosePanelBtn);
    v->addLayout(top);

    // The fetched lists.
    pgcLists = new QTabWidget;
    // Tab i is cast to List below, so this order must match the enum: Original 0, Summary 1,
    // Undistributed 2, Completed 3, Retained 4.
    const char *tabNames[] = {"原始成交明細", "成交彙總明細", "尚未分配明細", "已完成申報明細",
                              "已完成留存明細"};
    for (int i = 0; i < 5; ++i) {
        auto *page = new QWidget;
        auto *pv = new QVBoxLayout(page);
        auto *ph = new QHBoxLayout;
        const List list = static_cast<List>(i);
        // The summary tab gets no query button of its own.
        if (list != List::Summary) {
            auto *q = new QPushButton(U("查詢"));
            q->setObjectName(QStringLiteral("btnQuery%1").arg(i));
            connect(q, &QPushButton::clicked, this, [this, list] {
                // Both the completed and the retained tabs fall through to queryCompleted.
                if (list == List::Original)
                    logic_->queryOriginal();
                else if (list == List::Undistributed)
                    logic_->queryUndistributed();
                else
                    logic_->queryCompleted();
            });
            ph->addWidget(q);
        }
        counts_[i] = new QLabel;
        times_[i] = new QLabel;
        ph->addWidget(counts_[i]);
        ph->addWidget(times_[i]);
        ph->addStretch();
        pv->addLayout(ph);
        models_[i] = makeListModel(*logic_, list, this);
        views_[i] = new QTableView;
        setupGridView(views_[i], models_[i], {.rowHeight = 0, .selectRows = true});
        pv->addWidget(views_[i]);
        // Only the original and undistributed lists can be clicked; a click fills the allocation
        // tab from that trade row.
        if (list == List::Original || list == List::Undistributed)
            connect(views_[i], &QTableView::clicked, this,
                    [this, list](const QModelIndex &ix) { logic_->pickTrade(list, ix.row()); });
        pgcLists->addTab(page, U(tabNames[i]));
    }
    v->addWidget(pgcLists, 1);

    // The lower half: entry form and upload list.
    pnlLower = new QWidget;
    auto *lv = new QVBoxLayout(pnlLower);
    lv->setContentsMargins(0, 0, 0, 0);
    pgcEntry = new QTabWidget;
    // Each field's max length caps how much the user can type into that entry field.
    auto edit = [](const char *name, int maxLength) {
        auto *e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        return e;
    };
    // Button ids 0 for buy and 1 for sell are what formToEntry and setSide read and write.
    auto sideBox = [this](QButtonGroup **group) {
        auto *w = new QWidget;
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        auto *b = new QRadioButton(U("買"));
        auto *s = new QRadioButton(U("賣"));
        *group = new QButtonGroup(this);
        (*group)->addButton(b, 0);
        (*group)->addButton(s, 1);
        h->addWidget(b);
        h->addWidget(s);
        return w;
    };
    {
        auto *page = new QWidget;
        auto *f = new QFormLayout(page);
        DateTimePicker1 = new QDateEdit(QDate::currentDate());
        DateTimePicker1->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        BrokerIDEdt = edit("BrokerIDEdt", 4);
        TradeAccountEdt = edit("TradeAccountEdt", 7);
        StockNoEdt = edit("StockNoEdt", 6);
        OriTradeEdt = edit("OriTradeEdt", 7);
        MarketOrderNoEdt = edit("MarketOrderNoEdt", 7);
        ReBrokerEdt = edit("ReBrokerEdt", 4);
        UserAccountEdit = edit("UserAccountEdit", 7);
        DealQtyEdt = edit("DealQtyEdt", 8);
        PriceEdt = edit("PriceEdt", 18);
        PriceEdt->setPlaceholderText(QStringLiteral("0.0000"));
        f->addRow(U("成交日期"), DateTimePicker1);
        f->addRow(U("證券商代號"), BrokerIDEdt);
        f->addRow(U("綜合交易帳戶帳號"), TradeAccountEdt);
        f->addRow(U("證券代碼"), StockNoEdt);
        f->addRow(U("買賣別"), sideBox(&sideGroup));
        f->addRow(U("分配前原始成交序號"), OriTradeEdt);
        f->addRow(U("市場委託序號"), MarketOrderNoEdt);
        f->addRow(U("推薦證券商"), ReBrokerEdt);
        f->addRow(U("分配投資人帳號"), UserAccountEdit);
        f->addRow(U("分配成交股數"), DealQtyEdt);
        f->addRow(U("分配成交總金額"), PriceEdt);
        auto *bh2 = new QHBoxLayout;
        AddBtn = new QPushButton(U("新增"));
        ClearBtn = new QPushButton(U("清空設定"));
        DeleteBtn = new QPushButton(U("刪除"));
        AddBtn->setObjectName(QStringLiteral("AddBtn"));
        bh2->addWidget(AddBtn);
        bh2->addWidget(ClearBtn);
        bh2->addWidget(DeleteBtn);
        f->addRow(bh2);
        pgcEntry->addTab(page, U("成交分配"));
        // Enter moves to the next field; in the last one it presses 新增.
        QLineEdit *order[] = {BrokerIDEdt,     TradeAccountEdt,  StockNoEdt,
                              OriTradeEdt,     MarketOrderNoEdt, ReBrokerEdt,
                              UserAccountEdit, DealQtyEdt,       PriceEdt};
        // The loop stops one short of the end; the last field, PriceEdt, presses 新增 instead.
        for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
            QLineEdit *next = order[i + 1];
            connect(order[i], &QLineEdit::returnPressed, next, [next] { next->setFocus(); });
        }
        connect(PriceEdt, &QLineEdit::returnPressed, AddBtn, &QPushButton::click);
    }
    {
        auto *page = new QWidget;
        auto *f = new QFormLayout(page);
        DateTimePicker2 = new QDateEdit(QDate::currentDate());
        DateTimePicker2->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        BrokerIDRetentionEdt = edit("BrokerIDRetentionEdt", 4);
        TradeAccountRetentionEdt = edit("TradeAccountRetentionEdt", 7);
        StockNoRetentionEdt = edit("StockNoRetentionEdt", 6);
        f->addRow(U("成交日期"), DateTimePicker2);
        f->addRow(U("證券商代號"), BrokerIDRetentionEdt);
        f->addRow(U("綜合交易帳戶帳號"), TradeAccountRetentionEdt);
        f->addRow(U("證券代碼"), StockNoRetentionEdt);
        f->addRow(U("買賣別"), sideBox(&sideRetentionGroup));
        f->addRow(new QLabel(U("僅[995555-檢查碼]可申報留存")));
        auto *warn = new QLabel(U("*申報留存後即<font color=red>不可</font>"
                                  "刪除該筆留存之資料，須俟T+1日始得分配。"));
        f->addRow(warn);
        auto *bh2 = new QHBoxLayout;
        AddRetentionBtn = new QPushButton(U("新增"));
        ClearRetentionBtn = new QPushButton(U("清除"));
        DeleteRetentionBtn = new QPushButton(U("刪除"));
        bh2->addWidget(AddRetentionBtn);
        bh2->addWidget(ClearRetentionBtn);
        bh2->addWidget(DeleteRetentionBtn);
        f->addRow(bh2);
        pgcEntry->addTab(page, U("申報留存"));
    }
    auto *lower = new QHBoxLayout;
    lower->addWidget(pgcEntry);
    auto *uv = new QVBoxLayout;
    uv->addWidget(
        new QLabel(U("每次申報資料最少應以「綜合交易帳戶帳號+證券代號+買賣別」為單位。")));
    uv->addWidget(
        new QLabel(U("請參考成交彙總明細資料。分配後金額與股數，需與累計成交金額與數量相符。")));
    auto *ub = new QHBoxLayout;
    UploadBtn = new QPushButton(U("申報"));
    ImportBtn = new QPushButton(U("匯入檔案"));
    ExportBtn = new QPushButton(U("匯出/列印"));
    UploadBtn->setObjectName(QStringLiteral("UploadBtn"));
    ImportBtn->setObjectName(QStringLiteral("ImportBtn"));
    ExportBtn->setObjectName(QStringLiteral("ExportBtn"));
    ub->addWidget(UploadBtn);
    ub->addWidget(ImportBtn);
    ub->addWidget(ExportBtn);
    ub->addStretch();
    uv->addLayout(ub);
    // Index 5 matches List::Upload, so listView and the model loops address the upload grid by its
    // enum value.
    models_[5] = makeListModel(*logic_, List::Upload, this);
    views_[5] = new QTableView;
    views_[5]->setObjectName(QStringLiteral("UploadLV"));
    setupGridView(views_[5], models_[5], {.rowHeight = 0, .selectRows = true});
    // Clicking an upload row loads it for editing; clicking the same row again ends edit mode in
    // the logic.
    connect(views_[5], &QTableView::clicked, this,
            [this](const QModelIndex &ix) { logic_->pickUpload(ix.row()); });
    uv->addWidget(views_[5], 1);
    lower->addLayout(uv, 1);
    lv->addLayout(lower);
    v->addWidget(pnlLower, 1);
    labInfo = new QLabel;
    labInfo->setObjectName(QStringLiteral("labInfo"));
    v->addWidget(labInfo);

    // Timer ticks of the conversation only re-render; information text goes straight to the bottom
    // label.
    logic_->conversation().onTimerChanged = [this] { render(); };
    logic_->conversation().onInformation = [this](const std::string &t) { labInfo->setText(Q(t)); };
    logic_->onChanged = [this] {
        // Models are reset before the form and labels are refreshed, so the grids show the new row
        // counts before anything reads them; all six models are set above, so none is null here.
        for (RowTableModel *m : models_)
            m->resetBy();
        entryToForm();
        render();
    };
    connect(rdoPrevious, &QRadioButton::toggled, this,
            [this](bool on) { logic_->setPreviousDay(on); });
    connect(AddBtn, &QPushButton::clicked, this, &TmainFrm_ZelUpload_Deal::AddBtnClick);
    connect(AddRetentionBtn, &QPushButton::clicked, this,
            &TmainFrm_ZelUpload_Deal::AddRetentionBtnClick);
    connect(ClearBtn, &QPushButton::clicked, this, [this] { logic_->clearAllocation(); });
    connect(ClearRetentionBtn, &QPushButton::clicked, this, [this] { logic_->clearRetention(); });
    connect(DeleteBtn, &QPushButton::clicked, this, [this] { logic_->deleteEdited(); });
    connect(DeleteRetentionBtn, &QPushButton::clicked, this, [this] { logic_->deleteEdited(); });
    connect(UploadBtn, &QPushButton::clicked, this, &TmainFrm_ZelUpload_Deal::UploadBtnClick);
    connect(ImportBtn, &QPushButton::clicked, this, &TmainFrm_ZelUpload_Deal::ImportBtnClick);
    connect(ExportBtn, &QPushButton::clicked, this, &TmainFrm_ZelUpload_Deal::ExportBtnClick);
    // Hiding the lower panel leaves more room for the fetched lists; the arrow and tooltip show
    // which way the next click goes.
    connect(OpenClosePanelBtn, &QPushButton::clicked, this, [this] {
        const bool show = !pnlLower->isVisible();
        pnlLower->setVisible(show);
        OpenClosePanelBtn->setText(show ? U("▼") : U("▲"));
        OpenClosePanelBtn->setToolTip(show ? U("關閉分配設定畫面") : U("開啟成交分配操作畫面"));
    });
    resize(1200, 760);
    // Initial sync, so the form and labels show the logic's starting state before any change has
    // been signalled.
    entryToForm();
    render();
}

TmainFrm_ZelUpload_Deal::~TmainFrm_ZelUpload_Deal() {
    // The base class hides the window after this object's members are gone, and hiding asks
    // the grids for their rows: hide while the logic behind the models still lives.
    hide();
    // Detaching the models keeps the views from reading logic cells while the window is torn down.
    for (QTableView *v : views_)
        if (v) v->setModel(nullptr);
    // Clearing the hooks keeps the logic and the conversation from calling back into this window's
    // widgets.
    logic_->conversation().onTimerChanged = nullptr;
    logic_->conversation().onInformation = nullptr;
    logic_->onChanged = nullptr;
}

// Valid for all six List values, since views_ is indexed by the enum value.
QTableView *TmainFrm_ZelUpload_Deal::listView(List list) const {
    return views_[static_cast<int>(list)];
}

// An exclusive group will not let its checked button be unchecked, so exclusivity is lifted while
// both buttons are set; a side other than "B" or "S", such as empty, leaves both unchecked.
void TmainFrm_ZelUpload_Deal::setSide(QButtonGroup *g, const std::string &side) {
    g->setExclusive(false);
    g->button(0)->setChecked(side == "B");
    g->button(1)->setChecked(side == "S");
    g->setExclusive(true);
}

// Both tabs are copied on every click, whichever button was pressed, so the logic always sees the
// whole form.
void TmainFrm_ZelUpload_Deal::formToEntry() {
    auto side = [](QButtonGroup *g) {
        // Id 0 gives "B", id 1 gives "S", and -1 (nothing checked) gives an empty side for the
        // checks to refuse.
        return g->checkedId() == 0 ? std::string("B") : g->checkedId() == 1 ? "S" : "";
    };
    decl::AllocationEntry &e = logic_->entry;
    // The picker date is stored as eight digits, year then month then day, matching the yyyyMMdd
    // format read back in entryToForm.
    e.date = DateTimePicker1->date().toString(QStringLiteral("yyyyMMdd")).toStdString();
    e.broker = B(BrokerIDEdt->text());
    e.account = B(TradeAccountEdt->text());
    e.stock = B(StockNoEdt->text());
    e.side = side(sideGroup);
    e.tradeNo = B(OriTradeEdt->text());
    e.orderNo = B(MarketOrderNoEdt->text());
    e.reBroker = B(ReBrokerEdt->text());
    e.investor = B(UserAccountEdit->text());
    e.shares = B(DealQtyEdt->text());
    e.amount = B(PriceEdt->text());
    decl::RetentionEntry &r = logic_->retention;
    r.date = DateTimePicker2->date().toString(QStringLiteral("yyyyMMdd")).toStdString();
    r.broker = B(BrokerIDRetentionEdt->text());
    r.account = B(TradeAccountRetentionEdt->text());
    r.stock = B(StockNoRetentionEdt->text());
    r.side = side(sideRetentionGroup);
}

void TmainFrm_ZelUpload_Deal::entryToForm() {
    const decl::AllocationEntry &e = logic_->entry;
    auto date = [](const std::string &d, QDateEdit *w) {
        // An empty or unparsable date is skipped, so the picker keeps the date it already shows.
        QDate q = QDate::fromString(QString::fromStdString(d), QStringLiteral("yyyyMMdd"));
        if (q.isValid()) w->setDate(q);
    };
    date(e.date, DateTimePicker1);
    BrokerIDEdt->setText(Q(e.broker));
    TradeAccountEdt->setText(Q(e.account));
    StockNoEdt->setText(Q(e.stock));
    setSide(sideGroup, e.side);
    OriTradeEdt->setText(Q(e.tradeNo));
    MarketOrderNoEdt->setText(Q(e.orderNo));
    ReBrokerEdt->setText(Q(e.reBroker));
    UserAccountEdit->setText(Q(e.investor));
    DealQtyEdt->setText(Q(e.shares));
    PriceEdt->setText(Q(e.amount));
    const decl::RetentionEntry &r = logic_->retention;
    date(r.date, DateTimePicker2);
    BrokerIDRetentionEdt->setText(Q(r.broker));
    TradeAccountRetentionEdt->setText(Q(r.account));
    StockNoRetentionEdt->setText(Q(r.stock));
    setSide(sideRetentionGroup, r.side);
}

void TmainFrm_ZelUpload_Deal::render() {
    setWindowTitle(Q(logic_->caption()));
    labNote->setText(Q(logic_->note()));
    labInfo->setText(Q(logic_->information()));
    // Only the five fetched lists have count and time labels; the upload list has none.
    for (int i = 0; i < 5; ++i) {
        counts_[i]->setText(Q(logic_->countText(static_cast<List>(i))));
        times_[i]->setText(Q(logic_->timeLabel(static_cast<List>(i))));
    }
    // Retention is only declared for today.
    const bool today = !logic_->previousDay();
    // Hiding tab 4 of the lists and tab 1 of the entry form removes retention whenever the
    // previous business day is chosen.
    pgcLists->setTabVisible(4, today);
    pgcEntry->setTabVisible(1, today);
    // Editing an allocation row turns the allocation buttons into 修改完成 and 取消 and shows 刪除;
    // editing a retention row does the same on the retention tab, and the entry tab switches to
    // whichever kind is being edited.
    const bool editing = logic_->editing() >= 0;
    const bool retention = logic_->editingRetention();
    AddBtn->setText(editing && !retention ? U("修改完成") : U("新增"));
    ClearBtn->setText(editing && !retention ? U("取消") : U("清空設定"));
    DeleteBtn->setVisible(editing && !retention);
    AddRetentionBtn->setText(retention ? U("修改完成") : U("新增"));
    ClearRetentionBtn->setText(retention ? U("取消") : U("清除"));
    DeleteRetentionBtn->setVisible(retention);
    if (editing) pgcEntry->setCurrentIndex(retention ? 1 : 0);
    // While the conversation is busy, uploading, importing and switching the trade day are
    // disabled.
    const bool idle = !logic_->conversation().busy();
    UploadBtn->setEnabled(idle);
    ImportBtn->setEnabled(idle);
    rdoToday->setEnabled(idle);
    rdoPrevious->setEnabled(idle);
}

void TmainFrm_ZelUpload_Deal::AddBtnClick() {
    formToEntry();
    // Selections are cleared only when the entry was accepted; on refusal the clicked rows stay
    // selected.
    if (logic_->addAllocation()) {
        for (QTableView *vw : views_)
            if (vw) vw->clearSelection();
    }
    // Runs whether or not the add succeeded, so the form shows what the logic left in the entry,
    // cleared or kept.
    entryToForm();
}

void TmainFrm_ZelUpload_Deal::AddRetentionBtnClick() {
    formToEntry();
    // No selection is cleared here, since retention entries are not filled from a list click.
    logic_->addRetention();
    entryToForm();
}

void TmainFrm_ZelUpload_Deal::UploadBtnClick() {
    logic_->upload();
}

void TmainFrm_ZelUpload_Deal::ImportBtnClick() {
    logic_->importFile();
}

void TmainFrm_ZelUpload_Deal::ExportBtnClick() {
    // The dialog answers -1 for cancel, 100 for export to a file, or a list index to print; for
    // example 2 prints the undistributed list.
    const int choice = TmainFrm_Export::ask(this);
    if (choice < 0) return;
    if (choice == 100)
        logic_->exportTo();
    else
        logic_->print(static_cast<List>(choice));
}

void TmainFrm_ZelUpload_Deal::onRecord(const std::string &record) {
    // Each incoming message is tagged with its service code so that receive can tell records from
    // file acks.
    logic_->receive(svc::dispRecord, record);
}

void TmainFrm_ZelUpload_Deal::onFileAck(const std::string &ack) {
    logic_->receive(svc::dispFileAck, ack);
}

void TmainFrm_ZelUpload_Deal::closeEvent(QCloseEvent *event) {
    // closing_ makes sure canClose is asked only once; after it has agreed, later close events
    // pass straight to the base class.
    if (!closing_ && !logic_->canClose()) {
        event->ignore();
        return;
    }
    closing_ = true;
    TChildWindow::closeEvent(event);
}

namespace {
// Registration runs during static initialisation; the bool only exists to force the call, and the
// factory builds the window for this tag and menu entry.
const bool registered = registerWindow({
    .tag = svc::tag::allocationUpload,
    .menu = Menu::AllocationUpload,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TmainFrm_ZelUpload_Deal(main, parent);
    },
});
} // namespace
