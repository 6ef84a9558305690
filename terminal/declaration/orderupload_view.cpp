/*
 * Builds the order-detail declaration window as a thin layer over OrderUploadLogic, which holds
 * the rows, texts and actions. The constructor creates the logic first, then a grid model whose
 * column closures read that logic by reference, so the logic must outlive both the model and the
 * grid. Changes come back through callbacks: the logic's onChanged resets the model and
 * re-renders, and the conversation's callbacks update the labels. Button clicks and records from
 * the main window are passed straight to the logic.
 */
#include "declaration/orderupload_view.h"

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// Widget captions written here are UTF-8 literals, while texts that come from the logic are code
// page 950 bytes and go through Q instead.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}
QString Q(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}
} // namespace

namespace {
// The grid's columns: the logic's cells; the side in buy/sell colours, a refused line's status
// in red; the trustee code and name typed in place.
RowTableModel *makeOrderModel(OrderUploadLogic &logic, QObject *parent) {
    using L = OrderUploadLogic;
    const std::vector<std::string> headers = L::headers();
    std::vector<GridColumn> columns;
    for (int c = 0; c < L::columnCount; ++c) {
        GridColumn col;
        col.header = headers[static_cast<std::size_t>(c)];
        // Captures the column by value and the logic by reference, so each call reads the current
        // rows and nothing is cached in the model.
        col.text = [&logic, c](int r) { return logic.cell(r, c); };
        if (c == L::colSide)
            col.tone = [&logic](int r) {
                // Reads the raw side field of the stored line rather than the shown cell: "B"
                // gives the buy colour, "S" the sell colour, anything else normal.
                const std::string side =
                    decl::OrderLine.raw(logic.rows()[static_cast<std::size_t>(r)].line, "side");
                return side == "B"   ? GridTone::Buy
                       : side == "S" ? GridTone::Sell
                                     : GridTone::Normal;
            };
        if (c == L::colStatus)
            col.tone = [&logic](int r) {
                return logic.rows()[static_cast<std::size_t>(r)].statusRed ? GridTone::Alert
                                                                           : GridTone::Normal;
            };
        // Only the two trustee columns get an edit hook, and setCell's result tells the model
        // whether the value was taken.
        if (c == L::colTrusteeCode || c == L::colTrusteeName)
            col.edit = [&logic, c](int r, const std::string &v) { return logic.setCell(r, c, v); };
        columns.push_back(std::move(col));
    }
    return new RowTableModel([&logic] { return static_cast<int>(logic.rows().size()); },
                             std::move(columns), parent);
}
} // namespace

TmainFrm_ZelUpload_Order::TmainFrm_ZelUpload_Order(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::orderDetailUpload, parent) {
    setObjectName(QStringLiteral("TmainFrm_ZelUpload_Order"));
    // The logic must exist before makeOrderModel below, because the model's closures hold a
    // reference to it.
    logic_ = std::make_unique<OrderUploadLogic>(context());
    logic_->setDialogParent(this);
    logic_->confirmImport = [this](const ImportPrompt &p) { return TmainFrm_Import::ask(p, this); };

    auto *v = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *box = new QGroupBox(U("委託日期: "));
    auto *bh = new QHBoxLayout(box);
    rdoToday = new QRadioButton(U("當日"));
    rdoPrevious = new QRadioButton(U("前一營業日"));
    // Today is the default, and only rdoPrevious is connected below: the two buttons share a box
    // and exclude each other, so its toggled signal covers both choices.
    rdoToday->setChecked(true);
    bh->addWidget(rdoToday);
    bh->addWidget(rdoPrevious);
    top->addWidget(box);
    auto *notes = new QVBoxLayout;
    labNote = new QLabel;
    labNote->setStyleSheet(QStringLiteral("color: blue; font-weight: bold"));
    notes->addWidget(labNote);
    notes->addWidget(new QLabel(U("16:00~18:00 - 可申報當日綜合交易帳戶委託明細資料。")));
    notes->addWidget(new QLabel(U("09:00~18:00 - 可申報前一營業日綜合交易帳戶委託明細資料。")));
    top->addLayout(notes);
    top->addStretch();
    auto button = [&](const char *text, const char *name) {
        auto *b = new QPushButton(U(text));
        b->setObjectName(QString::fromLatin1(name));
        top->addWidget(b);
        return b;
    };
    btnQuery = button("查詢", "btnQuery");
    btnImport = button("匯入檔案", "btnImport");
    btnUpload = button("申報", "btnUpload");
    btnPrint = button("列印檔案", "btnPrint");
    btnExport = button("匯出檔案", "ExportBtn");
    v->addLayout(top);

    auto *mid = new QHBoxLayout;
    labCount = new QLabel;
    labTime = new QLabel;
    mid->addWidget(labCount);
    mid->addWidget(labTime);
    mid->addStretch();
    mid->addWidget(new QLabel(U("**輸入完成後請按下enter鍵。")));
    v->addLayout(mid);

    model_ = makeOrderModel(*logic_, this);
    grdOrder = new QTableView;
    grdOrder->setObjectName(QStringLiteral("grdOrder"));
    // Selects cell by cell with editing on, so the trustee code and name can be typed in place.
    setupGridView(grdOrder, model_, {.rowHeight = 22, .selectRows = false, .editable = true});
    v->addWidget(grdOrder, 1);
    labInfo = new QLabel;
    labInfo->setObjectName(QStringLiteral("labInfo"));
    v->addWidget(labInfo);

    logic_->conversation().onTimerChanged = [this] { render(); };
    logic_->conversation().onInformation = [this](const std::string &t) { labInfo->setText(Q(t)); };
    // The model is reset first, since rows may have been added or cleared as a whole; then the
    // labels are refreshed.
    logic_->onChanged = [this] {
        model_->resetBy();
        render();
    };
    connect(rdoPrevious, &QRadioButton::toggled, this,
            [this](bool on) { logic_->setPreviousDay(on); });
    connect(btnQuery, &QPushButton::clicked, this, &TmainFrm_ZelUpload_Order::btnQueryClick);
    connect(btnImport, &QPushButton::clicked, this, &TmainFrm_ZelUpload_Order::btnImportClick);
    connect(btnUpload, &QPushButton::clicked, this, &TmainFrm_ZelUpload_Order::btnUploadClick);
    connect(btnPrint, &QPushButton::clicked, this, &TmainFrm_ZelUpload_Order::btnPrintClick);
    connect(btnExport, &QPushButton::clicked, this, &TmainFrm_ZelUpload_Order::ExportBtnClick);
    resize(1100, 560);
    render();
}

