// The FIX parameter window: its checks in order, the copied fields, and the gateway address
// override it hands back.
#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/fixsetup.h"
#include "shell/logo.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Lets QVariant hold std::string, so QSignalSpy can store the gatewayOverrideAccepted argument and
// value<std::string>() can read it back. The run-time qRegisterMetaType call in
// windowHandsBackTheOverride completes the registration.
Q_DECLARE_METATYPE(std::string)

namespace {
// Baseline settings that every test opens with. The message and file channels get different hosts,
// ports and sender IDs, so an expectation shows which channel a field was copied from. The two
// sender IDs differ only in their last character, "1" and "3".
FixIniSettings settings() {
    FixIniSettings s;
    s.basePath = "/r/Log/FIX";
    s.profile = "/r/BIN/fixzel.ini";
    s.heartBeat = "30";
    s.msgSenderID = "ZELH1021";
    s.msgHost = "10.1.1.1";
    s.msgPort = "11188";
    s.fileSenderID = "ZELH1023";
    s.fileHost = "10.1.1.2";
    s.filePort = "11288";
    return s;
}
} // namespace

class FixSetupTest : public QObject {
    Q_OBJECT
  private slots:
    // One FixSetupLogic is opened twice, which also shows that a second open() overwrites the
    // fields the first one set.
    void opensFromTheSettings() {
        FixSetupLogic l;
        l.open(settings(), "");
        QCOMPARE(l.gatewayAddress, std::string("10.1.1.1"));
        // "ZELH1021" loses its last character, giving the seven-character "ZELH102".
        QCOMPARE(l.fixSenderId, std::string("ZELH102"));
        // Neither target ID is in FixIniSettings, so these values come from the logic itself and
        // not from the settings.
        QCOMPARE(l.msgTargetID, std::string("mirelMsgSvr"));
        QCOMPARE(l.fileTargetID, std::string("mirelFileSvr"));
        QCOMPARE(l.fileHost, std::string("10.1.1.2"));
        // The settings hold no terminal code, yet the field opens as "A".
        QCOMPARE(l.terminalCode, std::string("A"));
        // An override replaces both hosts; a short sender ID leaves the field empty.
        FixIniSettings s = settings();
        // A four-character sender ID: the expected fixSenderId below is empty rather than a
        // shortened "ZEL".
        s.msgSenderID = "ZEL1";
        l.open(s, "192.168.0.9");
        QCOMPARE(l.msgHost, std::string("192.168.0.9"));
        QCOMPARE(l.fileHost, std::string("192.168.0.9"));
        QCOMPARE(l.gatewayAddress, std::string("192.168.0.9"));
        QCOMPARE(l.fixSenderId, std::string());
    }

    // Each setter copies its value into the dependent fields at once, with no validate() or
    // accept() call in between.
    void editsAreCopied() {
        FixSetupLogic l;
        l.open(settings(), "");
        l.setGatewayAddress("gw.local");
        QCOMPARE(l.msgHost, std::string("gw.local"));
        QCOMPARE(l.fileHost, std::string("gw.local"));
        // Changing the message host alone also moves the file host, so the two hosts stay equal.
        l.setMsgHost("gw2");
        QCOMPARE(l.fileHost, std::string("gw2"));
        l.setFixSenderId("ZELH999");
        // The seven-character ID gets "1" for the message channel and "3" for the file channel:
        // "ZELH999" becomes "ZELH9991" and "ZELH9993".
        QCOMPARE(l.msgSenderID, std::string("ZELH9991"));
        QCOMPARE(l.fileSenderID, std::string("ZELH9993"));
        QCOMPARE(l.msgSenderID.size(), std::size_t(8));
    }

