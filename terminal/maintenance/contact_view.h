// The contact windows, thin views over ContactLogic: 公司聯絡資料 (TfrmBrokerContact, tag 362)
// and the recommended stocks' contacts (TfrmStockContact, tag 363): the broker or stock box,
// the contact, area code, telephone and extension, "查詢", "修改", "申報", "取消" and the
// message line (訊息列). And 連絡窗口及電話 (TfrmContact): the installation's help desk text
// and "確定".
#pragma once

#include "maintenance/contact_logic.h"
#include "shell/childwindow.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TContactWindow : public TChildWindow {
    Q_OBJECT
  public:
    TContactWindow(MainService &main, int tag, ContactLogic::Kind kind, QWidget *parent);
    ~TContactWindow() override;

    ContactLogic &logic() { return logic_; }

    QComboBox *cboStock = nullptr; // stock window only
    QLineEdit *edtKey = nullptr, *edtName = nullptr;
    QLineEdit *edtContact = nullptr, *edtArea = nullptr, *edtPhone = nullptr,
              *edtExtension = nullptr;
    QPushButton *btnQuery = nullptr, *btnModify = nullptr, *btnSend = nullptr, *btnCancel = nullptr;
    QLabel *lblMessage = nullptr;

  protected:
    void onRecord(const std::string &record) override { logic_.onRecord(record); }
    void onFileAck(const std::string &ack) override { logic_.onFileAck(ack); }
    void showEvent(QShowEvent *event) override;

  private:
    void render();
    void takeFields();

    ContactLogic logic_;
    bool queried_ = false;
    bool rendering_ = false;
};

class TfrmBrokerContact : public TContactWindow {
    Q_OBJECT
  public:
    explicit TfrmBrokerContact(MainService &main, QWidget *parent = nullptr);
};

class TfrmStockContact : public TContactWindow {
    Q_OBJECT
  public:
    explicit TfrmStockContact(MainService &main, QWidget *parent = nullptr);
};

class TfrmContact : public QWidget {
    Q_OBJECT
  public:
    // programFolder with a trailing "/": where "Contact.txt" is read from.
    TfrmContact(const std::string &programFolder, QWidget *parent = nullptr);

    QPlainTextEdit *memo = nullptr;
    QPushButton *btnOk = nullptr;
};
