/*
 * Qt widgets for the dealing window (TfrmNewTrade2), its trade confirmation (TConTrdFrm) and the
 * trade result notice (TfrmTradeResult), each a thin view over a logic object. The dealing window
 * builds a grid whose cells are read from DealingLogic on demand. It forwards clicks, keys,
 * pointer moves, records and dispatch codes to the logic, and redraws everything in render()
 * whenever the logic's onChanged fires. Confirmations open through the Ports openConfirm callback:
 * the view keeps guarded pointers to the widgets and hands the logic the shared ConfirmLogic of
 * each. Each confirmation wires its logic's callbacks to its own widgets and clears them in its
 * destructor before telling the logic it has closed.
 */
#include "trading/dealing_view.h"

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/service.h"
#include "shell/texthelpers.h"
#include "shell/windowgroups.h"
#include "shell/windowtable.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using dealing::ConfirmLogic;
using dealing::DealingLogic;

namespace {

// Q decodes code page 950 bytes from the logic; U takes the UTF-8 literals written in this source.
QString Q(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// One grid column: the header goes through cp950::lit, the pop-up caption through U, and tone
// colours buy and sell columns apart.
struct ColumnSpec {
    const char *header;
    const char *action; // the pop-up menu item that switches it
    const char *caption;
    GridTone tone;
    Qt::Alignment align;
};
// Indexed by DealingLogic::Column, so the order must stay StockCol through SQty exactly as the
// enum declares it.
constexpr ColumnSpec kColumns[DealingLogic::ColumnCount] = {
    {"股票代號", "mnStockID", "股票代號", GridTone::Normal, Qt::AlignLeft | Qt::AlignVCenter},
    {"幣別", "mnuDollar", "幣別", GridTone::Normal, Qt::AlignCenter},
    {"委買券商", "mnBBroker", "委買券商", GridTone::Buy, Qt::AlignLeft | Qt::AlignVCenter},
    {"委買價", "mnBPrice", "委買價", GridTone::Buy, Qt::AlignRight | Qt::AlignVCenter},
    {"委買量", "mnBQuantity", "委買量", GridTone::Buy, Qt::AlignRight | Qt::AlignVCenter},
    {"委賣券商", "mnSBroker", "委賣券商", GridTone::Sell, Qt::AlignLeft | Qt::AlignVCenter},
    {"委賣價", "mnSPrice", "委賣價", GridTone::Sell, Qt::AlignRight | Qt::AlignVCenter},
    {"委賣量", "mnSQuantity", "委賣量", GridTone::Sell, Qt::AlignRight | Qt::AlignVCenter},
};

} // namespace

// ---- TfrmNewTrade2 ----------------------------------------------------------------------------

TfrmNewTrade2::TfrmNewTrade2(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::dealing, parent),
      logic_(context(),
             DealingLogic::Ports{
                 .book = {},
                 .limits = {},
                 .openConfirm =
                     [this](const dealing::ConfirmSetup &setup) { return openConfirm(setup); },
                 .openStockWindow = [this](int position) { openStockWindow(position); },
                 .flash = [this] { QApplication::alert(window()); },
             }) {
    // The Ports leave book and limits empty, which the Ports comments give as the logic's
    // defaults; the other three lambdas capture this and only run after construction.
    setObjectName(QStringLiteral("TfrmNewTrade2"));
    // The widget is deleted once a close is accepted; closeEvent can still refuse the close.
    setAttribute(Qt::WA_DeleteOnClose);

    // Each column's text is a lambda over its index, so the model reads the logic's current lists
    // on every paint instead of holding copies; the tone is fixed per column whatever the row.
    std::vector<GridColumn> columns;
    for (int c = 0; c < DealingLogic::ColumnCount; ++c) {
        GridColumn col;
        col.header = cp950::lit(kColumns[c].header);
        col.text = [this, c](int row) { return logic_.cellText(row, c); };
        col.align = kColumns[c].align;
        const GridTone tone = kColumns[c].tone;
        col.tone = [tone](int) { return tone; };
        columns.push_back(std::move(col));
    }
    model_ = new RowTableModel([this] { return logic_.rowCount(); }, std::move(columns), this);
    TradeInfoGrid = new QTableView(this);
    TradeInfoGrid->setObjectName(QStringLiteral("TradeInfoGrid"));
    setupGridView(TradeInfoGrid, model_, GridViewOptions{.selectRows = false});
    // With no context menu of its own, the grid leaves right-clicks to this window's
    // contextMenuEvent.
    TradeInfoGrid->setContextMenuPolicy(Qt::NoContextMenu);
    // Cell clicks pass their row and column; a header click passes row -1, which the logic treats
    // as the header row.
    connect(TradeInfoGrid, &QTableView::clicked, this,
            [this](const QModelIndex &i) { logic_.click(i.row(), i.column()); });
    connect(TradeInfoGrid, &QTableView::doubleClicked, this,
            [this](const QModelIndex &i) { logic_.doubleClick(i.row(), i.column()); });
    connect(TradeInfoGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int col) { logic_.click(-1, col); });

