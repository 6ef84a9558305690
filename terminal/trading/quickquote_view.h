// TConQuoteFrm (報價, tag 338): the quick quotation window, a thin view over QuickQuoteLogic.
// The quotation sheet opens it through OpenQuickQuote (trading/quickquote_access.h), whose
// opener this window's file installs: a tool window of the sheet's frame, placed 30 px right
// of and 150 px below the sheet, one per sheet. Leaving a price field runs the fill rule; F12
// presses 報價. Records and code 311 go to the logic; code 0x500 brings the window to the
// front. Closing unregisters it, tells the sheet (dispatch 510) and frees it.
#pragma once

#include "shell/childwindow.h"
#include "trading/quickquote_logic.h"

#include <QPointer>
#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TConQuoteFrm : public TChildWindow {
    Q_OBJECT
  public:
    // The dispatch code that brings the window to the front.
    static constexpr int kDispBringToFront = 0x500;
    // A record handed on like dispRecord.
    static constexpr int kDispRecordAlso = 311;

    // sheet: the quotation sheet told when this window closes (it may be gone by then).
    TConQuoteFrm(MainService &main, TChildWindow *sheet, QWidget *parent = nullptr);
    ~TConQuoteFrm() override;

    QuickQuoteLogic &logic() { return logic_; }
    // Shows the stock (a code, trimmed) with empty fields.
    void showStock(const std::string &code);
    void bringToFront();

    void btnOKClick();
    void btnDeleteClick();

  protected:
    void onRecord(const std::string &record) override;
    void onDispatch(int code, const std::string &text) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void render();
    // Hands every field's text to the logic (an edit still open counts as typed).
    void takeInputs();

    QPointer<TChildWindow> sheet_;
    QuickQuoteLogic logic_;
    QComboBox *cboStockID = nullptr;
    // Indexed by QuickQuoteLogic::Field.
    std::array<QLineEdit *, QuickQuoteLogic::FieldCount> edits_{};
    QPushButton *btnOK = nullptr, *btnDelete = nullptr;
    QLabel *lblMsg = nullptr;
};