TmainFrm_ZelUpload_Order::~TmainFrm_ZelUpload_Order() {
    // The base class hides the window after this object's members are gone, and hiding asks
    // the grid for its rows: hide while the logic behind the model still lives.
    hide();
    // Detaches the model, whose closures reference the logic, so the grid cannot ask for rows once
    // logic_ is gone.
    if (grdOrder) grdOrder->setModel(nullptr);
    // These callbacks capture this. Clearing them keeps the logic from calling back into a window
    // that is being torn down.
    logic_->conversation().onTimerChanged = nullptr;
    logic_->conversation().onInformation = nullptr;
    logic_->onChanged = nullptr;
}

void TmainFrm_ZelUpload_Order::render() {
    setWindowTitle(Q(logic_->caption()));
    labNote->setText(Q(logic_->note()));
    // Tints the date box while the previous business day is chosen, and removes the tint for
    // today.
    setStyleSheet(logic_->previousDay() ? QStringLiteral("QGroupBox { background: #fff3d6; }")
                                        : QString());
    labCount->setText(Q(logic_->countText()));
    labTime->setText(Q(logic_->timeLabel()));
    labInfo->setText(Q(logic_->information()));
    // Print and export are not in this list, so they stay usable while the conversation is busy.
    const bool idle = !logic_->conversation().busy();
    for (QWidget *w : {static_cast<QWidget *>(btnQuery), static_cast<QWidget *>(btnImport),
                       static_cast<QWidget *>(btnUpload), static_cast<QWidget *>(rdoToday),
                       static_cast<QWidget *>(rdoPrevious)})
        w->setEnabled(idle);
}

void TmainFrm_ZelUpload_Order::btnQueryClick() {
    logic_->query();
}
void TmainFrm_ZelUpload_Order::btnImportClick() {
    logic_->importFile();
}
void TmainFrm_ZelUpload_Order::btnUploadClick() {
    logic_->upload();
}
void TmainFrm_ZelUpload_Order::btnPrintClick() {
    logic_->print();
}
void TmainFrm_ZelUpload_Order::ExportBtnClick() {
    logic_->exportTo();
}

// Records and file acknowledgements reach the logic through a single entry point, told apart by
// the service code.
void TmainFrm_ZelUpload_Order::onRecord(const std::string &record) {
    logic_->receive(svc::dispRecord, record);
}

void TmainFrm_ZelUpload_Order::onFileAck(const std::string &ack) {
    logic_->receive(svc::dispFileAck, ack);
}

namespace {
// Runs during static initialisation. The bool exists only to force the call, which registers a
// factory for this tag and menu entry.
const bool registered = registerWindow({
    .tag = svc::tag::orderDetailUpload,
    .menu = Menu::OrderDetailUpload,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TmainFrm_ZelUpload_Order(main, parent);
    },
});
} // namespace
