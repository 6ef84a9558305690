/*
 * Builds the one-line order entry strip and keeps it in step with OrderEntryLogic, which holds
 * every field value, check and state. Dealer edits flow into the logic through setText, and the
 * logic's onChanged callback calls render, which copies texts, enabled states, invalid marks,
 * labels and the side colour back into the widgets. One event filter on every field and button
 * turns focus changes into enter and leave calls and keys into moves, sends, toggles and hiding.
 * The rendering_ flag keeps render's own widget updates from being fed back into the logic, and
 * leaving_ keeps a leave check from nesting. A dispatch from the order list shows the strip and
 * hands the logic a change request.
 */
#include "orders/orderentry_view.h"

#include "controls/cp950.h"
#include "controls/validatededit.h"
#include "shell/service.h"
#include "shell/session_services.h"
#include "shell/windowtable.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDockWidget>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using orders::OrderEntryLogic;

namespace {
// Q turns the logic's code page 950 bytes into display text; U turns the UTF-8 caption literals
// into display text.
QString Q(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}
// Background colours applied by render: the first for a buy, the second for a sell.
const QColor kBuyColour(245, 208, 243);
const QColor kSellColour(213, 245, 208);
} // namespace

// Widgets are created first, then laid out, then wired; the logic's callbacks are set before
// logic_.start() so that any callback start makes already reaches the view.
TfrmOrder::TfrmOrder(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::orderEntry, parent), logic_(context()) {
    setObjectName(QStringLiteral("TfrmOrder"));
    setWindowTitle(U("委託新增"));
    setToolTip(U("按[ESC]鍵，取消此視窗"));
    setFixedSize(677, 58);
    setAutoFillBackground(true);
    // Answers are matched by their sequence number in the logic: a late answer of another
    // request must not end the wait of the one in flight.
    setOwnRecordsEndWait(false);

    // Builds a ValidatedLineEdit, the only kind of field render can give an invalid mark.
    auto edit = [this](const char *name, int maxLength) {
        auto *e = new ValidatedLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        return e;
    };
    // The broker box is a plain QLineEdit, so render's dynamic_cast skips it and it never shows an
    // invalid mark.
    edtBrokerID = new QLineEdit(this);
    edtBrokerID->setObjectName(QStringLiteral("edtBrokerID"));
    edtBrokerID->setMaxLength(4);
    txtOrderNo = edit("txtOrderNo", 4);
    txtInvNo = edit("txtInvNo", 7);
    cboStock = new QComboBox(this);
    cboStock->setObjectName(QStringLiteral("cboStock"));
    cboStock->setEditable(true);
    cboStock->setInsertPolicy(QComboBox::NoInsert);
    cboStock->lineEdit()->setMaxLength(40);
    // The drop-down gets the logic's "code - name" items; index -1 leaves the edit text empty
    // instead of selecting the first stock.
    for (const std::string &item : logic_.stockItems())
        cboStock->addItem(Q(item));
    cboStock->setCurrentIndex(-1);
    // Side and unit are read-only: they change only through the toggles that a key press triggers
    // in eventFilter.
    txtBorS = new QLineEdit(this);
    txtBorS->setObjectName(QStringLiteral("txtBorS"));
    txtBorS->setReadOnly(true);
    txtPrice = edit("txtPrice", 7);
    txtVolume = edit("txtVolume", 5);
    txtSet = new QLineEdit(this);
    txtSet->setObjectName(QStringLiteral("txtSet"));
    txtSet->setReadOnly(true);

    // Labels are keyed by field so that layoutFields can move each one together with its control
    // when price and quantity swap.
    const std::pair<Field, const char *> captions[] = {
        {Field::Broker, "委託券商代號"}, {Field::OrderNo, "委託單號"},
        {Field::Account, "投資人帳號"},  {Field::Stock, "股票代號"},
        {Field::Side, "買賣"},           {Field::Price, "價格"},
        {Field::Volume, "數量"},         {Field::Unit, "張股"}};
    for (const auto &[f, caption] : captions) {
        auto *l = new QLabel(U(caption), this);
        QFont small = l->font();
        small.setPixelSize(11);
        l->setFont(small);
        // A label never widens its column: the fields set the widths.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        labels_[f] = l;
    }
    // The price and quantity labels are kept apart because their colour depends on the order and
    // on the stock's currency.
    lblPrice = labels_[Field::Price];
    lblVolume = labels_[Field::Volume];

    btnSend = new QPushButton(U("下單"), this);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnSend->setToolTip(U("當價格未超過前日均價規定比率時，採用此鍵下單"));
    btnFSend = new QPushButton(U("超限單"), this);
    btnFSend->setObjectName(QStringLiteral("btnFSend"));
    btnFSend->setToolTip(U("當價格超過前日均價規定比率時，採用此鍵下單"));
    btnClear = new QPushButton(U("清除"), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnXX = new QToolButton(this);
    btnXX->setObjectName(QStringLiteral("btnXX"));
    btnXX->setText(U("×"));
    btnXX->setToolTip(U("隱藏委託視窗"));
    BitBtn1 = new QToolButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setText(U("⇄"));
    BitBtn1->setToolTip(U("交換價格與數量輸入順序"));

    layoutFields();

    // Every field is filtered, and so is the stock box's own line edit, because that edit receives
    // the key presses typed into the box.
    for (Field f : {Field::Broker, Field::OrderNo, Field::Account, Field::Stock, Field::Side,
                    Field::Price, Field::Volume, Field::Unit}) {
        QWidget *w = control(f);
        w->installEventFilter(this);
        if (f == Field::Stock) cboStock->lineEdit()->installEventFilter(this);
        if (auto *e = qobject_cast<QLineEdit *>(w))
            connect(e, &QLineEdit::textEdited, this, [this, f](const QString &t) {
                // textEdited fires only for dealer edits; the rendering_ check is a further guard
                // while render runs.
                if (!rendering_) logic_.setText(f, cp950::fromUnicode(t));
            });
    }
    // setEditText in render emits currentTextChanged, so the rendering_ check matters here; a new
    // stock can change the currency, so the price label is refreshed at once.
    connect(cboStock, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        if (rendering_) return;
        logic_.setText(Field::Stock, cp950::fromUnicode(t));
        lblPrice->setText(Q(logic_.priceLabel()));
        lblPrice->setStyleSheet(logic_.priceLabelForeign() ? "color: red" : "");
    });
    // Buttons are filtered too, so Esc, F12 and Ctrl+Alt+F1 work while a button has the focus;
    // fieldOf gives None for them, so only those global keys apply.
    for (QWidget *b : std::initializer_list<QWidget *>{btnSend, btnFSend, btnClear, btnXX, BitBtn1})
        b->installEventFilter(this);
    connect(btnSend, &QPushButton::clicked, this, [this] { logic_.send(); });
    connect(btnFSend, &QPushButton::clicked, this, [this] { logic_.sendOverLimit(); });
    connect(btnClear, &QPushButton::clicked, this, [this] {
        logic_.clear();
        focusField(Field::OrderNo);
    });
    connect(btnXX, &QToolButton::clicked, this, [this] { logic_.hide(); });
    // After the swap, moveFocus from Unit with step 0 counts as one step forward: Unit is last
    // (index 7 of 8), so i becomes 8 and the focus goes to the send button.
    connect(BitBtn1, &QToolButton::clicked, this, [this] {
        logic_.swapOrder();
        layoutFields();
        moveFocus(Field::Unit, 0);
    });

    logic_.onChanged = [this] { render(); };
    logic_.onFocus = [this](Field f) { focusField(f); };
    logic_.onHide = [this] { hideStrip(); };
    // Once an answer is handled, focus returns to quantity in change mode and to the order number
    // otherwise.
    logic_.onFocusNext = [this] {
        activateWindow();
        focusField(logic_.changeMode() ? Field::Volume : Field::OrderNo);
    };
    logic_.start();
    // start() may switch to quantity-first order, in which case the grid built above in
    // price-first order is rebuilt.
    if (!logic_.priceFirst()) layoutFields();
    render();
}