    // Each row changes at most one field of the baseline. The message column holds the text
    // validate() must return, or empty when the settings must pass.
    void checksInOrder_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("all right") << ""
                                   << ""
                                   << "";
        QTest::newRow("message sender empty") << "msgSenderID"
                                              << ""
                                              << "請填寫正確 Message Channel 參數";
        QTest::newRow("message host empty") << "msgHost"
                                            << ""
                                            << "請填寫正確 Message Channel 參數";
        QTest::newRow("file port empty") << "filePort"
                                         << ""
                                         << "請填寫正確 File Channel 參數";
        // "11a" and "-1" both fail, so a minus sign is rejected like a letter and the port must be
        // plain digits.
        QTest::newRow("message port letters") << "msgPort"
                                              << "11a"
                                              << "Message Channel Port 應為數字";
        QTest::newRow("message port negative") << "msgPort"
                                               << "-1"
                                               << "Message Channel Port 應為數字";
        QTest::newRow("file port letters") << "filePort"
                                           << "x"
                                           << "File Channel Port 應為數字";
        // "3O" ends in the letter O in place of a zero.
        QTest::newRow("heartbeat letters") << "heartBeat"
                                           << "3O"
                                           << "HeartBeat 應為數字";
        QTest::newRow("terminal code sign") << "terminalCode"
                                            << "#"
                                            << "公司債 終端機代碼限為 a-z  A-Z  0-9";
        // A single blank and a single digit are accepted as terminal codes: both expect no
        // message.
        QTest::newRow("terminal code blank") << "terminalCode"
                                             << " "
                                             << "";
        QTest::newRow("terminal code digit") << "terminalCode"
                                             << "7"
                                             << "";
    }
    // Opens the baseline, overwrites one public field directly and runs validate() and accept() on
    // the result, without touching any widget.
    void checksInOrder() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        FixSetupLogic l;
        l.open(settings(), "");
        std::string v = value.toStdString();
        // An empty or unmatched field name changes nothing, which is how the "all right" row tests
        // the untouched baseline.
        if (field == "msgSenderID")
            l.msgSenderID = v;
        else if (field == "msgHost")
            l.msgHost = v;
        else if (field == "filePort")
            l.filePort = v;
        else if (field == "msgPort")
            l.msgPort = v;
        else if (field == "heartBeat")
            l.heartBeat = v;
        else if (field == "terminalCode")
            l.terminalCode = v;
        auto error = l.validate();
        // validate() returns its message as code page 950 bytes, so it is decoded before being
        // compared with the row's Unicode text. No error compares as an empty QString.
        QCOMPARE(error ? cp950::toUnicode(*error) : QString(), message);
        // accept() must agree with validate(): it returns a value exactly when no message is
        // expected.
        QCOMPARE(l.accept().has_value(), message.isEmpty());
    }

    void windowHandsBackTheOverride() {
        qRegisterMetaType<std::string>();
        RecordingDialogs shown;
        // Routes message boxes into RecordingDialogs, so they are recorded instead of blocking the
        // test. The service is reset at the end.
        setDialogService(&shown);
        // Created with new and never deleted in this test.
        auto *w = new TfrmFixSetup(settings(), "");
        QCOMPARE(w->windowTitle(), QStringLiteral("Fix Setup"));
        QCOMPARE(w->contextMenuPolicy(), Qt::NoContextMenu);
        QVERIFY(w->edtFixSenderId->isReadOnly());
        // isVisibleTo(w) tells whether the button is hidden, even before the window has been
        // shown.
        QVERIFY(!w->btnDetail->isVisibleTo(w));
        QCOMPARE(w->edtGateway->text(), QStringLiteral("10.1.1.1"));
        QSignalSpy accepted(w, &TfrmFixSetup::gatewayOverrideAccepted);
        // Showing the window makes the later isVisible() checks meaningful.
        w->show();
        // keyClicks types one character at a time, and the expectations below show each edit
        // reaching both host editors.
        w->edtGateway->clear();
        QTest::keyClicks(w->edtGateway, "127.0.0.1");
        QCOMPARE(w->edtMsgHost->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(w->edtFileHost->text(), QStringLiteral("127.0.0.1"));

        // A non-numeric port: OK must show exactly one message, emit nothing and leave the window
        // open.
        w->edtMsgPort->setText(QStringLiteral("port"));
        w->btnOK->click();
        QCOMPARE(shown.shown.size(), std::size_t(1));
        QCOMPARE(shown.shown[0].text, QString::fromUtf8("Message Channel Port 應為數字"));
        QCOMPARE(accepted.count(), 0);
        QVERIFY(w->isVisible());

        // Once the port is valid, the same click emits the override once, carrying the typed
        // gateway address.
        w->edtMsgPort->setText(QStringLiteral("11188"));
        w->btnOK->click();
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(accepted.at(0).at(0).value<std::string>(), std::string("127.0.0.1"));
        QVERIFY(!w->isVisible()); // closed (and freed on close)
        // Clears the dialog service so later code does not use this function's local recorder.
        setDialogService(nullptr);
    }

    // For each of three click targets the logo is shown again, so every target is tested on its
    // own starting from a visible window.
    void logoHidesOnAClick() {
        TfrmLogo logo;
        QVERIFY(logo.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(logo.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(logo.labClose->text(), QString::fromUtf8("點選本視窗 即可關閉"));
        QVERIFY(logo.memText->isReadOnly());
        // The text box is clicked through viewport(), because a QPlainTextEdit receives mouse
        // events on its viewport widget.
        for (QWidget *target : {static_cast<QWidget *>(logo.labClose), logo.memText->viewport(),
                                static_cast<QWidget *>(&logo)}) {
            logo.showCentred();
            QVERIFY(logo.isVisible());
            QTest::mouseClick(target, Qt::LeftButton);
            QVERIFY(!logo.isVisible());
        }
    }
};

QTEST_MAIN(FixSetupTest)
#include "fixsetup_qtest.moc"
