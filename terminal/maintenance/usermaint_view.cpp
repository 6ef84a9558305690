/*
 * Builds the user maintenance window's widgets and ties them to a UserMaintLogic that it owns.
 * Typing and choices flow from the widgets into the logic's form or actions. The logic then calls
 * onChanged, and refresh copies its lists, form and Controls back into the widgets. While refresh
 * runs, the refreshing_ flag keeps the widgets' own change signals from feeding those copies back
 * into the logic. Button clicks call the logic's actions directly, while the codes 206, 207, 1147
 * and 900 are queued on the event loop first.
 */
#include "maintenance/usermaint_view.h"

#include "controls/bytewidth.h"
#include "controls/cp950.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Labels and item texts are written as UTF-8 literals and converted here.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}
// UserForm keeps code page 950 bytes, so typed text is converted before it is stored.
std::string bytes(const QString &text) {
    return cp950::fromUnicode(text);
}

// These arrays must list the codes in the same order as the items added to cboStatus and
// cboNextStatus, because a box index is used directly as an array index.
constexpr char kStatusCodes[] = {'A', 'S', ' '};
constexpr char kNextStatusCodes[] = {'A', 'S', 'D'};

// Only the first three entries are searched. A code that is not found gives -1, which leaves the
// box with no choice shown; for example, a nextStatus of ' ' gives -1 because kNextStatusCodes has
// no blank.
int indexOf(const char *codes, char c) {
    for (int i = 0; i < 3; ++i)
        if (codes[i] == c) return i;
    return -1;
}
} // namespace

