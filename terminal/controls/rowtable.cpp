/*
 * Implements the grid model: cell text, colour and alignment come from per-column functions, and
 * rows are counted by the owner's function. Single-row changes are merged into one bounding
 * rectangle, which a zero-interval single-shot timer reports as a single dataChanged. Structural
 * changes flush that rectangle first, because its row indexes stop being valid once rows move; a
 * reset drops it, since the reset repaints everything. Edits go through the column's edit
 * function, and the whole row is reported when that function accepts the text.
 */
#include "controls/rowtable.h"

#include "controls/cp950.h"

#include <QBrush>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

QColor gridToneColour(GridTone tone) {
    switch (tone) {
    case GridTone::Buy:
    case GridTone::Alert:
        return QColor(Qt::red);
    case GridTone::Sell:
        return QColor(0, 128, 0);
    case GridTone::Normal:
        break;
    }
    return {};
}

QColor gridRowBackground(int row) {
    // Odd rows are grey and even rows white, counting the first data row as 0.
    return row % 2 ? QColor(235, 235, 235) : QColor(Qt::white);
}

RowTableModel::RowTableModel(std::function<int()> rowCount, std::vector<GridColumn> columns,
                             QObject *parent)
    : QAbstractTableModel(parent), rowCount_(std::move(rowCount)), columns_(std::move(columns)) {
    // Single-shot with interval 0: it fires once when the event loop next runs, however many marks
    // came before.
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &RowTableModel::flush);
}

RowTableModel::~RowTableModel() = default;

int RowTableModel::rowCount(const QModelIndex &parent) const {
    // A missing row count function gives no rows, and a negative count is read as 0.
    return parent.isValid() || !rowCount_ ? 0 : std::max(0, rowCount_());
}

int RowTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

std::string RowTableModel::text(int row, int column) const {
    // An out-of-range cell, or a column without a text function, gives an empty text.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return {};
    const GridColumn &c = columns_[static_cast<std::size_t>(column)];
    return c.text ? c.text(row) : std::string();
}

GridTone RowTableModel::tone(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return GridTone::Normal;
    const GridColumn &c = columns_[static_cast<std::size_t>(column)];
    const GridTone t = c.tone ? c.tone(row) : GridTone::Normal;
    // A column's own tone wins; only a Normal cell tone falls through to the row tone.
    if (t != GridTone::Normal || !rowTone_) return t;
    return rowTone_(row);
}

QVariant RowTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const int r = index.row(), c = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cp950::toUnicode(text(r, c));
    case Qt::ForegroundRole: {
        const QColor colour = gridToneColour(tone(r, c));
        return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
    }
    case Qt::BackgroundRole:
        return QBrush(gridRowBackground(r));
    case Qt::TextAlignmentRole: {
        const Qt::Alignment a = columns_[static_cast<std::size_t>(c)].align;
        // An empty alignment returns no value, so the view keeps its default.
        return a ? QVariant(static_cast<int>(a)) : QVariant();
    }
    default:
        return {};
    }
}

QVariant RowTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole || o != Qt::Horizontal) return {};
    if (section < 0 || section >= columnCount()) return {};
    return cp950::toUnicode(columns_[static_cast<std::size_t>(section)].header);
}

Qt::ItemFlags RowTableModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() < columnCount() &&
        columns_[static_cast<std::size_t>(index.column())].edit)
        f |= Qt::ItemIsEditable;
    return f;
}

bool RowTableModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount() ||
        index.column() >= columnCount())
        return false;
    const GridColumn &c = columns_[static_cast<std::size_t>(index.column())];
    // A column without an edit function, or one that refuses the text, leaves the model unchanged,
    // and the edit is reported as failed.
    if (!c.edit || !c.edit(index.row(), cp950::fromUnicode(value.toString()))) return false;
    // An edit may reformat other cells of its row; the typist sees the row at once.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}

// Grows one rectangle over all marks: row 5 column 2 followed by row 9 columns 0-4 gives rows 5-9
// and columns 0-4, which also repaints cells in between that did not change.
void RowTableModel::mark(int row, int firstColumn, int lastColumn) {
    if (row < 0 || columns_.empty()) return;
    if (!dirty_) {
        dirty_ = true;
        top_ = bottom_ = row;
        left_ = firstColumn;
        right_ = lastColumn;
    } else {
        top_ = std::min(top_, row);
        bottom_ = std::max(bottom_, row);
        left_ = std::min(left_, firstColumn);
        right_ = std::max(right_, lastColumn);
    }
    // The timer is started only when it is idle, so later marks of a burst join the same report
    // rather than delaying it.
    if (!timer_.isActive()) timer_.start();
}

void RowTableModel::changeRow(int row) {
    mark(row, 0, columnCount() - 1);
}

void RowTableModel::changeCell(int row, int column) {
    if (column < 0 || column >= columnCount()) return;
    mark(row, column, column);
}

void RowTableModel::flush() {
    timer_.stop();
    if (!dirty_) return;
    dirty_ = false;
    // Rows may have gone since they were marked (a store that shrank and was reset).
    const int last = std::min(bottom_, rowCount() - 1);
    if (top_ > last) return;
    emit dataChanged(index(top_, left_), index(last, right_));
}

void RowTableModel::insertRowsBy(int first, int count, const std::function<void()> &apply) {
    if (count <= 0) return;
    // Marked rows keep their indexes only until the rows move.
    flush();
    beginInsertRows({}, first, first + count - 1);
    if (apply) apply();
    endInsertRows();
}

void RowTableModel::removeRowsBy(int first, int count, const std::function<void()> &apply) {
    if (count <= 0) return;
    flush();
    beginRemoveRows({}, first, first + count - 1);
    if (apply) apply();
    endRemoveRows();
}

void RowTableModel::resetBy(const std::function<void()> &apply) {
    // A reset repaints everything: changes gathered before it need no report of their own.
    timer_.stop();
    dirty_ = false;
    beginResetModel();
    if (apply) apply();
    endResetModel();
}

void setupGridView(QTableView *view, QAbstractItemModel *model, const GridViewOptions &options) {
    view->setModel(model);
    if (options.font) view->setFont(*options.font);
    // A row height of 0 or less keeps the style's own height.
    if (options.rowHeight > 0) view->verticalHeader()->setDefaultSectionSize(options.rowHeight);
    view->setSelectionBehavior(options.selectRows ? QAbstractItemView::SelectRows
                                                  : QAbstractItemView::SelectItems);
    // Editable views start editing on a double click, the edit key or any typed key.
    view->setEditTriggers(options.editable ? QAbstractItemView::DoubleClicked |
                                                 QAbstractItemView::EditKeyPressed |
                                                 QAbstractItemView::AnyKeyPressed
                                           : QAbstractItemView::NoEditTriggers);
}
