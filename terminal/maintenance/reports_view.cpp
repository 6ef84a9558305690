/*
 * Builds the report window as a thin Qt view over ReportsLogic. The constructor creates the
 * weekday box, the three buttons, the status label and the grid, sends each user action straight
 * to a logic call, and points logic_.onChanged at render(). render() reads the enabled flag, the
 * weekday, the status text and the rows back from the logic, so the widgets mirror the logic
 * rather than keep state of their own. Grid cells come from lambdas calling logic_.cell, and
 * ReportsModel adds colour and bold to the state column. A namespace-scope registerWindow call
 * ties the window's tag and menu entry to a factory during static initialisation.
 */
#include "maintenance/reports_view.h"

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The logic keeps CP950 bytes, so every string shown in a widget passes through here first.
QString Q(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}

// The grid's model: the state column in red and bold while a report is "未完成", blue when
// "完成".
class ReportsModel : public RowTableModel {
  public:
    // The row-count lambda reads logic.rows() each time the view asks, so it follows the logic
    // without copying it. Both the lambda and logic_ hold the logic by reference, so the logic
    // must outlive the model.
    ReportsModel(const ReportsLogic &logic, std::vector<GridColumn> columns, QObject *parent)
        : RowTableModel([&logic] { return static_cast<int>(logic.rows().size()); },
                        std::move(columns), parent),
          logic_(logic) {}

    QVariant data(const QModelIndex &index, int role) const override {
        // The row check keeps the lookup below inside logic_.rows(). Any other index, role or
        // column falls through to the base model.
        if (index.isValid() && index.column() == ReportsLogic::ColState &&
            index.row() < static_cast<int>(logic_.rows().size())) {
            const std::string &state = logic_.rows()[static_cast<std::size_t>(index.row())].state;
            // A state that is neither literal gets no colour or font of its own and takes the base
            // model's answer.
            const bool pending = state == cp950::lit("未完成");
            const bool done = state == cp950::lit("完成");
            if (role == Qt::ForegroundRole && (pending || done))
                return QColor(pending ? Qt::red : Qt::blue);
            // Only pending rows are bold. A done row is blue but keeps the base model's font.
            if (role == Qt::FontRole && pending) {
                QFont f;
                f.setBold(true);
                return f;
            }
        }
        return RowTableModel::data(index, role);
    }

  private:
    const ReportsLogic &logic_;
};

} // namespace

TfrmReports::TfrmReports(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::reports, parent), logic_(context()) {
    setObjectName(QStringLiteral("TfrmReports"));
    setWindowTitle(QString::fromUtf8("報表查詢"));

    cboWeekday = new QComboBox(this);
    cboWeekday->setObjectName(QStringLiteral("cboWeekday"));
    for (const std::string &item : ReportsLogic::weekdayItems())
        cboWeekday->addItem(Q(item));
    // Item i of weekdayItems() must match weekday index i in the logic, because the index passes
    // straight between the two.
    cboWeekday->setCurrentIndex(logic_.weekday());
    btnDownload = new QPushButton(QString::fromUtf8("下載"), this);
    btnDownload->setObjectName(QStringLiteral("btnDownload"));
    btnMake = new QPushButton(QString::fromUtf8("製作"), this);
    btnMake->setObjectName(QStringLiteral("btnMake"));
    btnOpen = new QPushButton(QString::fromUtf8("開啟"), this);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));

    std::vector<GridColumn> columns;
    // Each logic column gets one GridColumn with its header, a getter that calls logic_.cell(row,
    // c) when the view asks, and its alignment. ColNumber is right-aligned and every other column
    // is left-aligned.
    for (int c = 0; c < ReportsLogic::ColumnCount; ++c)
        columns.push_back({ReportsLogic::Header(c), [this, c](int r) { return logic_.cell(r, c); },
                           c == ReportsLogic::ColNumber ? Qt::AlignRight | Qt::AlignVCenter
                                                        : Qt::AlignLeft | Qt::AlignVCenter});
    model_ = new ReportsModel(logic_, std::move(columns), this);
    grdReports = new QTableView(this);
    grdReports->setObjectName(QStringLiteral("grdReports"));
    setupGridView(grdReports, model_, {});

    auto *top = new QHBoxLayout;
    top->addWidget(cboWeekday);
    top->addWidget(btnDownload);
    top->addWidget(btnMake);
    top->addWidget(btnOpen);
    top->addStretch(1);
    auto *v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(grdReports, 1);
    v->addWidget(lblStatus);

    // activated is emitted only for a user's choice, not for the setCurrentIndex calls in
    // render(). Rendering therefore never loops back into chooseWeekday.
    connect(cboWeekday, &QComboBox::activated, this,
            [this](int index) { logic_.chooseWeekday(index); });
    connect(btnDownload, &QPushButton::clicked, this, [this] { logic_.download(); });
    connect(btnMake, &QPushButton::clicked, this, [this] { logic_.make(); });
    connect(btnOpen, &QPushButton::clicked, this, [this] { logic_.openConverted(); });
    connect(grdReports, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { logic_.rowDoubleClicked(index.row()); });
    // Set before logic_.open(), so the changes open() reports already reach render().
    logic_.onChanged = [this] { render(); };
    resize(560, 360);
    logic_.open();
}

TfrmReports::~TfrmReports() {
    // Cleared first, so nothing logic_ reports while the window is torn down calls render() on
    // widgets being destroyed.
    logic_.onChanged = nullptr;
}

void TfrmReports::render() {
    const bool enabled = logic_.controlsEnabled();
    // The four controls share one flag, so they lock and unlock together.
    for (QWidget *w : {static_cast<QWidget *>(cboWeekday), static_cast<QWidget *>(btnDownload),
                       static_cast<QWidget *>(btnMake), static_cast<QWidget *>(btnOpen)})
        w->setEnabled(enabled);
    cboWeekday->setCurrentIndex(logic_.weekday());
    lblStatus->setText(Q(logic_.status()));
    // Runs on every change, so the grid picks up the rows the logic holds now.
    model_->resetBy();
}

namespace {
// registered exists only so registerWindow runs at static initialisation. The factory builds a new
// TfrmReports under the given parent.
const bool registered = registerWindow({
    .tag = svc::tag::reports,
    .menu = Menu::ReportDownload,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmReports(main, parent);
    },
});
} // namespace
