// The list grid model: column table, colour roles, alternating rows, row-level changes and the
// coalescing of a burst of row changes into one repaint.
#include "controls/cp950.h"
#include "controls/rowtable.h"

#include <QBrush>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

namespace {
// A row for the tests: side picks the buy or sell tone, and refused drives the row tone.
struct Quote {
    std::string code;
    std::string side; // "B" or "S"
    int volume = 0;
    bool refused = false;
};

std::vector<RowColumn<Quote>> quoteColumns() {
    // Each column gives a header and a cell text, then optionally an alignment and a per-cell
    // tone. Only the side column has a tone, and only the last two columns have an alignment.
    return {
        {cp950::lit("股票"), [](const Quote &q) { return q.code; }},
        {cp950::lit("買賣"),
         [](const Quote &q) { return q.side == "B" ? cp950::lit("買") : cp950::lit("賣"); },
         Qt::AlignCenter,
         [](const Quote &q) { return q.side == "B" ? GridTone::Buy : GridTone::Sell; }},
        {cp950::lit("數量"), [](const Quote &q) { return std::to_string(q.volume); },
         Qt::AlignRight | Qt::AlignVCenter},
    };
}

QColor foreground(const QAbstractItemModel &m, int row, int column) {
    // Reads the colour of the cell's ForegroundRole brush.
    return m.data(m.index(row, column), Qt::ForegroundRole).value<QBrush>().color();
}
} // namespace

class RowTableTest : public QObject {
    Q_OBJECT
  private slots:
    void columns_give_headers_texts_and_alignment() {
        RowTable<Quote> t(quoteColumns());
        t.assign({{"6098", "B", 5}, {"1234", "S", 12}});
        QCOMPARE(t.columnCount(), 3);
        QCOMPARE(t.rowCount(), 2);
        QCOMPARE(t.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString::fromUtf8("買賣"));
        // Rows have no vertical header text.
        QVERIFY(!t.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
        QCOMPARE(t.data(t.index(1, 1)).toString(), QString::fromUtf8("賣"));
        QCOMPARE(t.data(t.index(0, 2)).toString(), QStringLiteral("5"));
        QCOMPARE(t.data(t.index(0, 2), Qt::TextAlignmentRole).toInt(),
                 static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
        // Column 0 was given no alignment, so the role is left empty rather than filled with a
        // default.
        QVERIFY(!t.data(t.index(0, 0), Qt::TextAlignmentRole).isValid());
        // Row 2 is past the two assigned rows.
        QVERIFY(!t.data(t.index(2, 0)).isValid());
        QVERIFY(!(t.flags(t.index(0, 0)) & Qt::ItemIsEditable));
        // These columns take no edits: the editable flag is absent and setData refuses.
        QVERIFY(!t.setData(t.index(0, 0), QStringLiteral("x"), Qt::EditRole));
    }

    void buy_is_red_sell_green_and_the_row_tone_fills_in() {
        RowTable<Quote> t(quoteColumns());
        t.assign({{"6098", "B", 5}, {"1234", "S", 12, true}});
        QCOMPARE(foreground(t, 0, 1), QColor(Qt::red));
        // Buy shows red and Sell shows green (0, 128, 0).
        QCOMPARE(foreground(t, 1, 1), QColor(0, 128, 0));
        // Column 0 has no tone of its own, and no row tone is set yet.
        QVERIFY(!t.data(t.index(0, 0), Qt::ForegroundRole).isValid());
        t.setRowTone([&t](int r) { return t.at(r).refused ? GridTone::Alert : GridTone::Normal; });
        // Row 1 is refused, so its Alert tone colours its untoned cells red, while row 0's Normal
        // tone adds no colour.
        QCOMPARE(foreground(t, 1, 0), QColor(Qt::red));
        QVERIFY(!t.data(t.index(0, 0), Qt::ForegroundRole).isValid());
        // A cell's own tone wins over the row's.
        QCOMPARE(foreground(t, 1, 1), QColor(0, 128, 0));
    }

    void rows_alternate_white_and_grey() {
        RowTable<Quote> t(quoteColumns());
        t.assign({{"1", "B"}, {"2", "B"}, {"3", "B"}});
        auto bg = [&](int r) {
            return t.data(t.index(r, 0), Qt::BackgroundRole).value<QBrush>().color();
        };
        QCOMPARE(bg(0), QColor(Qt::white));
        // Even rows are white and odd rows light grey, chosen by row index.
        QCOMPARE(bg(1), QColor(235, 235, 235));
        QCOMPARE(bg(2), QColor(Qt::white));
    }

    void a_burst_of_row_changes_is_one_data_changed_span() {
        RowTable<Quote> t(quoteColumns());
        std::vector<Quote> rows(100, Quote{"6098", "B", 1});
        t.assign(rows);
        QSignalSpy spy(&t, &QAbstractItemModel::dataChanged);
        for (int i : {40, 7, 93, 12, 40})
            t.update(i, [](Quote &q) { q.volume += 1; });
        // Updates only mark rows, and nothing is emitted until a flush.
        QCOMPARE(spy.count(), 0);
        QVERIFY(t.pending());
        t.flush();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].value<QModelIndex>(), t.index(7, 0));
        // The span runs from the lowest marked row (7) to the highest (93), across all three
        // columns.
        QCOMPARE(spy[0][1].value<QModelIndex>(), t.index(93, 2));
        // Row 40 was updated twice, so its volume is 1 + 1 + 1.
        QCOMPARE(t.at(40).volume, 3);
        t.flush();
        // A flush with nothing pending emits nothing.
        QCOMPARE(spy.count(), 1);
    }

