/*
 * Keeps the terminal's system messages in a bounded list model shown by a list view, and appends
 * each message to a dated log file through a background writer thread. AddLog stamps a line with
 * the clock's time, adds it to SystemLogModel, queues it on TWriteLogThread, and starts a 50 ms
 * single-shot timer. When that timer fires, the batch is published to the view and the last row is
 * selected. The model keeps two deques: lines_, which changes at once, and shown_, which is what
 * the view has been told about, so a burst of lines becomes one removal and one insertion. The
 * writer drains its queue under a mutex, and its destructor joins the thread after everything
 * queued has been written.
 */
#include "shell/syslog.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QLinearGradient>
#include <QListView>
#include <QMdiSubWindow>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// ---- TWriteLogThread ----------------------------------------------------------------------

namespace {

// Adds a '/' only when the folder is non-empty and lacks one. For example, "logs" with a creation
// date in the year 2024 gives "logs/S2024MMdd.log"; an empty folder gives a bare relative name.
std::string logFilePath(const std::string &folder, const QDateTime &created) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "S" + created.toString(QStringLiteral("yyyyMMdd")).toStdString() + ".log";
}

// write may accept fewer bytes than asked, so this loops until the whole string is out. EINTR
// retries the call. Any other error, or a zero-byte write, returns false and can leave a partial
// line in the file.
bool writeAll(int fd, const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

TWriteLogThread::TWriteLogThread(const std::string &path) {
    // With O_APPEND every write lands at the current end of the file. If open fails, fd_ stays -1
    // and run drops each line without writing it.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The thread starts only after fd_ is set, because run reads fd_ without taking the mutex.
    thread_ = std::thread([this] { run(); });
}

TWriteLogThread::~TWriteLogThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stop_ is set under the mutex, so the wait predicate in run cannot miss it between its
        // check and its sleep.
        stop_ = true;
    }
    wake_.notify_all();
    // The join comes before close, so run can never write to a descriptor that has already been
    // closed.
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void TWriteLogThread::Enqueue(const std::string &line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock covers only the push; the notify comes after the lock is released, so the woken
        // thread does not block on it.
        queue_.push_back(line);
    }
    wake_.notify_one();
}

void TWriteLogThread::run() {
    for (;;) {
        std::string line;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The wait is bounded at 10 ms and guarded by the predicate. A timeout or a spurious
            // wake with nothing queued just goes round the loop again.
            wake_.wait_for(lock, std::chrono::milliseconds(10),
                           [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) {
                if (stop_) return; // everything queued before the stop is written
                continue;
            }
            // One line is taken per pass. The lock is released before the disk write, so Enqueue
            // callers never wait on file I/O.
            line = std::move(queue_.front());
            queue_.pop_front();
        }
        // A failed write loses this line from the file; the list keeps it.
        if (fd_ >= 0) (void)writeAll(fd_, line + "\r\n");
    }
}

// ---- SystemLogModel -----------------------------------------------------------------------

void SystemLogModel::add(const std::string &text, int level) {
    // Each add pushes exactly one line, so at most one old line needs trimming. added_ still
    // counts a line even when it is trimmed away before being published.
    lines_.push_back({text, level});
    if (lines_.size() > kMaxLines) lines_.pop_front();
    ++added_;
}