    // A hidden, editable chooser that selectBond shows; NoInsert keeps typed text out of the list.
    CboBond = new QComboBox(this);
    CboBond->setObjectName(QStringLiteral("CboBond"));
    CboBond->setEditable(true);
    CboBond->setInsertPolicy(QComboBox::NoInsert);
    // Filled once in item order, so a combo index is also an index into logic_.items().
    for (const std::string &item : logic_.items())
        CboBond->addItem(Q(item));
    CboBond->hide();
    // The whole item text is passed; the logic reads its first six characters as the code. The
    // chooser hides whether or not the choice was accepted.
    connect(CboBond, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(logic_.items().size()))
            logic_.choose(logic_.items()[index]);
        CboBond->hide();
    });
    // Only an accepted typed code hides the chooser, so a rejected entry stays open for another
    // try.
    connect(CboBond->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (logic_.chooseTyped(cp950::fromUnicode(CboBond->currentText()))) CboBond->hide();
    });

    // A checked button means its side is hidden, hence the negation; wdgFirm does the same for the
    // sell columns.
    wdgReference = new QToolButton(this);
    wdgReference->setObjectName(QStringLiteral("wdgReference"));
    wdgReference->setCheckable(true);
    wdgReference->setText(U("買"));
    connect(wdgReference, &QToolButton::toggled, this,
            [this](bool hide) { logic_.setBuyColumnsVisible(!hide); });
    wdgFirm = new QToolButton(this);
    wdgFirm->setObjectName(QStringLiteral("wdgFirm"));
    wdgFirm->setCheckable(true);
    wdgFirm->setText(U("賣"));
    connect(wdgFirm, &QToolButton::toggled, this,
            [this](bool hide) { logic_.setSellColumnsVisible(!hide); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(wdgReference);
    buttons->addWidget(wdgFirm);
    buttons->addStretch();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    v->addLayout(buttons);
    v->addWidget(TradeInfoGrid);

    // The menu must exist before the first render, which sets the column, recent-stock and
    // password actions.
    buildMenu();
    logic_.onChanged = [this] { render(); };
    render();
}

TfrmNewTrade2::~TfrmNewTrade2() {
    // Cleared first, so nothing the logic does while being torn down reaches render on a window
    // being destroyed.
    logic_.onChanged = nullptr;
}

void TfrmNewTrade2::buildMenu() {
    popBondMenu = new QMenu(this);
    popBondMenu->setObjectName(QStringLiteral("popBondMenu"));
    // Opens the chooser at the cursor, mapped into this window's coordinates.
    QAction *select = popBondMenu->addAction(U("選擇股票"));
    select->setObjectName(QStringLiteral("mnuSelectBond"));
    connect(select, &QAction::triggered, this,
            [this] { selectBond(mapFromGlobal(QCursor::pos())); });
    // Exactly kRecentCount actions exist; render hides the ones with no recent stock behind them.
    for (int i = 0; i < DealingLogic::kRecentCount; ++i) {
        QAction *a = popBondMenu->addAction(QString());
        a->setObjectName(QStringLiteral("mnuHis%1").arg(i + 1));
        connect(a, &QAction::triggered, this, [this, i] {
            // The index is checked again because the list may be shorter than four. The code is
            // copied before choose, since choosing may reorder the recent list a reference would
            // point into.
            if (i < static_cast<int>(logic_.recent().size()))
                logic_.choose(std::string(logic_.recent()[i]));
        });
        recentActions_.push_back(a);
    }
    popBondMenu->addSeparator();
    mnuMemorizePassword = popBondMenu->addAction(QString());
    mnuMemorizePassword->setObjectName(QStringLiteral("mnuMemorizePassword"));
    connect(mnuMemorizePassword, &QAction::triggered, this,
            [this] { logic_.setRememberPassword(!logic_.rememberPassword()); });
    popBondMenu->addSeparator();
    // Action c belongs to column c, the same index render uses to set its check mark.
    for (int c = 0; c < DealingLogic::ColumnCount; ++c) {
        QAction *a = popBondMenu->addAction(U(kColumns[c].caption));
        a->setObjectName(QString::fromLatin1(kColumns[c].action));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this,
                [this, c](bool on) { logic_.setColumnVisible(c, on); });
        columnActions_.push_back(a);
    }
}

