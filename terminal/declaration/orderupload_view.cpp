#include "declaration/orderupload_view.h"

#include "controls/cp950.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QBrush>
#include <QButtonGroup>
#include <QColor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}
QString Q(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}
} // namespace

OrderUploadModel::OrderUploadModel(OrderUploadLogic &logic, QObject *parent)
    : QAbstractTableModel(parent), logic_(logic) {}

int OrderUploadModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(logic_.rows().size());
}

int OrderUploadModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : OrderUploadLogic::columnCount;
}

QVariant OrderUploadModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int r = index.row(), c = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return Q(logic_.cell(r, c));
    case Qt::ForegroundRole: {
        if (c == OrderUploadLogic::colSide) {
            const std::string side =
                decl::OrderLine.raw(logic_.rows()[static_cast<std::size_t>(r)].line, "side");
            if (side == "B") return QBrush(Qt::red);
            if (side == "S") return QBrush(QColor(0, 128, 0));
        }
        if (c == OrderUploadLogic::colStatus &&
            logic_.rows()[static_cast<std::size_t>(r)].statusRed)
            return QBrush(Qt::red);
        return {};
    }
    case Qt::BackgroundRole:
        return QBrush(r % 2 ? QColor(235, 235, 235) : QColor(Qt::white));
    default:
        return {};
    }
}

QVariant OrderUploadModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole || o != Qt::Horizontal) return {};
    const auto h = OrderUploadLogic::headers();
    return section >= 0 && section < static_cast<int>(h.size())
               ? Q(h[static_cast<std::size_t>(section)])
               : QVariant();
}

Qt::ItemFlags OrderUploadModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == OrderUploadLogic::colTrusteeCode ||
        index.column() == OrderUploadLogic::colTrusteeName)
        f |= Qt::ItemIsEditable;
    return f;
}

bool OrderUploadModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    if (!logic_.setCell(index.row(), index.column(), cp950::fromUnicode(value.toString())))
        return false;
    emit dataChanged(this->index(index.row(), 0),
                     this->index(index.row(), OrderUploadLogic::columnCount - 1));
    return true;
}

void OrderUploadModel::reload() {
    beginResetModel();
    endResetModel();
}

TmainFrm_ZelUpload_Order::TmainFrm_ZelUpload_Order(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::orderDetailUpload, parent) {
    setObjectName(QStringLiteral("TmainFrm_ZelUpload_Order"));
    logic_ = std::make_unique<OrderUploadLogic>(context());
    logic_->setDialogParent(this);
    logic_->confirmImport = [this](const ImportPrompt &p) { return TmainFrm_Import::ask(p, this); };

    auto *v = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *box = new QGroupBox(U("委託日期: "));
    auto *bh = new QHBoxLayout(box);
    rdoToday = new QRadioButton(U("當日"));
    rdoPrevious = new QRadioButton(U("前一營業日"));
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

    model_ = new OrderUploadModel(*logic_, this);
    grdOrder = new QTableView;
    grdOrder->setObjectName(QStringLiteral("grdOrder"));
    grdOrder->setModel(model_);
    grdOrder->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    grdOrder->verticalHeader()->setDefaultSectionSize(22);
    v->addWidget(grdOrder, 1);
    labInfo = new QLabel;
    labInfo->setObjectName(QStringLiteral("labInfo"));
    v->addWidget(labInfo);

    logic_->conversation().onTimerChanged = [this] { render(); };
    logic_->conversation().onInformation = [this](const std::string &t) { labInfo->setText(Q(t)); };
    logic_->onChanged = [this] {
        model_->reload();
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
    if (grdOrder) grdOrder->setModel(nullptr);
    logic_->conversation().onTimerChanged = nullptr;
    logic_->conversation().onInformation = nullptr;
    logic_->onChanged = nullptr;
}

void TmainFrm_ZelUpload_Order::render() {
    setWindowTitle(Q(logic_->caption()));
    labNote->setText(Q(logic_->note()));
    setStyleSheet(logic_->previousDay() ? QStringLiteral("QGroupBox { background: #fff3d6; }")
                                        : QString());
    labCount->setText(Q(logic_->countText()));
    labTime->setText(Q(logic_->timeLabel()));
    labInfo->setText(Q(logic_->information()));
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

void TmainFrm_ZelUpload_Order::onRecord(const std::string &record) {
    logic_->receive(svc::dispRecord, record);
}

void TmainFrm_ZelUpload_Order::onFileAck(const std::string &ack) {
    logic_->receive(svc::dispFileAck, ack);
}

namespace {
const bool registered = registerWindow({
    .tag = svc::tag::orderDetailUpload,
    .menu = Menu::OrderDetailUpload,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TmainFrm_ZelUpload_Order(main, parent);
    },
});
} // namespace