// Example: shown_ holds 100 lines and 5 are added. lines_ stays at 100, kept is 95 and gone is 5,
// so rows 0-4 are removed and rows 95-99 are inserted.
void SystemLogModel::publish() {
    if (added_ == 0) return;
    const std::size_t added = added_;
    added_ = 0;
    // lines_ is shown_ with its first `gone` lines trimmed and `added` lines appended.
    const std::size_t kept = lines_.size() >= added ? lines_.size() - added : 0;
    // If more lines were added than lines_ now holds, none of shown_ survives. The same is true
    // when kept would exceed shown_ and no removal count can be derived. In both cases a full
    // reset replaces the row-level signals.
    if (added >= lines_.size() || kept > shown_.size()) {
        beginResetModel();
        shown_ = lines_;
        endResetModel();
        return;
    }
    // gone cannot underflow here, because the branch above has already returned whenever kept >
    // shown_.size().
    const std::size_t gone = shown_.size() - kept;
    if (gone > 0) {
        // The old rows are removed from the top first, so the insert range below counts from kept,
        // which then equals shown_.size().
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(gone) - 1);
        shown_.erase(shown_.begin(), shown_.begin() + static_cast<std::ptrdiff_t>(gone));
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), static_cast<int>(kept), static_cast<int>(lines_.size()) - 1);
    // Copies only the last `added` lines of lines_. Trimmed lines never reach the view, because
    // added < lines_.size() here.
    shown_.insert(shown_.end(), lines_.end() - static_cast<std::ptrdiff_t>(added), lines_.end());
    endInsertRows();
}

// Resetting added_ means a timer still pending from AddLog finds nothing to publish.
void SystemLogModel::clear() {
    beginResetModel();
    lines_.clear();
    shown_.clear();
    added_ = 0;
    endResetModel();
}

// Reads lines_, not shown_, so a save also includes lines that the view has not been shown yet.
std::string SystemLogModel::text() const {
    std::string out;
    for (const Line &l : lines_)
        out += l.text + "\r\n";
    return out;
}

int SystemLogModel::rowCount(const QModelIndex &parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant SystemLogModel::data(const QModelIndex &index, int role) const {
    // Rows are checked against shown_, the only deque the view knows about.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Line &l = shown_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        // The stored bytes are code page 950 and are converted for display.
        return cp950::toUnicode(l.text);
    case Qt::ForegroundRole:
        return textColor(l.level);
    case LevelRole:
        return l.level;
    default:
        return {};
    }
}

// Any level other than 0 or 1, including negative ones, takes the default case. The same holds for
// the two functions below.
QColor SystemLogModel::textColor(int level) {
    switch (level) {
    case 0:
        return QColor(0, 128, 0); // green
    case 1:
        return QColor(128, 0, 128); // purple
    default:
        return QColor(255, 0, 0); // red
    }
}

QColor SystemLogModel::selectedTextColor(int level) {
    switch (level) {
    case 0:
        return QColor(255, 255, 0); // yellow
    case 1:
        return QColor(128, 0, 0); // maroon
    default:
        return QColor(255, 255, 255);
    }
}

std::pair<QColor, QColor> SystemLogModel::selectedGradient(int level) {
    switch (level) {
    case 0:
        return {QColor(0, 0, 128), QColor(173, 216, 230)}; // navy to light blue
    case 1:
        return {QColor(255, 165, 0), QColor(255, 255, 0)}; // orange to yellow
    default:
        return {QColor(139, 0, 0), QColor(255, 0, 0)}; // dark red to red
    }
}

// ---- TSystemLog ---------------------------------------------------------------------------

namespace {

// Draws a line vertically centred; a selected line on a gradient of its level.
class LogLineDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The delegate fills the background itself and picks colours from the static functions, so the
    // model's ForegroundRole does not affect painting here.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const int level = index.data(SystemLogModel::LevelRole).toInt();
        const bool selected = option.state & QStyle::State_Selected;
        // save/restore keeps the pen and font changes from leaking into the next item painted with
        // the same painter.
        painter->save();
        QColor text;
        if (selected) {
            auto [from, to] = SystemLogModel::selectedGradient(level);
            // The gradient runs across the row from its left edge to its right edge, from the
            // level's first colour to its second.
            QLinearGradient g(option.rect.topLeft(), option.rect.topRight());
            g.setColorAt(0, from);
            g.setColorAt(1, to);
            painter->fillRect(option.rect, g);
            text = SystemLogModel::selectedTextColor(level);
        } else {
            painter->fillRect(option.rect, option.palette.base());
            text = SystemLogModel::textColor(level);
        }
        painter->setPen(text);
        painter->setFont(option.font);
        // The 2-pixel inset on each side keeps the text off the row edges; the vertical centring
        // matches the uniform row height.
        painter->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

} // namespace

