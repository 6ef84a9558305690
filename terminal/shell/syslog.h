// The system message log: the child window "系統訊息" (window tag 9999) that shows the latest
// 100 messages coloured by level, and its writer thread, which appends every message to the
// day's file "S" + yyyymmdd + ".log" in the log folder. Every part of the terminal writes to it
// through AddLog (text in code page 950, level 0 information, 1 warning, 2 error); the channel
// components see it as their ChannelLog. Closing the window only hides it.
#pragma once

#include "channel/chanlog.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class QAction;
class QListView;

// Appends lines to one file on a thread of its own. Enqueue may be called from any thread; the
// file gets each line followed by CR LF, in order. A failed write loses that line from the file
// and nothing else. Destruction writes what is still queued, then closes the file.
class TWriteLogThread {
  public:
    // Opens (creates when missing) path for appending; path is code page 950 bytes.
    explicit TWriteLogThread(const std::string &path);
    ~TWriteLogThread();
    TWriteLogThread(const TWriteLogThread &) = delete;
    TWriteLogThread &operator=(const TWriteLogThread &) = delete;

    void Enqueue(const std::string &line);
    bool isOpen() const { return fd_ >= 0; }

  private:
    void run();

    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool stop_ = false;
    std::thread thread_;
};

// The window's list: at most 100 lines, each with its level.
class SystemLogModel : public QAbstractListModel {
    Q_OBJECT

  public:
    static constexpr int kMaxLines = 100;
    static constexpr int LevelRole = Qt::UserRole + 1;

    struct Line {
        std::string text; // code page 950
        int level = 0;
    };

    using QAbstractListModel::QAbstractListModel;

    // Appends a line; beyond 100 lines the oldest goes. The list's view sees added lines at
    // the next publish(): a burst of lines is laid out and drawn once.
    void add(const std::string &text, int level);
    // Shows the view the lines added since the last call.
    void publish();
    bool unpublished() const { return added_ != 0; }
    void clear();
    // Every line, published or not.
    const std::deque<Line> &lines() const { return lines_; }
    // The lines as they are saved: code page 950, each ended by CR LF.
    std::string text() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Text colour of an unselected line, and the gradient and text colour of a selected one.
    static QColor textColor(int level);
    static QColor selectedTextColor(int level);
    static std::pair<QColor, QColor> selectedGradient(int level);

  private:
    std::deque<Line> lines_;
    std::deque<Line> shown_; // what the view has been told of
    std::size_t added_ = 0;  // lines added since the last publish (counting trimmed ones)
};

class TSystemLog : public QWidget, public ChannelLog {
    Q_OBJECT

  public:
    static constexpr int kTag = 9999;
    using Clock = std::function<QDateTime()>;

    // logFolder: code page 950 bytes. The file is named after the date of creation and keeps
    // that name for the whole run. clock defaults to the local time.
    explicit TSystemLog(const std::string &logFolder, QWidget *parent = nullptr,
                        Clock clock = Clock());
    ~TSystemLog() override;

    int tag() const { return kTag; }

    // Adds "hh:nn:ss - " + text to the list and to the file. A warning or an error brings the
    // window to the front in normal state. The list shows the line, selected, within 50 ms (a
    // burst of lines is drawn once); model().lines() has it at once.
    void AddLog(const std::string &text, int level) override;

    // "清除記錄": empties the list (the file stays as it is).
    void clearLog();
    // "儲存資料": asks for a file name and saves the list's lines; false when cancelled or failed.
    bool saveLog();

    SystemLogModel &model() { return model_; }
    QListView *list() const { return list_; }
    QAction *clearAction() const { return clearAction_; }
    QAction *saveAction() const { return saveAction_; }
    const std::string &filePath() const { return filePath_; }

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void bringToFront();
    void showNewLines();

    Clock clock_;
    QTimer showTimer_;
    SystemLogModel model_;
    QListView *list_ = nullptr;
    QAction *clearAction_ = nullptr;
    QAction *saveAction_ = nullptr;
    std::string filePath_;
    TWriteLogThread writer_;
};