// The callbacks capture this; they are emptied before logic_ is destroyed so that none of them
// points at a view being torn down.
TfrmOrder::~TfrmOrder() {
    logic_.onChanged = nullptr;
    logic_.onFocus = nullptr;
    logic_.onHide = nullptr;
    logic_.onFocusNext = nullptr;
}

// Field::None, and any value without a control, gives nullptr; focusField relies on that.
QWidget *TfrmOrder::control(Field f) const {
    switch (f) {
    case Field::Broker:
        return edtBrokerID;
    case Field::OrderNo:
        return txtOrderNo;
    case Field::Account:
        return txtInvNo;
    case Field::Stock:
        return cboStock;
    case Field::Side:
        return txtBorS;
    case Field::Price:
        return txtPrice;
    case Field::Volume:
        return txtVolume;
    case Field::Unit:
        return txtSet;
    case Field::None:
        break;
    }
    return nullptr;
}

// Column and tab order; only price and quantity change places.
std::vector<TfrmOrder::Field> TfrmOrder::order() const {
    std::vector<Field> o{Field::Broker, Field::OrderNo, Field::Account, Field::Stock, Field::Side};
    if (logic_.priceFirst())
        o.insert(o.end(), {Field::Price, Field::Volume});
    else
        o.insert(o.end(), {Field::Volume, Field::Price});
    o.push_back(Field::Unit);
    return o;
}