// clock_ is declared before filePath_ and writer_, so it is already set when they are initialised:
// the file name comes from the clock's first reading, and the writer opens that path. An empty
// Clock falls back to the local time.
TSystemLog::TSystemLog(const std::string &logFolder, QWidget *parent, Clock clock)
    : QWidget(parent),
      clock_(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); }),
      filePath_(logFilePath(logFolder, clock_())), writer_(filePath_) {
    setWindowTitle(QString::fromUtf8("系統訊息"));
    setProperty("tag", kTag);
    list_ = new QListView(this);
    list_->setModel(&model_);
    // The delegate is parented to the list, so it is deleted along with it.
    list_->setItemDelegate(new LogLineDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setUniformItemSizes(true);

    // The actions are parented to the list and added to it. Under ActionsContextMenu they form its
    // context menu, and WidgetShortcut makes Delete clear the log only while the list has focus.
    clearAction_ = new QAction(QString::fromUtf8("清除記錄"), list_);
    clearAction_->setShortcut(QKeySequence(Qt::Key_Delete));
    clearAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(clearAction_, &QAction::triggered, this, [this] { clearLog(); });
    saveAction_ = new QAction(QString::fromUtf8("儲存資料"), list_);
    connect(saveAction_, &QAction::triggered, this, [this] { saveLog(); });
    list_->addAction(clearAction_);
    list_->addAction(saveAction_);
    list_->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);

    // Single-shot: AddLog starts the timer only when it is idle, so the first line of a burst sets
    // the 50 ms deadline and later lines just join that batch.
    showTimer_.setSingleShot(true);
    showTimer_.setInterval(50);
    connect(&showTimer_, &QTimer::timeout, this, [this] { showNewLines(); });
}

void TSystemLog::showNewLines() {
    if (!model_.unpublished()) return;
    model_.publish();
    // publish has just added rows, so the last row exists and is selected, which scrolls it into
    // view.
    list_->setCurrentIndex(model_.index(model_.rowCount() - 1));
}

TSystemLog::~TSystemLog() {
    // Members are destroyed before the QWidget base destructor deletes child widgets, so without
    // this the list would still exist after model_ is gone.
    delete list_;
} // the view goes before the model it shows

void TSystemLog::AddLog(const std::string &text, int level) {
    try {
        // The clock is read for every line, while the file name stays fixed from construction.
        const std::string line =
            clock_().toString(QStringLiteral("hh:mm:ss")).toStdString() + " - " + text;
        model_.add(line, level);
        // The same stamped line goes to the list and to the file.
        writer_.Enqueue(line);
        if (!showTimer_.isActive()) showTimer_.start();
        // Levels 1 and 2, and any other non-zero level, raise the window.
        if (level != 0) bringToFront();
    } catch (...) {
        // A log line must never take its caller down.
    }
}

void TSystemLog::bringToFront() {
    // Inside an MDI area the frame is what gets minimised or hidden, so the widget is shown and
    // its frame is restored and raised. Otherwise the widget itself is treated as a top-level
    // window.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        show();
        sub->showNormal();
        sub->raise();
        return;
    }
    showNormal();
    raise();
}

void TSystemLog::clearLog() {
    // Only the list is emptied; lines already queued or written to the file stay.
    model_.clear();
}

bool TSystemLog::saveLog() {
    const QString name = dialogs().saveFileName(this, QString::fromUtf8("儲存資料"), QString(),
                                                QStringLiteral("*.txt;;*.*"));
    // An empty name means the dialog was cancelled; nothing is written.
    if (name.isEmpty()) return false;
    QFile f(name);
    const std::string bytes = model_.text();
    // A short write counts as a failure; the file may already hold part of the data.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size())) {
        dialogs().error(this, QString::fromUtf8("無法儲存檔案 ") + name);
        return false;
    }
    return true;
}

void TSystemLog::closeEvent(QCloseEvent *event) {
    // The log lives for the whole run: closing only hides it (its frame, inside the MDI area).
    event->ignore();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->hide();
    else
        hide();
}
