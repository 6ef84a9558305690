// The list grids of the trading windows: a table model described by a column table, with
// buy/sell colours, alternating row backgrounds and repaints coalesced under bursts of notices,
// and a helper that sets a QTableView up for it.
//
// Cell texts are code page 950 byte strings; they become Unicode only in data(), through
// controls/cp950.h.
//
// Two ways to use it:
// - RowTableModel over rows someone else keeps (a window's logic class): the row count and each
//   column's text are functions of the row index. The owner tells the model what changed.
// - RowTable<Row> keeps a vector of row structs itself; its columns read a row struct, and its
//   changes (append, update, remove, assign) report themselves.
//
// Changes of single rows are gathered and reported as one dataChanged span when the event loop
// next runs (or when flush() is called): a burst of hundreds of notices costs one repaint.
// Structural changes (rows inserted or removed, a reset) are reported at once. Like every
// model, it lives on the UI thread: workers hand their rows over by queued calls.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QTableView;

// The colour role of a cell: what its text means, not how it is drawn.
enum class GridTone {
    Normal,
    Buy,  // red text
    Sell, // green text
    Alert // red text: an error, a refused line, a figure to check
};

// The text colour of a tone; an invalid colour for Normal (the style's own).
QColor gridToneColour(GridTone tone);
// The background of a data row: white and light grey by turns.
QColor gridRowBackground(int row);

// One column of a RowTableModel. Everything but the header is optional.
struct GridColumn {
    std::string header;                   // code page 950
    std::function<std::string(int)> text; // the cell text of a row (code page 950)
    Qt::Alignment align = {};             // none: the view's default
    std::function<GridTone(int)> tone;    // the cell's colour role; none: the row's
    // Makes the column editable: takes the typed text (code page 950) of a row and answers
    // whether it was accepted.
    std::function<bool(int, const std::string &)> edit;
};

class RowTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    RowTableModel(std::function<int()> rowCount, std::vector<GridColumn> columns,
                  QObject *parent = nullptr);
    ~RowTableModel() override;

    // ---- the column table ----
    const std::vector<GridColumn> &columns() const { return columns_; }
    // The colour role of a whole row, used where the cell's column gives none.
    void setRowTone(std::function<GridTone(int)> tone) { rowTone_ = std::move(tone); }
    GridTone tone(int row, int column) const;
    std::string text(int row, int column) const;

    // ---- what changed ----
    // One row (or one cell) changed: reported at the next flush, joined with the others.
    void changeRow(int row);
    void changeCell(int row, int column);
    // Rows [first, first + count) are inserted or removed by apply(), which changes the store.
    void insertRowsBy(int first, int count, const std::function<void()> &apply);
    void removeRowsBy(int first, int count, const std::function<void()> &apply);
    // The store changed as a whole (apply may be empty when it has already changed).
    void resetBy(const std::function<void()> &apply = {});

    // Reports the gathered row changes as one dataChanged span. The coalescing timer calls it;
    // callers may call it to repaint at once.
    void flush();
    bool pending() const { return dirty_; }
    // How long changes are gathered before the timer flushes them; 0 (the default) flushes on
    // the next pass of the event loop.
    void setCoalesceInterval(int ms) { timer_.setInterval(ms); }

    // ---- QAbstractTableModel ----
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

  private:
    void mark(int row, int firstColumn, int lastColumn);

    std::function<int()> rowCount_;
    std::vector<GridColumn> columns_;
    std::function<GridTone(int)> rowTone_;
    QTimer timer_;
    bool dirty_ = false;
    int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
};

// A column of a RowTable: reads one row struct.
template <class Row> struct RowColumn {
    std::string header;
    std::function<std::string(const Row &)> text;
    Qt::Alignment align = {};
    std::function<GridTone(const Row &)> tone;
};

// A RowTableModel that keeps its rows.
template <class Row> class RowTable : public RowTableModel {
  public:
    explicit RowTable(std::vector<RowColumn<Row>> columns, QObject *parent = nullptr)
        : RowTableModel([this] { return static_cast<int>(rows_.size()); },
                        adapt(this, std::move(columns)), parent) {}

    const std::vector<Row> &rows() const { return rows_; }
    const Row &at(int row) const { return rows_[static_cast<std::size_t>(row)]; }

    void assign(std::vector<Row> rows) {
        resetBy([&] { rows_ = std::move(rows); });
    }
    void insert(int row, Row value) {
        insertRowsBy(row, 1, [&] { rows_.insert(rows_.begin() + row, std::move(value)); });
    }
    void append(Row value) { insert(static_cast<int>(rows_.size()), std::move(value)); }
    void removeAt(int row) {
        removeRowsBy(row, 1, [&] { rows_.erase(rows_.begin() + row); });
    }
    // Changes one row in place; the repaint is gathered with the other changes.
    template <class F> void update(int row, F &&change) {
        change(rows_[static_cast<std::size_t>(row)]);
        changeRow(row);
    }

  private:
    // Static: it runs before the base class is built, so it only captures the pointer.
    static std::vector<GridColumn> adapt(RowTable *self, std::vector<RowColumn<Row>> columns) {
        std::vector<GridColumn> out;
        out.reserve(columns.size());
        for (auto &c : columns) {
            GridColumn g;
            g.header = std::move(c.header);
            g.align = c.align;
            if (c.text) g.text = [self, f = std::move(c.text)](int r) { return f(self->at(r)); };
            if (c.tone) g.tone = [self, f = std::move(c.tone)](int r) { return f(self->at(r)); };
            out.push_back(std::move(g));
        }
        return out;
    }

    std::vector<Row> rows_;
};

// How setupGridView prepares a view.
struct GridViewOptions {
    int rowHeight = 22;        // 0 keeps the style's height
    bool selectRows = true;    // select whole rows, else single cells
    bool editable = false;     // edit on double click, F2 or typing into the cell
    std::optional<QFont> font; // none keeps the window's font
};

// Puts the model into the view and sets fonts, row height, selection and editing.
void setupGridView(QTableView *view, QAbstractItemModel *model, const GridViewOptions &options);
