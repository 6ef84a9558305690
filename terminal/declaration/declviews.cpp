/*
 * Connects the declaration windows to the shell and supplies their two modal dialogs.
 * ChildDeclHost answers each host request by forwarding it to the child window and its main
 * service, or to a callback in its DeclEnvironment, with a default used when that callback is
 * empty. Each dialog class builds its widgets in code and offers a static ask that first checks a
 * replaceable hook, so a scripted run can answer without showing anything.
 * registerDeclarationWindows adds a factory for each of the two declaration window tags, and each
 * factory builds a fresh DeclEnvironment from the MainLogic it receives.
 */
#include "declaration/declviews.h"

#include "controls/cp950.h"
#include "declaration/dealdispatch_view.h"
#include "declaration/declformats.h"
#include "declaration/orderupload_view.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/registry.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Captions written in this file are UTF-8 source text, while prompt data arrives as CP950 bytes
// and goes through cp950::toUnicode instead.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

ChildDeclHost::ChildDeclHost(TChildWindow &window, DeclEnvironment env)
    : window_(window), env_(std::move(env)) {}

std::string ChildDeclHost::originId() const {
    return window_.originId();
}

void ChildDeclHost::sendRecord(const std::string &record) {
    window_.sendRecord(record);
}

// Both transfer requests pass this window's originId to the main service together with the file
// code, and return the service's bool result unchanged.
bool ChildDeclHost::requestDownload(const std::string &fileCode, char mode,
                                    const std::string &path) {
    return window_.mainService().requestDownload(originId(), fileCode, mode, path);
}

bool ChildDeclHost::requestUpload(const std::string &fileCode, const std::string &path) {
    return window_.mainService().requestUpload(originId(), fileCode, path);
}

void ChildDeclHost::log(const std::string &line, int level) {
    if (env_.log) env_.log(line, level);
}

// Without an errorText callback the two codes are simply joined, so fc "9002" and status "1234"
// give "90021234".
std::string ChildDeclHost::errorText(const std::string &fc, const std::string &status) const {
    return env_.errorText ? env_.errorText(fc, status) : fc + status;
}

int ChildDeclHost::timeOutSeconds() const {
    return window_.mainService().answerTimeoutSeconds();
}

// An environment can supply its own clock here; otherwise the wall clock is used.
QDateTime ChildDeclHost::now() const {
    return env_.now ? env_.now() : QDateTime::currentDateTime();
}

// The command carries an empty argument, so the shared print list must be filled before the
// service call for the print to see these lines.
void ChildDeclHost::printLines(const std::vector<std::string> &lines) {
    sharedPrintList() = lines;
    window_.mainService().service(svc::cmdPrintList, std::string());
}

// ---- TmainFrm_Import ---------------------------------------------------------------------

