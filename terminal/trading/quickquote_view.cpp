/*
 * Builds the quick quotation window's widgets and forwards every user action to QuickQuoteLogic,
 * then redraws from the logic's state through render. Typed text goes to the logic as it is
 * edited, and a refused text is put back to the logic's value. The buttons and F12 re-read all
 * fields before sending or deleting. The opener installed at the end of the file either reuses the
 * window the sheet already has or creates one beside the sheet, and closing the window notifies
 * that sheet once.
 */
#include "trading/quickquote_view.h"

#include "controls/cp950.h"
#include "shell/service.h"
#include "trading/quickquote_access.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <utility>

namespace {

QString Q(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}

using Field = QuickQuoteLogic::Field;

struct FieldSpecView {
    Field field;
    const char *objectName;
    const char *pattern; // what may be typed
};
// The validators only block characters and lengths while typing; the logic still checks each
// value. The Field member doubles as the index into edits_.
constexpr FieldSpecView kFields[] = {
    {QuickQuoteLogic::BidPrice, "cedtBuyPrice", "\\d{0,4}(\\.\\d{0,2})?"},
    {QuickQuoteLogic::BidLots, "cedtBuyVolume1", "\\d{0,5}"},
    {QuickQuoteLogic::BidOdd, "cedtBuyVolume2", "\\d{0,3}"},
    {QuickQuoteLogic::AskPrice, "cedtSellPrice", "\\d{0,4}(\\.\\d{0,2})?"},
    {QuickQuoteLogic::AskLots, "cedtSellVolume1", "\\d{0,5}"},
    {QuickQuoteLogic::AskOdd, "cedtSellVolume2", "\\d{0,3}"},
};

} // namespace

TConQuoteFrm::TConQuoteFrm(MainService &main, TChildWindow *sheet, QWidget *parent)
    : TChildWindow(main, svc::tag::quickQuotation, parent), sheet_(sheet),
      logic_(context(), QuotePorts::live(context(), this)) {
    setObjectName(QStringLiteral("TConQuoteFrm"));
    setWindowTitle(QString::fromUtf8("報價"));
    setWindowFlags(Qt::Window | Qt::Tool);
    // The window frees itself once closed, so the sheet must drop its pointer when dispatch 510
    // arrives.
    setAttribute(Qt::WA_DeleteOnClose);

    cboStockID = new QComboBox(this);
    cboStockID->setObjectName(QStringLiteral("cboStockID"));
    for (const std::string &item : logic_.stockItems())
        cboStockID->addItem(Q(item));
    // Starts with no stock selected, matching the logic's -1.
    cboStockID->setCurrentIndex(-1);
    connect(cboStockID, &QComboBox::activated, this, [this](int index) {
        logic_.selectStock(index);
        render();
    });

    for (const FieldSpecView &f : kFields) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(f.objectName));
        e->setAlignment(Qt::AlignRight);
        e->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(f.pattern)), e));
        edits_[f.field] = e;
        const Field field = f.field;
        // textEdited fires only for user typing, not for setText, so putting back a refused text
        // does not loop.
        connect(e, &QLineEdit::textEdited, this, [this, e, field](const QString &text) {
            if (!logic_.setText(field, cp950::fromUnicode(text))) e->setText(Q(logic_.text(field)));
        });
        // Leaving a price field runs the fill rule; render then shows the filled side and
        // reformats the typed price, for example "12.5" as "12.50".
        connect(e, &QLineEdit::editingFinished, this, [this, field] {
            if (field == QuickQuoteLogic::BidPrice) logic_.leavePrice(QuickQuoteLogic::Bid);
            if (field == QuickQuoteLogic::AskPrice) logic_.leavePrice(QuickQuoteLogic::Ask);
            render();
        });
    }

    btnOK = new QPushButton(QString::fromUtf8("報價"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnDelete = new QPushButton(QString::fromUtf8("刪除"), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    connect(btnOK, &QPushButton::clicked, this, &TConQuoteFrm::btnOKClick);
    connect(btnDelete, &QPushButton::clicked, this, &TConQuoteFrm::btnDeleteClick);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QString::fromUtf8("股票"), this), 0, 0);
    grid->addWidget(cboStockID, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QString::fromUtf8("買價"), this), 1, 0);
    grid->addWidget(new QLabel(QString::fromUtf8("買量(張)"), this), 1, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("零股"), this), 1, 2);
    grid->addWidget(edits_[QuickQuoteLogic::BidPrice], 2, 0);
    grid->addWidget(edits_[QuickQuoteLogic::BidLots], 2, 1);
    grid->addWidget(edits_[QuickQuoteLogic::BidOdd], 2, 2);
    grid->addWidget(new QLabel(QString::fromUtf8("賣價"), this), 3, 0);
    grid->addWidget(new QLabel(QString::fromUtf8("賣量(張)"), this), 3, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("零股"), this), 3, 2);
    grid->addWidget(edits_[QuickQuoteLogic::AskPrice], 4, 0);
    grid->addWidget(edits_[QuickQuoteLogic::AskLots], 4, 1);
    grid->addWidget(edits_[QuickQuoteLogic::AskOdd], 4, 2);
    grid->addWidget(btnOK, 2, 3);
    grid->addWidget(btnDelete, 4, 3);
    auto *v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addWidget(lblMsg);

    // Connected after all widgets exist so render never meets a null pointer; it is cleared in the
    // destructor so the logic cannot call back into a window being destroyed.
    logic_.onChanged = [this] { render(); };
    render();
}

