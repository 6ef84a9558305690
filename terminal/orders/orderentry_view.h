// TfrmOrder (order entry, tag 331): the one-line strip docked at the bottom left of the main
// window, a thin view over OrderEntryLogic. Its fields (edtBrokerID, txtOrderNo, txtInvNo,
// cboStock, txtBorS, txtPrice, txtVolume, txtSet), the buttons btnSend "下單", btnFSend "超限單",
// btnClear "清除", btnXX (hide) and BitBtn1 (swap price and quantity); the background shows the
// side. The strip previews every key: Enter and Right move on, Left back, Esc hides, F12 sends,
// Ctrl+Alt+F1 sends an over-limit order; while the order list's continuous import runs any key
// hides it. Hiding never destroys it.
#pragma once

#include "orders/orderentry_logic.h"
#include "shell/childwindow.h"

#include <map>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class ValidatedLineEdit;

class TfrmOrder : public TChildWindow {
    Q_OBJECT
  public:
    explicit TfrmOrder(MainService &main, QWidget *parent = nullptr);
    ~TfrmOrder() override;

    orders::OrderEntryLogic &logic() { return logic_; }
    // The control of a field (tests).
    QWidget *control(orders::OrderEntryLogic::Field f) const;
    QPushButton *sendButton() const { return btnSend; }
    QPushButton *overLimitButton() const { return btnFSend; }

    void FormActivate() override;
    // Hides the strip (its dock with it).
    void hideStrip();

  protected:
    void onRecord(const std::string &record) override { logic_.receiveRecord(record); }
    void onFileAck(const std::string &ack) override { logic_.fileAck(ack); }
    void onDispatch(int code, const std::string &text) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    using Field = orders::OrderEntryLogic::Field;
    void render();
    void layoutFields();
    std::vector<Field> order() const;
    void focusField(Field f);
    void moveFocus(Field from, int step);
    Field fieldOf(QObject *o) const;

    orders::OrderEntryLogic logic_;
    QLineEdit *edtBrokerID = nullptr;
    ValidatedLineEdit *txtOrderNo = nullptr, *txtInvNo = nullptr, *txtPrice = nullptr,
                      *txtVolume = nullptr;
    QComboBox *cboStock = nullptr;
    QLineEdit *txtBorS = nullptr, *txtSet = nullptr;
    QLabel *lblPrice = nullptr, *lblVolume = nullptr;
    std::map<Field, QLabel *> labels_;
    QPushButton *btnSend = nullptr, *btnFSend = nullptr, *btnClear = nullptr;
    QToolButton *btnXX = nullptr, *BitBtn1 = nullptr;
    bool rendering_ = false;
    bool leaving_ = false;
};
