#include "maintenance/tradeprice_view.h"

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// The cell being edited is drawn in bold.
class BoldEditorDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor) {
            QFont font = editor->font();
            font.setBold(true);
            editor->setFont(font);
        }
        return editor;
    }
};
} // namespace

TfrmTradePriceMaintain::TfrmTradePriceMaintain(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::tradePriceLimit, parent) {
    setObjectName(QStringLiteral("TfrmTradePriceMaintain"));
    setWindowTitle(cp950::toUnicode(TradePriceCaption()));
    logic_ = std::make_unique<TradePriceLogic>(context());
    logic_->setParent(this);

    std::vector<GridColumn> columns;
    const char *headers[] = {"股票代號", "股票名稱", "買價上限", "賣價下限"};
    for (int c = 0; c < TradePriceLogic::columnCount; ++c) {
        GridColumn col;
        col.header = cp950::lit(headers[c]);
        col.text = [this, c](int r) { return logic_->cell(r, c); };
        if (TradePriceLogic::editable(c)) {
            col.align = Qt::AlignRight | Qt::AlignVCenter;
            col.edit = [this, c](int r, const std::string &v) { return logic_->edit(r, c, v); };
        }
        columns.push_back(std::move(col));
    }
    model_ = new RowTableModel([this] { return logic_->rowCount(); }, std::move(columns), this);
    logic_->onChanged = [this] { model_->resetBy(); };

    auto *v = new QVBoxLayout(this);
    grdPrice = new QTableView;
    setupGridView(grdPrice, model_, {.selectRows = false, .editable = true});
    grdPrice->setItemDelegate(new BoldEditorDelegate(grdPrice));
    v->addWidget(grdPrice);
    auto *buttons = new QHBoxLayout;
    btnImport = new QPushButton(U("匯入檔案"));
    btnExport = new QPushButton(U("匯出檔案"));
    buttons->addWidget(btnImport);
    buttons->addWidget(btnExport);
    buttons->addStretch();
    v->addLayout(buttons);
    labMessage = new QLabel(U("訊息列"));
    v->addWidget(labMessage);

    connect(btnImport, &QPushButton::clicked, this, [this] { logic_->importFile(); });
    connect(btnExport, &QPushButton::clicked, this, [this] { logic_->exportFile(); });
    resize(520, 420);
}

TfrmTradePriceMaintain::~TfrmTradePriceMaintain() {
    logic_->onChanged = nullptr;
}

namespace {
const bool registered = registerWindow({
    .tag = svc::tag::tradePriceLimit,
    .menu = Menu::TradePriceLimit,
    .button = Menu::BtnPriceLimit,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmTradePriceMaintain(main, parent);
    },
});
} // namespace