TmainFrm_Import::TmainFrm_Import(const ImportPrompt &prompt, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TmainFrm_Import"));
    setWindowTitle(U("成交分配_匯入檔案提示視窗"));
    setModal(true);
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(U("目前申報環境設定為:")));
    auto *date = new QLabel(cp950::toUnicode(prompt.dateText));
    QFont big = date->font();
    // The date label is drawn at twice the default size and in bold, so a 9-point default becomes
    // 18 points.
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    date->setFont(big);
    date->setObjectName(QStringLiteral("labDate"));
    v->addWidget(date);
    v->addWidget(new QLabel(U("請問是否繼續匯入檔案 ?")));
    // Only non-empty prompt lines become labels, so a prompt whose line3 is empty shows two note
    // lines.
    for (const std::string *t : {&prompt.line1, &prompt.line2, &prompt.line3})
        if (!t->empty()) v->addWidget(new QLabel(cp950::toUnicode(*t)));
    auto *buttons = new QDialogButtonBox;
    auto *ok = buttons->addButton(U("確認"), QDialogButtonBox::AcceptRole);
    auto *cancel = buttons->addButton(U("取消"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
}

// A function-local static is shared by every call. While it holds a function, ask returns that
// function's answer and builds no dialog, and assigning nullptr restores the real dialog.
std::function<bool(const ImportPrompt &)> &TmainFrm_Import::hook() {
    static std::function<bool(const ImportPrompt &)> h;
    return h;
}

bool TmainFrm_Import::ask(const ImportPrompt &prompt, QWidget *parent) {
    if (hook()) return hook()(prompt);
    TmainFrm_Import dlg(prompt, parent);
    return dlg.exec() == QDialog::Accepted;
}

// ---- TmainFrm_Export ---------------------------------------------------------------------

TmainFrm_Export::TmainFrm_Export(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TmainFrm_Export"));
    setWindowTitle(U("成交分配_匯出檔案/列印視窗"));
    setModal(true);
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(U("請選擇")));
    auto *h = new QHBoxLayout;
    rdoExport_ = new QRadioButton(U("匯出"));
    auto *rdoPrint = new QRadioButton(U("列印"));
    rdoExport_->setChecked(true);
    h->addWidget(rdoExport_);
    h->addWidget(rdoPrint);
    v->addLayout(h);
    cboItems_ = new QComboBox;
    v->addWidget(cboItems_);
    // Refills the combo box from scratch. The export choice offers one item, and the print choice
    // offers six in a fixed order that itemIndex reports as 0..5.
    auto fill = [this] {
        cboItems_->clear();
        if (rdoExport_->isChecked()) {
            cboItems_->addItem(U("成交分配申報明細"));
        } else {
            for (const char *t : {"原始明細", "彙總明細", "尚未分配明細", "已完成申報明細",
                                  "已完成留存明細", "成交分配申報明細"})
                cboItems_->addItem(U(t));
        }
    };
    fill();
    // The two radio buttons are exclusive within the dialog, so any change of choice toggles
    // rdoExport_, and this one connection is enough to keep the list current.
    connect(rdoExport_, &QRadioButton::toggled, this, fill);
    for (const char *t : {"註，匯出的檔案僅按照畫面顯示順序列出，",
                          "如需匯入，則必須整理同綜合交易帳戶成交", "分配明細資料申報格式。"})
        v->addWidget(new QLabel(U(t)));
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(U("確認"), QDialogButtonBox::AcceptRole);
    buttons->addButton(U("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
}

bool TmainFrm_Export::exportChosen() const {
    return rdoExport_->isChecked();
}

int TmainFrm_Export::itemIndex() const {
    return cboItems_->currentIndex();
}

std::function<int()> &TmainFrm_Export::hook() {
    static std::function<int()> h;
    return h;
}

int TmainFrm_Export::ask(QWidget *parent) {
    if (hook()) return hook()();
    TmainFrm_Export dlg(parent);
    if (dlg.exec() != QDialog::Accepted) return -1;
    // The value 100 lies outside the print range 0..5, so the caller can tell export from a print
    // choice, and -1 means the dialog was cancelled.
    return dlg.exportChosen() ? 100 : dlg.itemIndex();
}

// ---- registration ------------------------------------------------------------------------

namespace {
// Both lambdas capture main by reference, so the MainLogic must outlive every window built with
// this environment. The now callback is left empty, which makes ChildDeclHost::now fall back to
// the current time.
DeclEnvironment environmentOf(MainLogic &main) {
    DeclEnvironment env;
    ShellFolders f = main.folders();
    env.downloadFolder = f.download;
    env.uploadFolder = f.upload;
    env.programFolder = f.program;
    env.errorText = [&main](const std::string &fc, const std::string &status) {
        return main.reference().errorText(fc, status);
    };
    env.log = [&main](const std::string &line, int level) { main.log(line, level); };
    return env;
}
} // namespace

void registerDeclarationWindows() {
    // The cast fixes the lambda's return type to QWidget * for the factory table.
    registerWindowFactory(svc::tag::orderDetailUpload, [](MainLogic &main, QWidget *parent) {
        return static_cast<QWidget *>(
            new TmainFrm_ZelUpload_Order(main, environmentOf(main), parent));
    });
    registerWindowFactory(svc::tag::allocationUpload, [](MainLogic &main, QWidget *parent) {
        return static_cast<QWidget *>(
            new TmainFrm_ZelUpload_Deal(main, environmentOf(main), parent));
    });
}