void TfrmNewTrade2::render() {
    setWindowTitle(Q(logic_.caption()));
    // The lists are redrawn whole; the current cell stays where it was.
    const QModelIndex current = TradeInfoGrid->currentIndex();
    // The whole model is reset; the current cell is put back only if its row still exists after
    // the reset.
    model_->resetBy();
    if (current.isValid() && current.row() < model_->rowCount())
        TradeInfoGrid->setCurrentIndex(model_->index(current.row(), current.column()));
    int width = 0;
    for (int c = 0; c < DealingLogic::ColumnCount; ++c) {
        const bool shown = logic_.columnVisible(c);
        TradeInfoGrid->setColumnHidden(c, !shown);
        if (shown) TradeInfoGrid->setColumnWidth(c, logic_.columnWidth(c));
        // Hidden columns also add their columnWidth to the total.
        width += logic_.columnWidth(c);
        // Blocked so setting the check mark cannot feed back into setColumnVisible.
        const QSignalBlocker block(columnActions_[c]);
        columnActions_[c]->setChecked(shown);
    }
    // The side buttons follow the price column of each side only, not its broker or quantity
    // column.
    const bool buyShown = logic_.columnVisible(DealingLogic::BPrice);
    const bool sellShown = logic_.columnVisible(DealingLogic::SPrice);
    wdgReference->setToolTip(buyShown ? U("隱藏報買價量") : U("顯示報買價量"));
    wdgFirm->setToolTip(sellShown ? U("隱藏報賣價量") : U("顯示報賣價量"));
    {
        // setChecked emits toggled, which would call setBuyColumnsVisible or setSellColumnsVisible
        // again; the blockers stop that loop.
        const QSignalBlocker b1(wdgReference), b2(wdgFirm);
        wdgReference->setChecked(!buyShown);
        wdgFirm->setChecked(!sellShown);
    }
    for (std::size_t i = 0; i < recentActions_.size(); ++i) {
        const bool has = i < logic_.recent().size();
        recentActions_[i]->setVisible(has);
        if (has) recentActions_[i]->setText(Q(logic_.recent()[i]));
    }
    mnuMemorizePassword->setText(logic_.rememberPassword() ? U("不記憶密碼") : U("記憶密碼"));
    popBondMenu->setEnabled(logic_.popupEnabled());
    // The window follows the visible columns.
    if (width == shownWidth_) return;
    shownWidth_ = width;
    const int frameWidth = width + TradeInfoGrid->verticalHeader()->width() + 30;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->resize(frameWidth + 10, sub->height());
    else
        resize(frameWidth, height());
}

void TfrmNewTrade2::showPosition(int position) {
    logic_.showPosition(position);
}

void TfrmNewTrade2::selectBond(const QPoint &at) {
    // MatchStartsWith finds "####  最佳委託" for the choice "####" and "code(6)name" for a stock; no
    // match gives -1, which leaves nothing selected.
    const int index = CboBond->findText(Q(logic_.choice()), Qt::MatchStartsWith);
    CboBond->setCurrentIndex(index);
    CboBond->move(at);
    CboBond->resize(220, CboBond->sizeHint().height());
    CboBond->show();
    CboBond->raise();
    CboBond->setFocus();
    CboBond->showPopup();
}

// Keyboard equivalent of a double-click on the current cell; with no current cell nothing happens.
void TfrmNewTrade2::actOnCurrentCell() {
    const QModelIndex i = TradeInfoGrid->currentIndex();
    if (i.isValid()) logic_.doubleClick(i.row(), i.column());
}

