/*
 * Builds the spread ratio window over IniSettingLogic: the buttons call the logic's actions, the
 * logic calls back through onChanged, and render() copies its field, editing flag and message into
 * the widgets. A query runs at construction, and the window is registered with the shell under its
 * tag and menu entry.
 */
#include "maintenance/inisetting_view.h"

#include "controls/cp950.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

TfrmIniSetting::TfrmIniSetting(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::spreadRatio, parent) {
    setObjectName(QStringLiteral("TfrmIniSetting"));
    setWindowTitle(U("與前一筆報價價差比例設定"));
    logic_ = std::make_unique<IniSettingLogic>(context());

    auto *v = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(U("報價價差比例：")));
    edtPercent = new QLineEdit;
    edtPercent->setMaxLength(3);
    // Together with the length limit, only zero to three digits can be typed, the same text that
    // confirm accepts; an empty field is allowed and means not set.
    edtPercent->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), this));
    edtPercent->setAlignment(Qt::AlignRight);
    row->addWidget(edtPercent);
    row->addWidget(new QLabel(U("%")));
    row->addStretch();
    v->addLayout(row);
    v->addWidget(new QLabel(U("註:預設值0%表示不設限")));
    auto *buttons = new QHBoxLayout;
    btnQuery = new QPushButton(U("查詢"));
    btnModify = new QPushButton(U("修改"));
    btnConfirm = new QPushButton(U("確認"));
    btnCancel = new QPushButton(U("取消"));
    for (QPushButton *b : {btnQuery, btnModify, btnConfirm, btnCancel})
        buttons->addWidget(b);
    v->addLayout(buttons);
    labMessage = new QLabel(U("訊息列"));
    v->addWidget(labMessage);

    connect(btnQuery, &QPushButton::clicked, this, [this] { logic_->query(); });
    connect(btnModify, &QPushButton::clicked, this, [this] { logic_->modify(); });
    connect(btnConfirm, &QPushButton::clicked, this,
            [this] { logic_->confirm(edtPercent->text().toStdString()); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { logic_->cancel(); });
    // Set before the first query() below, so that a change it reports is rendered.
    logic_->onChanged = [this] { render(); };
    logic_->query();
}

TfrmIniSetting::~TfrmIniSetting() {
    // The callback captures this, so it is dropped before the window's members go.
    logic_->onChanged = nullptr;
}

void TfrmIniSetting::render() {
    const bool editing = logic_->editing();
    // While editing, the field keeps what the user typed; otherwise it is overwritten with the
    // logic's value.
    if (!editing) edtPercent->setText(QString::fromStdString(logic_->field()));
    edtPercent->setReadOnly(!editing);
    // 查詢 stays enabled in both states, 修改 only outside editing, 確認 and 取消 only inside it.
    btnModify->setEnabled(!editing);
    btnConfirm->setEnabled(editing);
    btnCancel->setEnabled(editing);
    labMessage->setText(cp950::toUnicode(logic_->message()));
}

namespace {
const bool registered = registerWindow({
    .tag = svc::tag::spreadRatio,
    .menu = Menu::SpreadRatio,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmIniSetting(main, parent);
    },
});
} // namespace
