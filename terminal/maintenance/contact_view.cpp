/*
 * Builds the two contact windows as thin views over ContactLogic, plus the help-desk text window,
 * and registers all three window factories. TContactWindow lays out either a read-only key and
 * name or a stock box, then four width-limited fields, four buttons and a message label. It
 * forwards each button press, edit and box choice to the logic, and redraws everything in render
 * whenever the logic's onChanged fires. The first show starts a query. Field text crosses to the
 * logic as code page 950 bytes through takeFields, on every user edit and again just before send.
 */
#include "maintenance/contact_view.h"

#include "controls/cp950.h"
#include "controls/cp950validator.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Q(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}

// The validator limits the text to width code page 950 bytes, and to digits when digits is set; it
// is parented to the edit, so it is deleted with it.
QLineEdit *Field(QWidget *parent, const char *name, int width, bool digits) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setValidator(new Cp950WidthValidator(width, digits, e));
    return e;
}

} // namespace

TContactWindow::TContactWindow(MainService &main, int tag, ContactLogic::Kind kind, QWidget *parent)
    : TChildWindow(main, tag, parent), logic_(context(), kind) {
    const bool broker = kind == ContactLogic::Kind::Broker;
    setWindowTitle(broker ? QString::fromUtf8("公司聯絡資料")
                          : QString::fromUtf8("推薦股票聯絡資料"));

    auto *form = new QFormLayout;
    // Only one of the two groups is created, and the other pointers stay null; render tests edtKey
    // and cboStock to tell the kinds apart.
    if (broker) {
        edtKey = new QLineEdit(this);
        edtKey->setObjectName(QStringLiteral("edtBroker"));
        edtKey->setReadOnly(true);
        edtName = new QLineEdit(this);
        edtName->setObjectName(QStringLiteral("edtBrokerName"));
        edtName->setReadOnly(true);
        form->addRow(QString::fromUtf8("證券商代號"), edtKey);
        form->addRow(QString::fromUtf8("證券商名稱"), edtName);
    } else {
        cboStock = new QComboBox(this);
        cboStock->setObjectName(QStringLiteral("cboStock"));
        form->addRow(QString::fromUtf8("推薦股票"), cboStock);
        // activated is emitted only for a user's choice, not for setCurrentIndex in render, so a
        // redraw never calls chooseEntry again.
        connect(cboStock, &QComboBox::activated, this,
                [this](int index) { logic_.chooseEntry(index); });
    }
    edtContact = Field(this, "edtContact", ContactLogic::kContactWidth, false);
    edtArea = Field(this, "edtArea", ContactLogic::kAreaWidth, true);
    edtPhone = Field(this, "edtPhone", ContactLogic::kPhoneWidth, true);
    edtExtension = Field(this, "edtExtension", ContactLogic::kExtensionWidth, true);
    form->addRow(QString::fromUtf8("聯絡人"), edtContact);
    form->addRow(QString::fromUtf8("區碼"), edtArea);
    form->addRow(QString::fromUtf8("電話"), edtPhone);
    form->addRow(QString::fromUtf8("分機"), edtExtension);
    // Enter moves to the next field.
    for (QLineEdit *e : {edtContact, edtArea, edtPhone, edtExtension}) {
        connect(e, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
        // textEdited is emitted only for typing, not for setText, so the values render puts back
        // are not fed into the logic a second time.
        connect(e, &QLineEdit::textEdited, this, [this] { takeFields(); });
    }

    btnQuery = new QPushButton(QString::fromUtf8("查詢"), this);
    btnQuery->setObjectName(QStringLiteral("btnQuery"));
    btnModify = new QPushButton(QString::fromUtf8("修改"), this);
    btnModify->setObjectName(QStringLiteral("btnModify"));
    btnSend = new QPushButton(QString::fromUtf8("申報"), this);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnCancel = new QPushButton(QString::fromUtf8("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setFrameShape(QFrame::Panel);
    lblMessage->setFrameShadow(QFrame::Sunken);
    lblMessage->setToolTip(QString::fromUtf8("訊息列"));

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {btnQuery, btnModify, btnSend, btnCancel})
        buttons->addWidget(b);
    auto *v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addLayout(buttons);
    v->addWidget(lblMessage);

    connect(btnQuery, &QPushButton::clicked, this, [this] { logic_.query(); });
    connect(btnModify, &QPushButton::clicked, this, [this] { logic_.modify(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { logic_.cancel(); });
    connect(btnSend, &QPushButton::clicked, this, [this] {
        // The texts are pulled again first, so the body send compares with the reference is built
        // from exactly what the edits show.
        takeFields();
        logic_.send();
    });
    // Set after every widget exists, because render touches all of them.
    logic_.onChanged = [this] { render(); };
    render();
}

TContactWindow::~TContactWindow() {
    // Cleared so that nothing the logic does while this window is torn down calls render.
    logic_.onChanged = nullptr;
}

void TContactWindow::showEvent(QShowEvent *event) {
    TChildWindow::showEvent(event);
    // Only the first show queries; showing the window again keeps what is already displayed.
    if (queried_) return;
    queried_ = true;
    logic_.query();
}

void TContactWindow::takeFields() {
    // The logic's setters keep only the digits of the three telephone fields; the contact keeps
    // its text as converted.
    logic_.setContact(cp950::fromUnicode(edtContact->text()));
    logic_.setAreaCode(cp950::fromUnicode(edtArea->text()));
    logic_.setPhone(cp950::fromUnicode(edtPhone->text()));
    logic_.setExtension(cp950::fromUnicode(edtExtension->text()));
}

void TContactWindow::render() {
    // Setting widget state can notify the logic, which calls render again; the flag makes that
    // nested call return at once.
    if (rendering_) return;
    rendering_ = true;
    const ContactLogic::Fields &f = logic_.fields();
    if (edtKey) {
        edtKey->setText(Q(logic_.shownKey()));
        edtName->setText(Q(logic_.shownName()));
    }
    if (cboStock) {
        QStringList items;
        for (const std::string &i : logic_.items())
            items << Q(i);
        QStringList have;
        for (int i = 0; i < cboStock->count(); ++i)
            have << cboStock->itemText(i);
        // The box is refilled only when its item texts differ, so an ordinary redraw keeps its
        // list untouched.
        if (have != items) {
            cboStock->clear();
            cboStock->addItems(items);
        }
        // A current of -1 leaves the box with no selection.
        cboStock->setCurrentIndex(logic_.current());
        // The stock can be changed only in the Shown state, not while modifying or waiting for an
        // answer.
        cboStock->setEnabled(logic_.state() == ContactLogic::State::Shown);
    }
    // Only a changed text is set, so typing keeps its cursor.
    auto put = [](QLineEdit *e, const std::string &v) {
        if (e->text() != Q(v)) e->setText(Q(v));
    };
    put(edtContact, f.contact);
    put(edtArea, f.areaCode);
    put(edtPhone, f.phone);
    put(edtExtension, f.extension);
    for (QLineEdit *e : {edtContact, edtArea, edtPhone, edtExtension})
        e->setReadOnly(!logic_.fieldsEditable());
    btnQuery->setEnabled(logic_.queryEnabled());
    btnModify->setEnabled(logic_.modifyEnabled());
    btnSend->setEnabled(logic_.sendEnabled());
    btnCancel->setEnabled(logic_.cancelEnabled());
    lblMessage->setText(Q(logic_.message()));
    rendering_ = false;
}

TfrmBrokerContact::TfrmBrokerContact(MainService &main, QWidget *parent)
    : TContactWindow(main, svc::tag::brokerContact, ContactLogic::Kind::Broker, parent) {
    setObjectName(QStringLiteral("TfrmBrokerContact"));
}

TfrmStockContact::TfrmStockContact(MainService &main, QWidget *parent)
    : TContactWindow(main, svc::tag::stockContact, ContactLogic::Kind::Stock, parent) {
    setObjectName(QStringLiteral("TfrmStockContact"));
}

// Shows Contact.txt read-only; a missing file gives an empty memo.
TfrmContact::TfrmContact(const std::string &programFolder, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TfrmContact"));
    setWindowTitle(QString::fromUtf8("連絡窗口及電話"));
    memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("memo"));
    memo->setReadOnly(true);
    memo->setPlainText(Q(ReadContactText(programFolder)));
    btnOk = new QPushButton(QString::fromUtf8("確定"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    auto *v = new QVBoxLayout(this);
    v->addWidget(memo, 1);
    v->addWidget(btnOk, 0, Qt::AlignHCenter);
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // Inside an MDI area, the sub-window frame is closed; otherwise the widget closes itself.
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->close();
        else
            close();
    });
    resize(420, 300);
}

namespace {
const bool registeredBroker = registerWindow({
    .tag = svc::tag::brokerContact,
    .menu = Menu::BrokerContact,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmBrokerContact(main, parent);
    },
});
const bool registeredStock = registerWindow({
    .tag = svc::tag::stockContact,
    .menu = Menu::StockContact,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmStockContact(main, parent);
    },
});
// Only this window sets needsSession to false; it reads a local file and sends no records.
const bool registeredContact = registerWindow({
    .tag = svc::tag::contactDesk,
    .menu = Menu::Contact,
    .needsSession = false,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmContact(main.folders().program, parent);
    },
});
} // namespace
