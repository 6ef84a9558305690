// The login window (TfrmLogin) with its verification code, and the password confirmation
// dialog (TFrmConfirmPassword).
//
// LoginLogic holds the rules without widgets: the verification code, the checks of the login
// button, the login request, what each answer status does. TfrmLogin renders it and talks to
// the main window through the service commands (cmdLoginConnect, cmdLoginClosed) and
// ReceiveDispatchData (dispConnectOK, dispConnectFailed, dispRecord).
#pragma once

#include "shell/childwindow.h"

#include <QDialog>
#include <QImage>
#include <functional>
#include <string>

class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;
class MainLogic;

class LoginLogic {
  public:
    // random(n) gives a number from 0 to n-1; tests pass a fixed sequence.
    using Random = std::function<int(int)>;
    explicit LoginLogic(Random random = {});

    // Draws a new four-character code.
    const std::string &newCode();
    const std::string &code() const { return code_; }
    // The code as a 90 x 30 picture.
    QImage codePicture();

    enum class Check { Ok, BrokerTooShort, CodeWrong };
    // The checks of the login button, in their order.
    Check check(const std::string &brokerBoxText, const std::string &codeInput) const;

    // The login request "0201": origin id "QAX " + the broker ID's first two characters + the
    // seconds, the time, "ssmm", user ID (8), password (8), broker ID (4), version (5).
    static std::string buildRequest(const std::string &brokerId, const std::string &userId,
                                    const std::string &password, const std::string &version,
                                    int hour, int minute, int second);

    enum class Answer {
        Close,         // "0000"
        VersionError,  // 1: error, cancel and close
        BrokerInvalid, // 2: warning, cancel
        PasswordWrong, // 3: question: retry or cancel
        Disabled,      // 4: error, cancel
        Failed,        // anything else: error, cancel
    };
    static Answer answerFor(const std::string &status);

  private:
    Random random_;
    std::string code_;
};

class TfrmLogin : public TChildWindow {
    Q_OBJECT
  public:
    TfrmLogin(MainLogic &main, QWidget *parent = nullptr);
    ~TfrmLogin() override;

    LoginLogic &logic() { return logic_; }
    // Controls, for tests and the demo mode.
    QComboBox *cboServer = nullptr;
    QComboBox *cboBrokerID = nullptr;
    QLineEdit *txtUserID = nullptr;
    QLineEdit *txtPassword = nullptr;
    QLabel *imgValidCode = nullptr;
    QPushButton *btnReload = nullptr;
    QLineEdit *edtValidCode = nullptr;
    QPushButton *btnLogin = nullptr;
    QPushButton *btnCancel = nullptr;

    void btnLoginClick();
    void btnCancelClick();
    void drawCode();

  protected:
    void onRecord(const std::string &status) override;
    void onDispatch(int code, const std::string &text) override;
    void onAnswerTimeout() override;
    void showEvent(QShowEvent *event) override;

  private:
    void setBusy(bool busy);
    void afterFailure();

    MainLogic &main_;
    LoginLogic logic_;
    bool cursorSet_ = false;
};

// A small modal dialog that asks for the password again; true when the trimmed input equals the
// expected password, however the dialog is closed.
class TFrmConfirmPassword : public QDialog {
    Q_OBJECT
  public:
    TFrmConfirmPassword(const std::string &expected, QWidget *parent = nullptr);
    QLineEdit *edtPassword = nullptr;
    QPushButton *btnOK = nullptr;
    // The comparison (code page 950 bytes of the input, trimmed).
    bool matches() const;
    // Shows the dialog modally and returns matches().
    static bool Confirm(const std::string &expected, QWidget *parent = nullptr);

  private:
    std::string expected_;
};
