/*
 * Holds the FIX channel setup. FixSetupLogic keeps the message and file channel fields as CP950
 * bytes and ties them together: one gateway address sets both hosts, and one FIX sender id sets
 * both sender ids. It checks them before accepting. TfrmFixSetup fills its line edits from the
 * logic, feeds user edits back to it, and reads the fields again when OK is pressed. On success it
 * emits the gateway address.
 */
#include "shell/fixsetup.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/texthelpers.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// ---- logic -----------------------------------------------------------------------------------

void FixSetupLogic::open(const FixIniSettings &s, const std::string &gatewayOverride) {
    msgSenderID = s.msgSenderID;
    // Both target IDs come from a class-wide value of FixIniSettings, not from the settings passed
    // in.
    msgTargetID = FixIniSettings::msgTargetID;
    // A non-empty override replaces both hosts; the gateway field then shows the message host.
    msgHost = gatewayOverride.empty() ? s.msgHost : gatewayOverride;
    msgPort = s.msgPort;
    fileSenderID = s.fileSenderID;
    fileTargetID = FixIniSettings::fileTargetID;
    fileHost = gatewayOverride.empty() ? s.fileHost : gatewayOverride;
    filePort = s.filePort;
    basePath = s.basePath;
    profile = s.profile;
    heartBeat = s.heartBeat;
    gatewayAddress = msgHost;
    // The FIX sender id is the first seven bytes of the message sender id, e.g. "ABC12341" gives
    // "ABC1234". A sender id of six bytes or fewer gives an empty one.
    fixSenderId = msgSenderID.size() > 6 ? msgSenderID.substr(0, 7) : std::string();
    // The terminal code always starts as "A", whatever the settings held.
    terminalCode = "A";
}

void FixSetupLogic::setGatewayAddress(const std::string &v) {
    gatewayAddress = v;
    msgHost = v;
    fileHost = v;
}

void FixSetupLogic::setMsgHost(const std::string &v) {
    msgHost = v;
    fileHost = v;
}

void FixSetupLogic::setFixSenderId(const std::string &v) {
    fixSenderId = v;
    // The two channel sender ids are the FIX id with a channel digit, e.g. "ABC1234" gives
    // "ABC12341" and "ABC12343".
    msgSenderID = v + "1";
    fileSenderID = v + "3";
}

std::optional<std::string> FixSetupLogic::validate() const {
    auto digits = [](const std::string &v) { return !v.empty() && IsDigitText(v); };
    // Missing fields are reported before bad numbers, and the message channel before the file
    // channel. Only the first problem found is returned.
    if (msgSenderID.empty() || msgTargetID.empty() || msgHost.empty() || msgPort.empty())
        return cp950::lit("請填寫正確 Message Channel 參數");
    if (fileSenderID.empty() || fileTargetID.empty() || fileHost.empty() || filePort.empty())
        return cp950::lit("請填寫正確 File Channel 參數");
    if (!digits(msgPort)) return cp950::lit("Message Channel Port 應為數字");
    if (!digits(filePort)) return cp950::lit("File Channel Port 應為數字");
    if (!digits(heartBeat)) return cp950::lit("HeartBeat 應為數字");
    // The terminal code may be empty, a single blank, or exactly one letter or digit; "-" or "AB"
    // is rejected.
    bool codeOk = terminalCode.empty() || terminalCode == " " ||
                  (terminalCode.size() == 1 && IsAlnumText(terminalCode));
    if (!codeOk) return cp950::lit("公司債 終端機代碼限為 a-z  A-Z  0-9");
    return std::nullopt;
}

std::optional<std::string> FixSetupLogic::accept(std::string *error) const {
    if (auto e = validate()) {
        if (error) *error = *e;
        return std::nullopt;
    }
    // On success the result is the gateway address, not the message or file host.
    return gatewayAddress;
}

// ---- window ----------------------------------------------------------------------------------

namespace {
QString ui(const char *utf8) {
    return QString::fromUtf8(utf8);
}
QString toScreen(const std::string &bytes) {
    return cp950::toUnicode(bytes);
}
std::string bytes(const QLineEdit *e) {
    return cp950::fromUnicode(e->text());
}
} // namespace