// Deleting the old layout leaves the widgets, which are parented to this, in place for the new
// grid. The widths are indexed by the Field value, so slot 0 belongs to None: Stock (4) gets 100
// and Side (5) gets 26.
void TfrmOrder::layoutFields() {
    delete layout();
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(2, 1, 2, 1);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(0);
    const int widths[] = {0, 68, 46, 58, 100, 26, 80, 44, 26};
    int col = 0;
    QWidget *previous = nullptr;
    for (Field f : order()) {
        grid->addWidget(labels_[f], 0, col);
        QWidget *w = control(f);
        w->setFixedWidth(widths[static_cast<int>(f)]);
        grid->addWidget(w, 1, col);
        // The tab chain follows the visible column order, so Tab agrees with moveFocus after a
        // swap.
        if (previous) setTabOrder(previous, w);
        previous = w;
        ++col;
    }
    for (QPushButton *b : {btnSend, btnFSend, btnClear})
        b->setFixedWidth(50);
    grid->addWidget(btnSend, 1, col++);
    grid->addWidget(btnFSend, 1, col++);
    grid->addWidget(btnClear, 1, col++);
    grid->addWidget(BitBtn1, 0, col);
    grid->addWidget(btnXX, 1, col);
    // In quantity-first order the two labels turn red.
    const QString red = logic_.priceFirst() ? QString() : QStringLiteral("color: red");
    lblVolume->setStyleSheet(red);
    // A foreign-currency price label keeps the red that render gives it.
    if (!logic_.priceLabelForeign()) lblPrice->setStyleSheet(red);
}

