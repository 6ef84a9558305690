#include "trading/quotation_files.h"

#include "controls/cp950.h"
#include "shell/windowcontext.h"

namespace quotation {

struct SheetFiles::Impl {
    explicit Impl(WindowContext &c) : ctx(c) {}
    WindowContext &ctx;
};

SheetFiles::SheetFiles(WindowContext &ctx) : d_(std::make_unique<Impl>(ctx)) {}

SheetFiles::~SheetFiles() = default;

QuotationLogic::ImportStart SheetFiles::start(QuotationLogic &, QObject &,
                                              QuotationLogic::ImportKind, const std::string &,
                                              const std::vector<std::string> &,
                                              std::string *error) {
    if (error) *error = "no import worker";
    return QuotationLogic::ImportStart::Failed;
}

void SheetFiles::stop() {}

bool SheetFiles::running() const {
    return false;
}

std::string SheetFiles::exportFolder(int cls) const {
    return cls == 3 || cls == 6 ? d_->ctx.uploadFolder() : d_->ctx.downloadFolder();
}

std::string SheetFiles::exportCaption(int) const {
    return cp950::lit("儲存至 ") + "U02";
}

void SheetFiles::chooseExport(int, const std::string &) {}

std::string SheetFiles::ExportClassName(int cls) {
    static const char *names[] = {"完成狀態之報價", "錯誤狀態之報價", "尚未申報之報價",
                                  "已申報之報價",   "全部之報價",     "存成匯入檔"};
    return cls >= 1 && cls <= 6 ? cp950::lit(names[cls - 1]) : std::string();
}

bool SheetFiles::writeExport(int, const std::vector<ExportSide> &, std::string *error) {
    if (error) *error = cp950::lit("無法匯出檔案") + ": no export writer";
    return false;
}

} // namespace quotation