TfrmUserMaintain::TfrmUserMaintain(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::userMaintain, parent) {
    setObjectName(QStringLiteral("TfrmUserMaintain"));
    setWindowTitle(U("使用者資料維護"));
    // The logic exists before any connection is made, so every lambda below can dereference
    // logic_.
    logic_ = std::make_unique<UserMaintLogic>(context());

    auto *v = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    CboBrokerID = new QComboBox;
    CboBrokerID->setObjectName("CboBrokerID");
    CboUserName = new QComboBox;
    CboUserName->setObjectName("CboUserName");
    CboBrokerID->setMinimumContentsLength(20);
    CboUserName->setMinimumContentsLength(20);
    top->addWidget(CboBrokerID);
    top->addWidget(CboUserName);
    v->addLayout(top);

    auto *buttons = new QHBoxLayout;
    // Adds the buttons left to right in call order; autoDefault is off so a focused button does
    // not become the default button.
    auto button = [&](QPushButton *&b, const char *text, const char *name) {
        b = new QPushButton(U(text));
        b->setObjectName(name);
        b->setAutoDefault(false);
        buttons->addWidget(b);
    };
    button(btnQuery, "查詢", "btnQuery");
    button(btnAdd, "新增", "btnAdd");
    button(btnModify, "修改", "btnModify");
    button(btnDelete, "刪除", "btnDelete");
    button(btnSend, "申報", "btnSend");
    button(btnCancel, "取消", "btnCancel");
    buttons->addStretch();
    v->addLayout(buttons);

    auto *form = new QGridLayout;
    int row = 0;
    // Puts the label at column col and the field at col + 1 of the current row, and caps the input
    // length with limitBytes. It does not advance the row, so two fields can share a row at
    // columns 0 and 2. It returns the label so the confirm label can be hidden later.
    auto edit = [&](QLineEdit *&e, const char *label, int width, const char *name,
                    int col = 0) -> QLabel * {
        auto *l = new QLabel(U(label));
        e = new QLineEdit;
        e->setObjectName(name);
        limitBytes(e, width);
        form->addWidget(l, row, col);
        form->addWidget(e, row, col + 1);
        return l;
    };
    form->addWidget(new QLabel(U("券商：")), row, 0);
    cboUserBrokerID = new QComboBox;
    cboUserBrokerID->setObjectName("cboUserBrokerID");
    form->addWidget(cboUserBrokerID, row++, 1);
    edit(edUserID, "使用者代號：", 8, "edUserID");
    ++row;
    edit(edPassword, "使用者密碼：", 8, "edPassword");
    labConfirm = edit(edConfirm, "確認密碼", 8, "edConfirm", 2);
    edPassword->setEchoMode(QLineEdit::Password);
    edConfirm->setEchoMode(QLineEdit::Password);
    ++row;
    edit(edChineseName, "中文名稱：", 10, "edChineseName");
    ++row;
    edit(edAreaCode, "電話：", 3, "edAreaCode");
    edit(edPhone, "", 10, "edPhone", 2);
    ++row;
    edit(edExtension, "分機：", 5, "edExtension");
    ++row;
    edit(edLastName, "英文姓氏：", 8, "edLastName");
    edit(edFirstName, "英文名字：", 12, "edFirstName", 2);
    ++row;
    form->addWidget(new QLabel(U("目前狀態：")), row, 0);
    cboStatus = new QComboBox;
    cboStatus->setObjectName("cboStatus");
    // The item order here is the order of kStatusCodes.
    cboStatus->addItems({U("ACTIVE:可使用"), U("SUSPEND:停用"), U("Blank:當日尚未生效")});
    form->addWidget(cboStatus, row, 1);
    form->addWidget(new QLabel(U("次日狀態：")), row, 2);
    cboNextStatus = new QComboBox;
    cboNextStatus->setObjectName("cboNextStatus");
    cboNextStatus->addItems({U("ACTIVE:可使用"), U("SUSPEND:停用"), U("Deleted:刪除")});
    form->addWidget(cboNextStatus, row++, 3);
    v->addLayout(form);

    auto *rights = new QGroupBox(U("權限(當日/次日)"));
    auto *grid = new QGridLayout(rights);
    int r = 0;
    // For each permission bit there are two boxes. The today box is display-only. The next-day box
    // can be edited and is enabled per bit by refresh. Both boxes are kept in checks under their
    // object names.
    for (const maint::PermissionBit &b : maint::kPermissionBits) {
        auto *today = new QCheckBox;
        today->setObjectName(b.today);
        today->setEnabled(false);
        auto *next = new QCheckBox(U(b.label));
        next->setObjectName(b.nextDay);
        checks[b.today] = today;
        checks[b.nextDay] = next;
        grid->addWidget(today, r, 0);
        grid->addWidget(next, r++, 1);
        const int bit = b.bit;
        // toggled also fires when refresh calls setChecked, and refreshing_ drops those calls. For
        // a real click, the bit goes to the logic and refresh shows the result.
        connect(next, &QCheckBox::toggled, this, [this, bit](bool on) {
            if (refreshing_) return;
            logic_->setNextBit(bit, on);
            refresh();
        });
    }
    v->addWidget(rights);
    v->addWidget(new QLabel(U("使用者基本資料(名稱、電話等)變更當日生效")));
    v->addWidget(new QLabel(U("使用者帳號新增刪除及變更權限隔日生效")));
    labStatus = new QLabel(U("使用者資料"));
    labStatus->setObjectName("labStatus");
    labStatus->setFrameShape(QFrame::StyledPanel);
    v->addWidget(labStatus);

    // textEdited is emitted only for the user's typing, not for setText. That lets refresh write
    // the fields without the text looping back into the form through this pointer-to-member
    // binding.
    auto text = [this](QLineEdit *e, std::string UserForm::*field) {
        connect(e, &QLineEdit::textEdited, this,
                [this, field](const QString &t) { logic_->form().*field = bytes(t); });
    };
    text(edUserID, &UserForm::userId);
    text(edConfirm, &UserForm::confirm);
    text(edChineseName, &UserForm::chineseName);
    text(edAreaCode, &UserForm::areaCode);
    text(edPhone, &UserForm::phone);
    text(edExtension, &UserForm::extension);
    text(edLastName, &UserForm::lastName);
    text(edFirstName, &UserForm::firstName);
    // The password goes through editPassword rather than straight into the form, so the logic can
    // note the edit.
    connect(edPassword, &QLineEdit::textEdited, this,
            [this](const QString &t) { logic_->editPassword(bytes(t)); });
    connect(CboBrokerID, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!refreshing_) logic_->selectBroker(i);
    });
    connect(CboUserName, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!refreshing_) logic_->selectUser(i);
    });
    // The box index maps to a code through brokerCodes. A cleared box (-1) or an index past the
    // list leaves form().broker unchanged.
    connect(cboUserBrokerID, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (refreshing_ || i < 0) return;
        const auto codes = logic_->brokerCodes();
        if (i < static_cast<int>(codes.size())) logic_->form().broker = codes[i];
    });
    // chooseStatus may refuse the choice and keep the old one, so refresh puts the box back on the
    // status the logic holds.
    connect(cboStatus, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (refreshing_ || i < 0) return;
        logic_->chooseStatus(kStatusCodes[i]);
        refresh();
    });
    connect(cboNextStatus, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (refreshing_ || i < 0) return;
        logic_->chooseNextStatus(kNextStatusCodes[i]);
    });
    connect(btnQuery, &QPushButton::clicked, this, [this] { logic_->query(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { logic_->add(); });
    connect(btnModify, &QPushButton::clicked, this, [this] { logic_->modify(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { logic_->remove(); });
    connect(btnSend, &QPushButton::clicked, this, [this] { logic_->send(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { logic_->cancel(); });

    // From here on, every change in the logic redraws the window.
    logic_->onChanged = [this] { refresh(); };
    refresh();
    resize(560, 620);
    // The query at opening, posted as the window's own 900.
    post(&UserMaintLogic::query);
}

// Clears the callback so that nothing the logic does while it is being destroyed reaches refresh
// on a window that is being torn down.
TfrmUserMaintain::~TfrmUserMaintain() {
    logic_->onChanged = nullptr;
}

// The window is the context object, so Qt discards the queued call if the window is deleted before
// the call runs.
void TfrmUserMaintain::post(void (UserMaintLogic::*action)()) {
    QMetaObject::invokeMethod(
        this, [this, action] { ((*logic_).*action)(); }, Qt::QueuedConnection);
}

// refreshing_ stays set for the whole body, because every setCurrentIndex and setChecked below may
// emit signals that would otherwise reach the logic.
void TfrmUserMaintain::refresh() {
    refreshing_ = true;
    const UserMaintLogic &l = *logic_;
    const UserMaintLogic::Controls c = l.controls();
    // The items are rebuilt only when their texts differ, so an unchanged list is not cleared and
    // refilled. An index of -1 clears the selection.
    auto fill = [](QComboBox *box, const std::vector<std::string> &items, int index) {
        QStringList texts;
        for (const std::string &s : items)
            texts << cp950::toUnicode(s);
        QStringList now;
        for (int i = 0; i < box->count(); ++i)
            now << box->itemText(i);
        if (now != texts) {
            box->clear();
            box->addItems(texts);
        }
        box->setCurrentIndex(index);
    };
    fill(CboBrokerID, l.brokerItems(), l.brokerIndex());
    fill(CboUserName, l.userItems(), l.userIndex());
    const UserForm &f = l.form();
    // This box lists bare codes. brokerAt ends up at the last code equal to the form's broker, or
    // -1 when there is none.
    const auto codes = l.brokerCodes();
    std::vector<std::string> brokerItems = codes;
    int brokerAt = -1;
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == f.broker) brokerAt = static_cast<int>(i);
    fill(cboUserBrokerID, brokerItems, brokerAt);
    // setText is skipped when the text already matches, so the cursor is not moved to the end
    // while the user types.
    auto set = [](QLineEdit *e, const std::string &v) {
        const QString t = cp950::toUnicode(v);
        if (e->text() != t) e->setText(t);
    };
    set(edUserID, f.userId);
    set(edPassword, f.password);
    set(edConfirm, f.confirm);
    set(edChineseName, f.chineseName);
    set(edAreaCode, f.areaCode);
    set(edPhone, f.phone);
    set(edExtension, f.extension);
    set(edLastName, f.lastName);
    set(edFirstName, f.firstName);
    cboStatus->setCurrentIndex(indexOf(kStatusCodes, f.status));
    cboNextStatus->setCurrentIndex(indexOf(kNextStatusCodes, f.nextStatus));
    // The today boxes mirror permission and the next-day boxes mirror nextPermission. A next-day
    // box is enabled only when its bit is set in Controls.nextBits.
    for (const maint::PermissionBit &b : maint::kPermissionBits) {
        checks[b.today]->setChecked(f.permission & b.bit);
        checks[b.nextDay]->setChecked(f.nextPermission & b.bit);
        checks[b.nextDay]->setEnabled(c.nextBits & b.bit);
    }
    btnQuery->setEnabled(c.query);
    btnAdd->setEnabled(c.add);
    btnModify->setEnabled(c.modify);
    btnDelete->setEnabled(c.remove);
    btnSend->setEnabled(c.send);
    btnCancel->setEnabled(c.cancel);
    CboBrokerID->setEnabled(c.brokerBox);
    CboUserName->setEnabled(c.userBox);
    for (QLineEdit *e : {edPassword, edConfirm, edChineseName, edAreaCode, edPhone, edExtension,
                         edLastName, edFirstName})
        e->setReadOnly(!c.fields);
    edUserID->setReadOnly(!c.idAndBroker);
    cboUserBrokerID->setEnabled(c.idAndBroker);
    // The confirm field and its label are shown or hidden together.
    edConfirm->setVisible(c.confirmVisible);
    labConfirm->setVisible(c.confirmVisible);
    cboStatus->setEnabled(c.status);
    cboNextStatus->setEnabled(c.nextStatus);
    // An empty status line falls back to the default caption.
    labStatus->setText(l.statusLine().empty() ? U("使用者資料") : cp950::toUnicode(l.statusLine()));
    refreshing_ = false;
}

void TfrmUserMaintain::onRecord(const std::string &record) {
    logic_->onRecord(record);
}

void TfrmUserMaintain::onFileAck(const std::string &ack) {
    logic_->onFileAck(ack);
}

// The text argument is not used, and any code not listed here is ignored. Each action is queued
// instead of called at once.
void TfrmUserMaintain::onDispatch(int code, const std::string &) {
    switch (code) {
    case 206:
        post(&UserMaintLogic::cancel);
        break;
    case 207:
        post(&UserMaintLogic::remove);
        break;
    case 1147:
        post(&UserMaintLogic::modify);
        break;
    case svc::dispBulletin: // 900: the window's own query
        post(&UserMaintLogic::query);
        break;
    default:
        break;
    }
}

// Return and keypad Enter move the focus to the next field and never reach the base class.
void TfrmUserMaintain::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild(); // Enter moves to the next field
        return;
    }
    TChildWindow::keyPressEvent(event);
}

namespace {
// Registration runs during static initialization. The factory builds the window for the user
// maintenance tag and menu entry.
const bool registered = registerWindow({
    .tag = svc::tag::userMaintain,
    .menu = Menu::UserMaintain,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmUserMaintain(main, parent);
    },
});
} // namespace