// Only texts that differ are set, so an unchanged field keeps its cursor and selection.
void TfrmOrder::render() {
    rendering_ = true;
    for (Field f : {Field::Broker, Field::OrderNo, Field::Account, Field::Price, Field::Volume}) {
        auto *e = static_cast<QLineEdit *>(control(f));
        const QString t = Q(logic_.text(f));
        if (e->text() != t) e->setText(t);
        // The broker box stays enabled whenever the state is idle, even if the logic disables it;
        // whether it can be typed into is decided below by its read-only flag.
        e->setEnabled(logic_.enabled(f) ||
                      (f == Field::Broker && logic_.state() == OrderEntryLogic::State::Idle));
        if (auto *v = dynamic_cast<ValidatedLineEdit *>(e)) v->setInvalid(logic_.invalid(f));
    }
    edtBrokerID->setReadOnly(!logic_.brokerEditable());
    // ClickFocus takes the broker box out of the keyboard path, because moveFocus skips widgets
    // with that policy.
    edtBrokerID->setFocusPolicy(logic_.brokerEditable() ? Qt::StrongFocus : Qt::ClickFocus);
    const QString stock = Q(logic_.text(Field::Stock));
    if (cboStock->currentText() != stock) cboStock->setEditText(stock);
    cboStock->setEnabled(logic_.enabled(Field::Stock));
    txtBorS->setText(logic_.buy() ? U("買") : U("賣"));
    txtBorS->setEnabled(logic_.enabled(Field::Side));
    txtSet->setText(logic_.lots() ? U("張") : U("股"));
    txtSet->setEnabled(logic_.enabled(Field::Unit));
    btnSend->setEnabled(logic_.sendEnabled());
    btnFSend->setEnabled(logic_.overLimitEnabled());
    btnClear->setEnabled(logic_.clearEnabled());
    lblPrice->setText(Q(logic_.priceLabel()));
    if (logic_.priceLabelForeign())
        lblPrice->setStyleSheet(QStringLiteral("color: red"));
    else
        lblPrice->setStyleSheet(logic_.priceFirst() ? QString() : QStringLiteral("color: red"));
    QPalette p = palette();
    p.setColor(QPalette::Window, logic_.buy() ? kBuyColour : kSellColour);
    setPalette(p);
    rendering_ = false;
}

// When the target is disabled, for instance while an answer is awaited, the focus falls back to
// the send button, or to the hide button if send is disabled too.
void TfrmOrder::focusField(Field f) {
    QWidget *w = control(f);
    if (!w) return;
    if (!w->isEnabled()) w = btnSend->isEnabled() ? static_cast<QWidget *>(btnSend) : btnXX;
    w->setFocus(Qt::OtherFocusReason);
}

