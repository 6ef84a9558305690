// The declaration edition's demo run (dealdesk --demo --demo-script declaration): once the
// login has completed it opens the allocation window (tag 381) and the order-detail window
// (tag 382), fetches the day's lists in both, imports a prepared allocation file into the
// allocation window and uploads it, so that the verdict of each line shows. Then it arranges
// the windows for screenshots in three phases, each announced on standard output:
// "demo: windows" (both tiled), "demo: allocation", "demo: order" (each maximized), and finally
// "demo: done". Every dialog of the run is answered without showing anything (questions Yes,
// the file dialog with the sample file) and written to standard output.
//
// A small state machine on a one-second timer; it only calls the windows' public methods.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class TfrmQAXMain;
class TmainFrm_ZelUpload_Deal;
class TmainFrm_ZelUpload_Order;
class DialogService;

class DeclarationDemo : public QObject {
    Q_OBJECT
  public:
    // sampleFile: the allocation import file (98-byte lines of the business day).
    DeclarationDemo(TfrmQAXMain &main, QString sampleFile, QObject *parent = nullptr);
    ~DeclarationDemo() override;

    void start();
    bool finished() const { return step_ == Step::Done; }

  private:
    enum class Step {
        WaitLogin,
        FetchAllocation,
        FetchOrders,
        WaitVerdict,
        ShowWindows,
        ShowAllocation,
        ShowOrder,
        Done
    };
    void tick();
    void enter(Step step);
    void openWindows();
    void importAndUpload();
    void reportVerdicts();
    void tile();
    void showVerdicts();
    void showMaximized(QWidget *child);
    void fail(const char *what);

    TfrmQAXMain &main_;
    QString sample_;
    QTimer timer_;
    Step step_ = Step::WaitLogin;
    int ticks_ = 0; // ticks in the current step
    std::unique_ptr<DialogService> dialogs_;
    QPointer<TmainFrm_ZelUpload_Deal> deal_;
    QPointer<TmainFrm_ZelUpload_Order> order_;
};