std::vector<TConTrdFrm *> TfrmNewTrade2::confirmations() const {
    std::vector<TConTrdFrm *> out;
    // QPointer becomes null once a confirmation is deleted, so only live ones are returned.
    for (const auto &c : confirms_)
        if (c) out.push_back(c);
    return out;
}

// The confirmation opens just right of this window at its top edge, with the password field
// focused. Dead pointers are pruned before the new one is added, so the list does not grow with
// closed windows.
std::shared_ptr<ConfirmLogic> TfrmNewTrade2::openConfirm(const dealing::ConfirmSetup &setup) {
    auto *w = new TConTrdFrm(mainService(), setup, window());
    w->move(mapToGlobal(QPoint(width() + 4, 0)));
    w->show();
    w->txtPassword->setFocus();
    std::erase_if(confirms_, [](const QPointer<TConTrdFrm> &c) { return c.isNull(); });
    confirms_.emplace_back(w);
    return w->logicRef();
}

void TfrmNewTrade2::openStockWindow(int position) {
    auto *w = new TfrmNewTrade2(mainService());
    // Inside an MDI area the new window becomes a sub-window tagged as a dealing window; otherwise
    // it shows as a top-level window.
    QMdiSubWindow *mine = qobject_cast<QMdiSubWindow *>(parentWidget());
    if (QMdiArea *area = mine ? mine->mdiArea() : nullptr) {
        QMdiSubWindow *sub = area->addSubWindow(w);
        sub->setProperty("tag", svc::tag::dealing);
        sub->setAttribute(Qt::WA_DeleteOnClose);
    }
    w->show();
    // Message $0384 is posted: the new window shows the stock once it is up.
    QMetaObject::invokeMethod(
        w, [w, position] { w->showPosition(position); }, Qt::QueuedConnection);
}

void TfrmNewTrade2::onRecord(const std::string &record) {
    logic_.onRecord(record);
}

void TfrmNewTrade2::onDispatch(int code, const std::string &text) {
    if (code == kDispShowStock) {
        // Any text that is not a number gives -1, which reloads the current choice.
        const int position = StrToIntDef(Trim(text), -1);
        showPosition(position);
        return;
    }
    logic_.onDispatch(code, text);
}

void TfrmNewTrade2::saveGroupState(GroupSection &section) {
    // Group state goes to the logic as the 607 and 606 codes, with the text "file path,section
    // name".
    logic_.onDispatch(dealing::DealingLogic::kDispGroupSave,
                      section.filePath() + "," + section.name());
}

void TfrmNewTrade2::restoreGroupState(const GroupSection &section) {
    logic_.onDispatch(dealing::DealingLogic::kDispGroupRestore,
                      section.filePath() + "," + section.name());
}

void TfrmNewTrade2::keyPressEvent(QKeyEvent *event) {
    // Only Ctrl, Alt and Shift are compared, so other modifiers are ignored. Plain F1 reloads,
    // Ctrl+F1 reloads and then deals on the current cell, and Alt+T deals without reloading.
    const auto mods =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (event->key() == Qt::Key_F1 && mods == Qt::NoModifier) {
        logic_.reload();
        return;
    }
    if (event->key() == Qt::Key_F1 && mods == Qt::ControlModifier) {
        logic_.reload();
        actOnCurrentCell();
        return;
    }
    if (event->key() == Qt::Key_T && mods == Qt::AltModifier) {
        actOnCurrentCell();
        return;
    }
    TChildWindow::keyPressEvent(event);
}

void TfrmNewTrade2::contextMenuEvent(QContextMenuEvent *event) {
    if (logic_.popupEnabled()) popBondMenu->popup(event->globalPos());
}

// Entering and leaving drive block mode: the logic freezes the lists while the pointer is inside.
void TfrmNewTrade2::enterEvent(QEnterEvent *event) {
    logic_.pointerEntered();
    TChildWindow::enterEvent(event);
}

void TfrmNewTrade2::leaveEvent(QEvent *event) {
    logic_.pointerLeft();
    TChildWindow::leaveEvent(event);
}

void TfrmNewTrade2::closeEvent(QCloseEvent *event) {
    // When all windows are closing, the confirmations are forced shut and this window closes
    // regardless. Otherwise mayClose can refuse, for example while a confirmation still waits for
    // its answer.
    if (mainService().closingAllWindows()) {
        for (TConTrdFrm *c : confirmations())
            c->forceClose();
    } else if (!logic_.mayClose()) {
        event->ignore();
        return;
    }
    TChildWindow::closeEvent(event);
}