// Step 0 counts as forward. Going past the last field focuses the send button, and going before
// the first does nothing. Disabled and click-only fields are skipped: from Account going forward
// with Stock disabled, the focus lands on Side. An unknown start field gives i = -1, so forward
// begins at Broker.
void TfrmOrder::moveFocus(Field from, int step) {
    const std::vector<Field> o = order();
    auto it = std::find(o.begin(), o.end(), from);
    int i = it == o.end() ? -1 : static_cast<int>(it - o.begin());
    for (int n = 0; n < static_cast<int>(o.size()); ++n) {
        i += step == 0 ? 1 : step;
        if (i >= static_cast<int>(o.size())) {
            btnSend->setFocus(Qt::TabFocusReason);
            return;
        }
        if (i < 0) return;
        QWidget *w = control(o[static_cast<std::size_t>(i)]);
        if (w->isEnabled() && w->focusPolicy() != Qt::ClickFocus) {
            w->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
    }
}

TfrmOrder::Field TfrmOrder::fieldOf(QObject *o) const {
    if (o == cboStock->lineEdit()) return Field::Stock;
    for (Field f : {Field::Broker, Field::OrderNo, Field::Account, Field::Stock, Field::Side,
                    Field::Price, Field::Volume, Field::Unit})
        if (control(f) == o) return f;
    return Field::None;
}

// Focus changes caused by the stock popup or by window activation are ignored, so opening the list
// or switching windows runs no enter or leave checks.
bool TfrmOrder::eventFilter(QObject *watched, QEvent *event) {
    const Field f = fieldOf(watched);
    // The stock box's line edit shares the box's focus: its focus events are the box's.
    const bool stockEdit = watched == cboStock->lineEdit();
    if (event->type() == QEvent::FocusIn && f != Field::None && !stockEdit) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            // The Enter handler below sets these edits read-only, and being entered again makes
            // them editable; side, unit and broker keep their own read-only rule.
            if (auto *e = qobject_cast<QLineEdit *>(watched);
                e && e != txtBorS && e != txtSet && e != edtBrokerID)
                e->setReadOnly(false);
            logic_.enter(f);
        }
    } else if (event->type() == QEvent::FocusOut && f != Field::None && !leaving_ && !stockEdit) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            // leave may move the focus itself through onFocus; leaving_ stops the resulting
            // FocusOut from starting a second check.
            leaving_ = true;
            const bool ok = logic_.leave(f);
            leaving_ = false;
            // Refocusing is deferred to the event loop, because the focus change that caused this
            // event is still in progress.
            if (!ok) QTimer::singleShot(0, this, [this, f] { focusField(f); });
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        SessionServices *session = context().session();
        // While the order list's continuous import runs, any key only hides the strip.
        if (session && session->continuousImport) {
            hideStrip();
            return true;
        }
        const bool ctrlAlt =
            (k->modifiers() & Qt::ControlModifier) && (k->modifiers() & Qt::AltModifier);
        switch (k->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Cancel:
            logic_.hide();
            return true;
        case Qt::Key_F12:
            // Going through click() means a disabled button sends nothing.
            if (btnSend->isEnabled()) btnSend->click();
            return true;
        case Qt::Key_F1:
            if (ctrlAlt) {
                if (btnFSend->isEnabled()) btnFSend->click();
                return true;
            }
            break;
        default:
            break;
        }
        // Button presses that are not global keys go on to the base class.
        if (f == Field::None) return false;
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Right) {
            // Enter on an empty stock box is swallowed, so the focus stays there.
            if (f == Field::Stock && cboStock->currentText().trimmed().isEmpty()) return true;
            if (f == Field::OrderNo || f == Field::Account || f == Field::Price ||
                f == Field::Volume)
                static_cast<QLineEdit *>(control(f))->setReadOnly(true);
            moveFocus(f, 1);
            return true;
        }
        if (k->key() == Qt::Key_Left) {
            moveFocus(f, -1);
            return true;
        }
        // Any key that types a character flips side or unit; Tab and Backtab pass through so
        // normal tabbing still works.
        if ((f == Field::Side || f == Field::Unit) && k->key() != Qt::Key_Tab &&
            k->key() != Qt::Key_Backtab && !k->text().isEmpty()) {
            if (f == Field::Side)
                logic_.toggleSide();
            else
                logic_.toggleUnit();
            return true;
        }
        if (f == Field::Stock && k->key() == Qt::Key_Down && !cboStock->view()->isVisible()) {
            cboStock->showPopup();
            return true;
        }
    }
    return TChildWindow::eventFilter(watched, event);
}

// Only the order list's open-order dispatch is handled: the dock and the strip are shown before
// the text reaches changeRequest.
void TfrmOrder::onDispatch(int code, const std::string &text) {
    if (code == svc::dispOpenOrder) {
        if (auto *dock = qobject_cast<QDockWidget *>(parentWidget())) dock->show();
        show();
        logic_.changeRequest(text);
    }
}

void TfrmOrder::FormActivate() {
    logic_.activate();
}

// Activation runs after the show has finished; if the strip was hidden again in the meantime, it
// is skipped.
void TfrmOrder::showEvent(QShowEvent *event) {
    TChildWindow::showEvent(event);
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) FormActivate();
    });
}

void TfrmOrder::hideStrip() {
    if (auto *dock = qobject_cast<QDockWidget *>(parentWidget()))
        dock->hide();
    else
        hide();
}

// The logic gives back an order being changed before the window closes.
void TfrmOrder::closeEvent(QCloseEvent *event) {
    logic_.close();
    TChildWindow::closeEvent(event);
}

namespace {
// Registers the strip as a docked bottom strip; during continuous import the factory returns
// nullptr, so no strip is created.
const bool registered = registerWindow({
    .tag = svc::tag::orderEntry,
    .menu = Menu::OrderEntry,
    .button = Menu::BtnOrder,
    .placement = Placement::DockedBottomStrip,
    .escToggles = true,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        // While the order list's continuous import runs the strip is not created.
        if (SessionServices *s = main.sessionServices(); s && s->continuousImport) return nullptr;
        return new TfrmOrder(main, parent);
    },
});
} // namespace
