// TfrmFixSetup, the FIX parameter window (caption "Fix Setup", window tag 1000), over its logic
// class FixSetupLogic. The window shows the gateway address and the FIX Sender ID; a hidden
// details panel holds the per-channel fields. "確 認" validates and, when everything is right,
// hands the gateway address back as the gateway address override (memory only, used by the next
// connection); nothing is written to the settings file. "取  消" closes.
#pragma once

#include "shell/settings.h"

#include <QDialog>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;
class QWidget;

class FixSetupLogic {
  public:
    static constexpr int kTag = 1000;

    // Fills the fields from the current FIX settings; an override replaces both hosts.
    void open(const FixIniSettings &settings, const std::string &gatewayOverride);

    // Edits, as the window's fields report them.
    void setGatewayAddress(const std::string &v); // copies to both hosts
    void setMsgHost(const std::string &v);        // copies to the file host
    void setFixSenderId(const std::string &v);    // message ID + "1", file ID + "3"

    // The first failing check's message (code page 950), or nullopt when all pass.
    std::optional<std::string> validate() const;
    // Validates; on success the gateway address becomes the result.
    std::optional<std::string> accept(std::string *error = nullptr) const;

    // The fields (all code page 950 bytes).
    std::string gatewayAddress, fixSenderId;
    std::string msgSenderID, msgTargetID, msgHost, msgPort;
    std::string fileSenderID, fileTargetID, fileHost, filePort;
    std::string basePath, profile, heartBeat;
    std::string terminalCode = "A";
};

class TfrmFixSetup : public QDialog {
    Q_OBJECT
  public:
    TfrmFixSetup(const FixIniSettings &settings, const std::string &gatewayOverride,
                 QWidget *parent = nullptr);

    FixSetupLogic &logic() { return logic_; }
    // The fields, for tests and the main window.
    QLineEdit *edtGateway = nullptr;
    QLineEdit *edtFixSenderId = nullptr;
    QLineEdit *edtMsgSenderId = nullptr, *edtMsgTargetId = nullptr, *edtMsgHost = nullptr,
              *edtMsgPort = nullptr;
    QLineEdit *edtFileSenderId = nullptr, *edtFileTargetId = nullptr, *edtFileHost = nullptr,
              *edtFilePort = nullptr;
    QLineEdit *edtBasePath = nullptr, *edtProfile = nullptr, *edtHeartBeat = nullptr,
              *edtTerminalCode = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr, *btnDetail = nullptr;
    QWidget *pnlDetail = nullptr;

  signals:
    // The gateway address override chosen with "確 認" (code page 950 bytes).
    void gatewayOverrideAccepted(const std::string &address);

  private:
    void btnOKClick();
    void showFields();
    void readFields();

    FixSetupLogic logic_;
    bool filling_ = false;
};