TConQuoteFrm::~TConQuoteFrm() {
    logic_.onChanged = nullptr;
}

void TConQuoteFrm::showStock(const std::string &code) {
    logic_.showStock(code);
    render();
}

void TConQuoteFrm::bringToFront() {
    showNormal();
    raise();
    activateWindow();
}

void TConQuoteFrm::takeInputs() {
    // Covers text that reached an edit without a textEdited signal; a refused text is reset to the
    // logic's value.
    for (const FieldSpecView &f : kFields)
        if (!logic_.setText(f.field, cp950::fromUnicode(edits_[f.field]->text())))
            edits_[f.field]->setText(Q(logic_.text(f.field)));
}

void TConQuoteFrm::btnOKClick() {
    takeInputs();
    logic_.send();
    render();
}

void TConQuoteFrm::btnDeleteClick() {
    takeInputs();
    logic_.deleteQuote();
    render();
}

void TConQuoteFrm::render() {
    // Signals are blocked so setting the index programmatically is never taken as a new user
    // choice.
    if (cboStockID->currentIndex() != logic_.stockIndex()) {
        const QSignalBlocker block(cboStockID);
        cboStockID->setCurrentIndex(logic_.stockIndex());
    }
    for (const FieldSpecView &f : kFields) {
        const QString t = Q(logic_.text(f.field));
        // Only changed texts are written back, so the edit being typed in keeps its cursor.
        if (edits_[f.field]->text() != t) edits_[f.field]->setText(t);
    }
    lblMsg->setText(Q(logic_.message()));
}

void TConQuoteFrm::onRecord(const std::string &record) {
    logic_.onRecord(record);
    render();
}

void TConQuoteFrm::onDispatch(int code, const std::string &text) {
    // Any other dispatch code is ignored.
    if (code == kDispRecordAlso)
        onRecord(text);
    else if (code == kDispBringToFront)
        bringToFront();
}

void TConQuoteFrm::keyPressEvent(QKeyEvent *event) {
    // Only a plain F12 sends; modified F12 and other keys reach the base class.
    if (event->key() == Qt::Key_F12 && event->modifiers() == Qt::NoModifier) {
        btnOKClick();
        return;
    }
    TChildWindow::keyPressEvent(event);
}

void TConQuoteFrm::closeEvent(QCloseEvent *event) {
    TChildWindow::closeEvent(event);
    // The base class may refuse the close; the sheet is told only when the close goes ahead, and
    // exchanging the pointer ensures it is told at most once.
    if (!event->isAccepted()) return;
    // The sheet forgets this window; it may have gone first.
    if (QPointer<TChildWindow> sheet = std::exchange(sheet_, nullptr))
        sheet->ReceiveDispatchData(svc::dispQuickQuoteClosed, std::string());
}

namespace {

// Runs during static initialisation, so the opener is in place before any sheet asks; keeping the
// returned opener gives the call a variable to initialise.
const QuickQuoteOpener installed = setQuickQuoteOpener(
    [](TChildWindow &sheet, QWidget *current, const std::string &stock) -> QWidget * {
        // A window the sheet already has is reused instead of opening a second one.
        if (auto *open = qobject_cast<TConQuoteFrm *>(current)) {
            open->bringToFront();
            open->showStock(stock);
            return open;
        }
        // The new window's parent is the sheet's top-level window, and it is placed 30 px right of
        // and 150 px below the sheet's top-left corner in screen coordinates.
        auto *w = new TConQuoteFrm(sheet.mainService(), &sheet, sheet.window());
        w->move(sheet.mapToGlobal(QPoint(0, 0)) + QPoint(30, 150));
        w->showStock(stock);
        w->show();
        return w;
    });

} // namespace