    void cell_changes_narrow_the_span_to_their_columns() {
        RowTable<Quote> t(quoteColumns());
        t.assign(std::vector<Quote>(10, Quote{"6098", "B", 1}));
        QSignalSpy spy(&t, &QAbstractItemModel::dataChanged);
        t.changeCell(3, 2);
        t.changeCell(5, 2);
        t.changeCell(5, 99); // no such column: ignored
        t.flush();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].value<QModelIndex>(), t.index(3, 2));
        // Only cell changes were marked, so the span covers rows 3 to 5 in column 2 alone.
        QCOMPARE(spy[0][1].value<QModelIndex>(), t.index(5, 2));
    }

    void the_event_loop_flushes_a_burst_once() {
        RowTable<Quote> t(quoteColumns());
        t.assign(std::vector<Quote>(1000, Quote{"6098", "B", 1}));
        QSignalSpy spy(&t, &QAbstractItemModel::dataChanged);
        for (int i = 0; i < 1000; ++i)
            t.update(i, [](Quote &q) { q.volume = 2; });
        // There is no explicit flush here: the event loop drains the 1000 updates as one signal,
        // with up to 10 seconds allowed.
        QTRY_VERIFY_WITH_TIMEOUT(!t.pending(), 10000);
        QCOMPARE(spy.count(), 1);
    }

    void inserting_or_removing_reports_gathered_changes_first() {
        // Marked rows would point at other rows once rows move: the span goes out before.
        RowTable<Quote> t(quoteColumns());
        t.assign({{"1", "B"}, {"2", "B"}, {"3", "B"}});
        QSignalSpy changed(&t, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&t, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&t, &QAbstractItemModel::rowsRemoved);
        t.update(2, [](Quote &q) { q.volume = 9; });
        t.insert(0, {"0", "S"});
        // The insert sent out the pending span first, still naming row 2 as it was before the rows
        // shifted.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 2);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(t.at(0).code, std::string("0"));
        t.append({"4", "S"});
        QCOMPARE(t.rowCount(), 5);
        t.update(4, [](Quote &q) { q.volume = 1; });
        // Removing the row flushes its pending change before the row goes away.
        t.removeAt(4);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(t.rowCount(), 4);
        // Insert and remove leave nothing pending.
        QVERIFY(!t.pending());
    }

    void a_reset_drops_gathered_changes() {
        RowTable<Quote> t(quoteColumns());
        t.assign(std::vector<Quote>(5, Quote{"6098", "B", 1}));
        QSignalSpy changed(&t, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&t, &QAbstractItemModel::modelReset);
        t.update(4, [](Quote &q) { q.volume = 2; });
        // Assigning resets the model and drops the change gathered for row 4.
        t.assign({});
        t.flush();
        // The reset is the only notification, and no dataChanged follows for the dropped row.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(reset.count(), 1);
    }

    void an_outside_store_shrinking_is_not_reported_beyond_its_end() {
        std::vector<std::string> store = {"a", "b", "c"};
        // RowTableModel reads an outside store through a row-count function and per-column
        // functions of the row index.
        RowTableModel m([&] { return static_cast<int>(store.size()); },
                        {{"x", [&](int r) { return store[static_cast<std::size_t>(r)]; }}});
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        m.changeRow(1);
        m.changeRow(2);
        // The store shrinks behind the model's back after rows 1 and 2 were marked.
        store.resize(2);
        m.flush();
        QCOMPARE(changed.count(), 1);
        // The span is clipped to the new last row, which is 1.
        QCOMPARE(changed[0][1].value<QModelIndex>().row(), 1);
        m.changeRow(5);
        m.flush();
        // A mark wholly past the end is dropped without a signal.
        QCOMPARE(changed.count(), 1);
    }

    void editable_columns_take_typed_text_as_code_page_950() {
        std::vector<std::string> names = {"", ""};
        // The fifth field of a column is its setter, and only a column that has one is editable.
        std::vector<GridColumn> cols = {{"code", [](int r) { return std::to_string(r); }},
                                        {"name",
                                         [&](int r) { return names[static_cast<std::size_t>(r)]; },
                                         {},
                                         {},
                                         [&](int r, const std::string &v) {
                                             // The setter refuses values over 10 bytes: "王小明" is 6
                                             // bytes in code page 950, and 11 x's are 11 bytes.
                                             if (v.size() > 10) return false;
                                             names[static_cast<std::size_t>(r)] = v;
                                             return true;
                                         }}};
        RowTableModel m([&] { return static_cast<int>(names.size()); }, std::move(cols));
        QVERIFY(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
        QVERIFY(!(m.flags(m.index(0, 0)) & Qt::ItemIsEditable));
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        QVERIFY(m.setData(m.index(1, 1), QString::fromUtf8("王小明"), Qt::EditRole));
        // setData converts the typed Unicode to code page 950 before calling the setter.
        QCOMPARE(names[1], cp950::lit("王小明"));
        // An accepted edit is reported at once rather than gathered for a later flush.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m.data(m.index(1, 1), Qt::EditRole).toString(), QString::fromUtf8("王小明"));
        QVERIFY(!m.setData(m.index(0, 1), QString(11, 'x'), Qt::EditRole));
        // Only EditRole writes, and a refused edit leaves the store untouched.
        QVERIFY(!m.setData(m.index(0, 1), QStringLiteral("x"), Qt::DisplayRole));
        QCOMPARE(names[0], std::string());
    }

    void the_view_helper_sets_selection_editing_and_row_height() {
        RowTable<Quote> t(quoteColumns());
        QTableView v;
        QFont f(QStringLiteral("Monospace"), 13);
        // By default the helper selects whole rows and allows no editing, and rowHeight sets the
        // vertical header's section size.
        setupGridView(&v, &t, {.rowHeight = 30, .font = f});
        QCOMPARE(v.model(), &t);
        QCOMPARE(v.selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(v.editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(v.verticalHeader()->defaultSectionSize(), 30);
        QCOMPARE(v.font().pointSize(), 13);
        QTableView e;
        // With selectRows false, single cells are selected, and editable turns on double-click and
        // any-key editing.
        setupGridView(&e, &t, {.rowHeight = 0, .selectRows = false, .editable = true});
        QCOMPARE(e.selectionBehavior(), QAbstractItemView::SelectItems);
        QVERIFY(e.editTriggers() & QAbstractItemView::DoubleClicked);
        QVERIFY(e.editTriggers() & QAbstractItemView::AnyKeyPressed);
    }
};

// Builds the application object and runs the private slots as tests.
QTEST_MAIN(RowTableTest)
#include "rowtable_qtest.moc"