TfrmFixSetup::TfrmFixSetup(const FixIniSettings &settings, const std::string &gatewayOverride,
                           QWidget *parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Fix Setup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setContextMenuPolicy(Qt::NoContextMenu);
    // The form's tag is kept as a widget property.
    setProperty("tag", FixSetupLogic::kTag);

    auto *main = new QVBoxLayout(this);
    auto *top = new QFormLayout;
    edtGateway = new QLineEdit(this);
    edtFixSenderId = new QLineEdit(this);
    edtFixSenderId->setReadOnly(true);
    edtFixSenderId->setMaxLength(7);
    top->addRow(ui("Gateway 網路位址："), edtGateway);
    top->addRow(ui("FIX Sender ID："), edtFixSenderId);
    main->addLayout(top);

    pnlDetail = new QWidget(this);
    auto *detail = new QFormLayout(pnlDetail);
    auto field = [&](const QString &label, bool readOnly) {
        auto *e = new QLineEdit(pnlDetail);
        e->setReadOnly(readOnly);
        detail->addRow(label, e);
        return e;
    };
    edtMsgSenderId = field(QStringLiteral("Message SenderID"), false);
    edtMsgTargetId = field(QStringLiteral("Message TargetID"), true);
    edtMsgHost = field(QStringLiteral("Message Host"), false);
    edtMsgPort = field(QStringLiteral("Message Port"), false);
    edtFileSenderId = field(QStringLiteral("File SenderID"), false);
    edtFileTargetId = field(QStringLiteral("File TargetID"), true);
    // The file host is read-only because it always follows the message host through setMsgHost.
    edtFileHost = field(QStringLiteral("File Host"), true);
    edtFilePort = field(QStringLiteral("File Port"), false);
    edtBasePath = field(QStringLiteral("BasePath"), false);
    edtProfile = field(QStringLiteral("ProFile"), true);
    edtHeartBeat = field(QStringLiteral("HeartBeat"), true);
    edtTerminalCode = field(ui("公司債 終端機號："), false);
    edtTerminalCode->setMaxLength(1);
    // The detail panel and its toggle button both start hidden.
    pnlDetail->hide();
    main->addWidget(pnlDetail);

    auto *buttons = new QHBoxLayout;
    btnDetail = new QPushButton(ui("詳 細"), this);
    btnDetail->hide();
    btnOK = new QPushButton(ui("確 認"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(ui("取  消"), this);
    buttons->addWidget(btnDetail);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    main->addLayout(buttons);

    logic_.open(settings, gatewayOverride);
    // Fills the edits only after every one of them exists, since showFields writes to all of them.
    showFields();

    // textEdited fires only on user typing, so the programmatic updates in showFields do not loop
    // back here.
    connect(edtGateway, &QLineEdit::textEdited, this, [this](const QString &t) {
        logic_.setGatewayAddress(cp950::fromUnicode(t));
        showFields();
    });
    connect(edtMsgHost, &QLineEdit::textEdited, this, [this](const QString &t) {
        logic_.setMsgHost(cp950::fromUnicode(t));
        showFields();
    });
    // textChanged also fires on setText, so filling_ stops showFields from feeding the FIX id back
    // in and rewriting both sender ids.
    connect(edtFixSenderId, &QLineEdit::textChanged, this, [this](const QString &t) {
        if (filling_) return;
        logic_.setFixSenderId(cp950::fromUnicode(t));
        showFields();
    });
    connect(btnDetail, &QPushButton::clicked, this, [this] {
        pnlDetail->setVisible(!pnlDetail->isVisible());
        btnDetail->setText(pnlDetail->isVisible() ? ui("隱 藏") : ui("詳 細"));
    });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmFixSetup::showFields() {
    filling_ = true;
    // Setting the text only when it differs keeps the field being typed in, and its cursor,
    // untouched.
    auto put = [](QLineEdit *e, const std::string &v) {
        QString t = toScreen(v);
        if (e->text() != t) e->setText(t);
    };
    put(edtGateway, logic_.gatewayAddress);
    put(edtFixSenderId, logic_.fixSenderId);
    put(edtMsgSenderId, logic_.msgSenderID);
    put(edtMsgTargetId, logic_.msgTargetID);
    put(edtMsgHost, logic_.msgHost);
    put(edtMsgPort, logic_.msgPort);
    put(edtFileSenderId, logic_.fileSenderID);
    put(edtFileTargetId, logic_.fileTargetID);
    put(edtFileHost, logic_.fileHost);
    put(edtFilePort, logic_.filePort);
    put(edtBasePath, logic_.basePath);
    put(edtProfile, logic_.profile);
    put(edtHeartBeat, logic_.heartBeat);
    put(edtTerminalCode, logic_.terminalCode);
    filling_ = false;
}

// Read-only fields are not read back; their values stay as the logic holds them.
void TfrmFixSetup::readFields() {
    logic_.gatewayAddress = bytes(edtGateway);
    logic_.msgSenderID = bytes(edtMsgSenderId);
    logic_.msgHost = bytes(edtMsgHost);
    logic_.msgPort = bytes(edtMsgPort);
    logic_.fileSenderID = bytes(edtFileSenderId);
    logic_.filePort = bytes(edtFilePort);
    logic_.basePath = bytes(edtBasePath);
    logic_.terminalCode = bytes(edtTerminalCode);
}

void TfrmFixSetup::btnOKClick() {
    readFields();
    std::string error;
    auto address = logic_.accept(&error);
    // On a failed check the dialog stays open and shows the first error.
    if (!address) {
        dialogs().error(this, toScreen(error));
        return;
    }
    emit gatewayOverrideAccepted(*address);
    // The address is emitted before accept() closes the dialog, which then deletes itself through
    // WA_DeleteOnClose.
    accept();
}
