// The allocation declaration window's logic (TmainFrm_ZelUpload_Deal, tag 381), without widgets:
// the fetched lists (original trades, summary, undistributed, completed allocations and
// retentions), the entry form with its checks, the upload list with editing, import, export,
// upload and the verdict per line.
#pragma once

#include "declaration/dealchecks.h"
#include "declaration/declconversation.h"
#include "declaration/declformats.h"
#include "declaration/orderupload_logic.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

class DealDispatchLogic {
  public:
    enum class List { Original, Summary, Undistributed, Completed, Retained, Upload };

    struct UploadRow {
        std::string line; // the 98-byte allocation line
        std::string newTradeNo = "--", unitPrice = "--", status = "--";
        bool statusRed = false;
    };

    struct SummaryRow {
        std::string account, stock, side, reBroker; // reBroker "--" on the group's total row
        long long shares = 0;
        long long amount = 0; // four implied decimals
    };

    explicit DealDispatchLogic(WindowContext &host);

    // ---- screen state ----
    bool previousDay() const { return previousDay_; }
    void setPreviousDay(bool on);
    std::string caption() const;
    std::string note() const;
    const std::string &information() const { return conv_.information(); }
    DeclConversation &conversation() { return conv_; }
    void setDialogParent(QWidget *w) { parent_ = w; }

    static std::vector<std::string> headers(List list);
    int rowCount(List list) const;
    std::string cell(List list, int row, int column) const;
    bool cellRed(List list, int row, int column) const;
    std::string countText(List list) const;
    std::string timeLabel(List list) const;
    const std::vector<UploadRow> &uploadRows() const { return upload_; }

    // ---- entry form ----
    decl::AllocationEntry entry;
    decl::RetentionEntry retention;
    // The upload-list row being edited; -1 when not editing.
    int editing() const { return editing_; }
    bool editingRetention() const;
    // Ticking a row of the original or undistributed list fills the allocation tab.
    void pickTrade(List list, int row);
    // Ticking an upload-list row loads it for editing; clicking it again ends edit mode.
    void pickUpload(int row);
    void endEdit();
    // 新增 / 修改完成 of either tab; false when the checks refused (the message has been shown).
    bool addAllocation();
    bool addRetention();
    // 刪除 of the edited row.
    void deleteEdited();
    // 清空設定 / 清除.
    void clearAllocation();
    void clearRetention(); // asks first

    std::function<bool(const ImportPrompt &)> confirmImport;
    std::function<void()> onChanged;

    // ---- buttons ----
    void queryOriginal();
    void queryCompleted();
    void queryUndistributed();
    bool upload();
    void importFile();
    bool exportFile(const std::string &path);
    void exportTo();
    void print(List list);
    // False when the user keeps the window open.
    bool canClose();

    // ---- parts ----
    void loadTradesFile(const std::string &bytes);
    void loadCompletedFile(const std::string &bytes);
    void loadAnswerFile(const std::string &bytes);
    int importBytes(const std::string &bytes);
    std::string uploadBytes() const;
    std::vector<std::string> printLines(List list) const;
    std::string transferText() const { return transferText_; }

    void receive(int code, const std::string &text);

  private:
    void fileReady(const std::string &code, const std::string &path);
    void rebuildSummary();
    void computeUndistributed();
    void changed();
    std::string stamp() const;
    void notice(const std::string &t);

    WindowContext &host_;
    DeclConversation conv_;
    QWidget *parent_ = nullptr;
    bool previousDay_ = false;
    decl::DealFileSet files_;
    std::vector<std::string> trades_, completed_, retained_, undistributed_;
    std::vector<SummaryRow> summary_;
    std::vector<UploadRow> upload_;
    std::string times_[6];
    bool completedFilled_ = false, undistributedFilled_ = false;
    // What the next processed file leads to.
    enum class Next { None, UndistributedTrades, Undistributed, RecomputeAfterCompleted };
    Next next_ = Next::None;
    bool refreshAfterAnswer_ = false;
    int editing_ = -1;
    std::string transferText_;
};
