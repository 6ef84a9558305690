/*
 * Shows BroadcastLogic in a table, a read-only text box and a status line. The table model has no
 * copy of the rows: its count and cell callbacks read logic_.rows() on demand. Each change in the
 * logic calls render(), which refreshes the widgets and sets the grid's current row. The
 * rendering_ flag keeps that programmatic row change from being fed back into select(). The logic
 * reloads when the window is shown, when "更新公告" is pressed and when the bulletin dispatch code
 * arrives. The window registers itself under the announcement tag when the program loads.
 */
#include "maintenance/broadcast_view.h"

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

TfrmBroadcast::TfrmBroadcast(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::announcement, parent), logic_(context()) {
    setObjectName(QStringLiteral("TfrmBroadcast"));
    setWindowTitle(U("市場公告"));
    resize(480, 555);

    using broadcast::Row;
    // Turns a pointer to a Row string member into a column getter. The row index comes from the
    // model, which counts logic_.rows().
    auto cell = [this](std::string Row::*field) {
        return [this, field](int r) { return logic_.rows()[static_cast<std::size_t>(r)].*field; };
    };
    model_ = new RowTableModel([this] { return static_cast<int>(logic_.rows().size()); },
                               {{cp950::lit("日期"), cell(&Row::date)},
                                {cp950::lit("編號"), cell(&Row::number)},
                                {cp950::lit("類別"), cell(&Row::category)},
                                {cp950::lit("時間"), cell(&Row::time)},
                                {cp950::lit("代碼"), cell(&Row::reference)},
                                {cp950::lit("標題"), cell(&Row::title)}},
                               this);
    grdBroadcast = new QTableView(this);
    grdBroadcast->setObjectName(QStringLiteral("grdBroadcast"));
    setupGridView(grdBroadcast, model_, {});
    grdBroadcast->setSelectionMode(QAbstractItemView::SingleSelection);
    grdBroadcast->horizontalHeader()->setStretchLastSection(true);
    memContent = new QPlainTextEdit(this);
    memContent->setObjectName(QStringLiteral("memContent"));
    memContent->setReadOnly(true);
    btnRefresh = new QPushButton(U("更新公告"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    labStatus = new QLabel(this);
    labStatus->setObjectName(QStringLiteral("labStatus"));

    auto *v = new QVBoxLayout(this);
    v->addWidget(grdBroadcast, 3);
    v->addWidget(memContent, 2);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(labStatus, 1);
    bottom->addWidget(btnRefresh);
    v->addLayout(bottom);

    connect(btnRefresh, &QPushButton::clicked, this, [this] { logic_.reload(); });
    connect(grdBroadcast->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // While render() sets the current index, this handler must not call select(),
                // which would call render() again.
                if (!rendering_ && current.isValid()) logic_.select(current.row());
            });
    logic_.onChanged = [this] { render(); };
}

TfrmBroadcast::~TfrmBroadcast() {
    // Cleared first, so nothing calls render() while the widgets are being torn down.
    logic_.onChanged = nullptr;
}

void TfrmBroadcast::render() {
    // Guards the whole refresh because setCurrentIndex below emits currentRowChanged.
    rendering_ = true;
    model_->resetBy();
    if (logic_.selected() >= 0) grdBroadcast->setCurrentIndex(model_->index(logic_.selected(), 0));
    // The logic joins content lines with CR LF; QPlainTextEdit gets plain LF after the text is
    // converted from code page 950.
    memContent->setPlainText(
        cp950::toUnicode(logic_.content()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    labStatus->setText(cp950::toUnicode(logic_.status()));
    rendering_ = false;
}

void TfrmBroadcast::showEvent(QShowEvent *event) {
    TChildWindow::showEvent(event);
    logic_.reload();
}

void TfrmBroadcast::onDispatch(int code, const std::string &) {
    // Every other dispatch code is ignored.
    if (code != svc::dispBulletin) return;
    // In front, then the files again.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        if (sub->isMinimized()) sub->showNormal();
        if (QMdiArea *area = sub->mdiArea()) area->setActiveSubWindow(sub);
        sub->raise();
    } else {
        raise();
        activateWindow();
    }
    logic_.reload();
}

QAbstractScrollArea *TfrmBroadcast::groupScrollArea() {
    return grdBroadcast;
}

// Runs during static initialisation, so the tag and menu item are known before any window is
// opened; the factory creates a new window each time it is called.
static const bool registered = registerWindow({
    .tag = svc::tag::announcement,
    .menu = Menu::BroadcastItem, // the declaration edition's ComBroadcast opens tag 54 as well
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmBroadcast(main, parent);
    },
});