// ---- TConTrdFrm -------------------------------------------------------------------------------

TConTrdFrm::TConTrdFrm(MainService &main, const dealing::ConfirmSetup &setup, QWidget *parent)
    : TChildWindow(main, svc::tag::tradeConfirmation, parent),
      logic_(std::make_shared<ConfirmLogic>(context(), setup)) {
    // A tool window that deletes itself on close. Its logic is shared so the dealing logic can
    // hold a weak reference to it.
    setObjectName(QStringLiteral("TConTrdFrm"));
    setWindowFlags(Qt::Window | Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Q(logic_->caption()));
    // The answers carry the dealing window's id; the confirmation stops its own wait.
    setOwnRecordsEndWait(false);

    LabBond_Id = new QLabel(Q(logic_->bondText()), this);
    LabBond_Id->setObjectName(QStringLiteral("LabBond_Id"));
    LabBuySale = new QLabel(Q(logic_->sideLabel()), this);
    LabBuySale->setObjectName(QStringLiteral("LabBuySale"));
    LabBuySale->setStyleSheet(logic_->sellSide() ? QStringLiteral("color: green")
                                                 : QStringLiteral("color: red"));
    LabRate = new QLabel(Q(logic_->rateText()), this);
    LabRate->setObjectName(QStringLiteral("LabRate"));
    txtVolume = new QLineEdit(Q(logic_->volumeText()), this);
    txtVolume->setObjectName(QStringLiteral("txtVolume"));
    txtVolume->setAlignment(Qt::AlignRight);
    // Digits and commas, at most ten characters. textEdited fires only for user edits, so
    // restoring the logic's text after a rejection does not re-enter this handler.
    txtVolume->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9,]{0,10}")), txtVolume));
    connect(txtVolume, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (!logic_->setVolumeText(cp950::fromUnicode(t)))
            txtVolume->setText(Q(logic_->volumeText()));
    });
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    // At most eight characters; Enter in the field acts like the OK button.
    txtPassword->setMaxLength(8);
    txtPassword->setText(QString::fromStdString(logic_->password()));
    connect(txtPassword, &QLineEdit::returnPressed, this, &TConTrdFrm::btnOKClick);
    CBPassword = new QCheckBox(U("儲存密碼"), this);
    CBPassword->setObjectName(QStringLiteral("CBPassword"));
    CBPassword->setChecked(logic_->remember());
    connect(CBPassword, &QCheckBox::toggled, this, [this](bool on) { logic_->setRemember(on); });
    BtnOK = new QPushButton(U("確定交易[&D]"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnCancel = new QPushButton(U("取消"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(BtnOK, &QPushButton::clicked, this, &TConTrdFrm::btnOKClick);
    // The window closes only when the logic's cancel accepts.
    connect(BtnCancel, &QPushButton::clicked, this, [this] {
        if (logic_->cancel()) close();
    });

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(U("股票"), this), 0, 0);
    grid->addWidget(LabBond_Id, 0, 1);
    grid->addWidget(new QLabel(U("買賣"), this), 1, 0);
    grid->addWidget(LabBuySale, 1, 1);
    grid->addWidget(new QLabel(U("價格"), this), 2, 0);
    grid->addWidget(LabRate, 2, 1);
    grid->addWidget(new QLabel(U("股數"), this), 3, 0);
    grid->addWidget(txtVolume, 3, 1);
    grid->addWidget(new QLabel(U("密碼"), this), 4, 0);
    grid->addWidget(txtPassword, 4, 1);
    grid->addWidget(CBPassword, 5, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    auto *status = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        panels[i] = new QLabel(this);
        panels[i]->setObjectName(QStringLiteral("StatusBar%1").arg(i));
        panels[i]->setFrameShape(QFrame::Panel);
        panels[i]->setFrameShadow(QFrame::Sunken);
        // Three sunken panels, the middle one stretched twice as wide; render writes panels 1 and
        // 2.
        status->addWidget(panels[i], i == 1 ? 2 : 1);
    }
    auto *v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addLayout(buttons);
    v->addLayout(status);

    logic_->onChanged = [this] { render(); };
    logic_->onBringForward = [this] { bringToFront(); };
    // forced_ lets closeEvent skip mayClose for a close the logic itself requested.
    logic_->onRequestClose = [this] {
        forced_ = true;
        close();
    };
    logic_->onResult = [this](const dealing::TradeResult &r) {
        // The result is parented to this confirmation's parent, not to the confirmation, so it
        // stays up after the confirmation closes.
        auto *result = new TfrmTradeResult(r, parentWidget());
        result->move(pos());
        result->show();
    };
    render();
}

TConTrdFrm::~TConTrdFrm() {
    // Callbacks are cleared first so closed() and detach() cannot call back into widgets being
    // destroyed. closed() runs here as well as in closeEvent, which covers destruction without a
    // close event.
    logic_->onChanged = nullptr;
    logic_->onBringForward = nullptr;
    logic_->onRequestClose = nullptr;
    logic_->onResult = nullptr;
    logic_->closed();
    logic_->detach();
}

void TConTrdFrm::render() {
    // The volume field and the OK button share the same enable rule.
    txtVolume->setEnabled(logic_->okEnabled());
    BtnOK->setEnabled(logic_->okEnabled());
    BtnCancel->setEnabled(logic_->cancelEnabled());
    CBPassword->setEnabled(logic_->rememberEnabled());
    panels[1]->setText(Q(logic_->middlePanel()));
    panels[2]->setText(Q(logic_->rightPanel()));
}

void TConTrdFrm::btnOKClick() {
    // Enter in the password field reaches this even while the button is disabled, hence the check.
    // Password and volume go to the logic before confirm; a volume the logic rejects is replaced
    // by its own text.
    if (!BtnOK->isEnabled()) return;
    logic_->setPassword(cp950::fromUnicode(txtPassword->text()));
    if (!logic_->setVolumeText(cp950::fromUnicode(txtVolume->text())))
        txtVolume->setText(Q(logic_->volumeText()));
    logic_->confirm();
    render();
}

void TConTrdFrm::bringToFront() {
    showNormal();
    raise();
    activateWindow();
}

void TConTrdFrm::forceClose() {
    forced_ = true;
    close();
}

void TConTrdFrm::onRecord(const std::string &record) {
    logic_->onRecord(record);
}

// Only the bring-to-front code is handled; other codes are ignored.
void TConTrdFrm::onDispatch(int code, const std::string &) {
    if (code == kDispBringToFront) bringToFront();
}

void TConTrdFrm::closeEvent(QCloseEvent *event) {
    // A forced close or closing all windows skips the logic's consent; every accepted close clears
    // the typed password.
    if (!forced_ && !mainService().closingAllWindows() && !logic_->mayClose()) {
        event->ignore();
        return;
    }
    txtPassword->clear();
    logic_->closed();
    TChildWindow::closeEvent(event);
}

// ---- TfrmTradeResult --------------------------------------------------------------------------

TfrmTradeResult::TfrmTradeResult(const dealing::TradeResult &r, QWidget *parent) : QWidget(parent) {
    // A self-deleting tool window. The side is shown lime for a sell and fuchsia for a buy, both
    // on black.
    setObjectName(QStringLiteral("TfrmTradeResult"));
    setWindowFlags(Qt::Window | Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(U("交易結果通知"));
    Label1 = new QLabel(Q(r.bond), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    LabBuySale = new QLabel(Q(r.sideLabel), this);
    LabBuySale->setObjectName(QStringLiteral("LabBuySale"));
    LabBuySale->setStyleSheet(r.sell ? QStringLiteral("color: lime; background: black")
                                     : QStringLiteral("color: fuchsia; background: black"));
    Label3 = new QLabel(Q(r.rate), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label5 = new QLabel(Q(r.status), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    connect(btnOK, &QPushButton::clicked, this, &QWidget::close);
    auto *v = new QVBoxLayout(this);
    for (QLabel *l : {Label1, LabBuySale, Label3, Label5})
        v->addWidget(l);
    v->addWidget(btnOK);
}

namespace {
// Registered during static initialisation under the dealing tag, allowing many instances, each
// built by the factory with the given parent.
const bool registered = registerWindow({
    .tag = svc::tag::dealing,
    .menu = Menu::Dealing,
    .button = Menu::BtnDealing,
    .instances = Instances::Many,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmNewTrade2(main, parent);
    },
});
} // namespace
