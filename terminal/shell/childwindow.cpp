#include "childwindow.h"

#include "shell/registry.h"

#include <QCloseEvent>

AnswerWait::AnswerWait(QObject *parent) : QObject(parent) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &AnswerWait::tick);
}

void AnswerWait::start(int seconds) {
    remaining_ = seconds > 0 ? seconds : 1;
    timer_.start();
}

void AnswerWait::stop() {
    remaining_ = 0;
    timer_.stop();
}

void AnswerWait::tick() {
    if (remaining_ <= 0) return;
    if (--remaining_ == 0) {
        timer_.stop();
        emit timedOut();
    }
}

TChildWindow::TChildWindow(MainService &main, int tag, QWidget *parent)
    : QWidget(parent), main_(main), tag_(tag) {
    id_ = main_.registry().Register(tag_, this);
    registered_ = true;
    connect(&wait_, &AnswerWait::timedOut, this, [this] { onAnswerTimeout(); });
}

TChildWindow::~TChildWindow() {
    // A window destroyed without closing (program end, logout) leaves no entry behind.
    main_.registry().UnregisterAll(this);
}

void TChildWindow::sendRecord(const std::string &record) {
    main_.service(svc::cmdSendRecord, record);
}

void TChildWindow::sendRequest(const std::string &record) {
    sendRecord(record);
    wait_.start(main_.answerTimeoutSeconds());
}

void TChildWindow::ReceiveDispatchData(int code, const std::string &text) {
    switch (code) {
    case svc::dispRecord:
        wait_.stop();
        onRecord(text);
        break;
    case svc::dispFileAck:
        onFileAck(text);
        break;
    default:
        onDispatch(code, text);
        break;
    }
}

void TChildWindow::onRecord(const std::string &) {}
void TChildWindow::onFileAck(const std::string &) {}
void TChildWindow::onDispatch(int, const std::string &) {}
void TChildWindow::onAnswerTimeout() {}

void TChildWindow::unregisterWindow() {
    if (!registered_) return;
    registered_ = false;
    wait_.stop();
    main_.registry().Unregister(id_, this);
    main_.service(svc::cmdChildClose,
                  std::to_string(tag_) + "," + WindowRegistry::HandleText(this));
}

void TChildWindow::closeEvent(QCloseEvent *event) {
    unregisterWindow();
    QWidget::closeEvent(event);
}
