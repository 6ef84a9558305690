/*
 * Builds the price-limit window: a table view over a RowTableModel whose columns read and write
 * through a TradePriceLogic, plus import and export buttons. The model asks the logic for the row
 * count and the cell texts, and the limit cells pass typed text to logic_->edit(). The logic's
 * onChanged hands every table change back to the model so the grid redraws. A file-scope
 * registration lets the shell build the window under its tag, menu entry and button.
 */
#include "maintenance/tradeprice_view.h"

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// The cell being edited is drawn in bold, and a typed value goes to the table only when Enter
// accepts it: leaving the cell, selecting another one or leaving the window drops the edit and
// the cell shows the stored value again.
class LimitEditorDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A new editor starts with no pending acceptance, so an Enter left over from an earlier edit
    // cannot commit this one.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override {
        accepting_ = false;
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor) {
            QFont font = editor->font();
            font.setBold(true);
            editor->setFont(font);
        }
        return editor;
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override {
        // Commits only when the last key pressed in the editor was Return or Enter, then clears
        // the flag so the value is written once.
        if (!accepting_) return;
        accepting_ = false;
        QStyledItemDelegate::setModelData(editor, model, index);
    }

  protected:
    bool eventFilter(QObject *object, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Each key press overwrites the flag: only Return or Enter sets it, and any other key
            // clears it again.
            accepting_ = key == Qt::Key_Return || key == Qt::Key_Enter;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

  private:
    mutable bool accepting_ = false;
};
} // namespace

TfrmTradePriceMaintain::TfrmTradePriceMaintain(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::tradePriceLimit, parent) {
    setObjectName(QStringLiteral("TfrmTradePriceMaintain"));
    setWindowTitle(cp950::toUnicode(TradePriceCaption()));
    // The logic is made before the model, because the model's row-count and cell callbacks call
    // into it.
    logic_ = std::make_unique<TradePriceLogic>(context());
    logic_->setParent(this);

    std::vector<GridColumn> columns;
    const char *headers[] = {"股票代號", "股票名稱", "買價上限", "賣價下限"};
    for (int c = 0; c < TradePriceLogic::columnCount; ++c) {
        GridColumn col;
        col.header = cp950::lit(headers[c]);
        col.text = [this, c](int r) { return logic_->cell(r, c); };
        // Only the two limit columns get an edit callback and right alignment; code and name stay
        // read-only.
        if (TradePriceLogic::editable(c)) {
            col.align = Qt::AlignRight | Qt::AlignVCenter;
            col.edit = [this, c](int r, const std::string &v) { return logic_->edit(r, c, v); };
        }
        columns.push_back(std::move(col));
    }
    model_ = new RowTableModel([this] { return logic_->rowCount(); }, std::move(columns), this);
    // Set only once model_ exists, because every table change is forwarded to it.
    logic_->onChanged = [this] { model_->resetBy(); };

    auto *v = new QVBoxLayout(this);
    grdPrice = new QTableView;
    setupGridView(grdPrice, model_, {.selectRows = false, .editable = true});
    grdPrice->setItemDelegate(new LimitEditorDelegate(grdPrice));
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
    // Unhooks the model callback before logic_ and the child model are torn down, so a late change
    // cannot reach a model being destroyed.
    logic_->onChanged = nullptr;
}

namespace {
// Initialising this file-scope constant runs registerWindow during static initialisation, so the
// shell can create the window through the factory.
const bool registered = registerWindow({
    .tag = svc::tag::tradePriceLimit,
    .menu = Menu::TradePriceLimit,
    .button = Menu::BtnPriceLimit,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmTradePriceMaintain(main, parent);
    },
});
} // namespace
