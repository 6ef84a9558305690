// The quotation sheet's side of its files: starts and stops the import workers and hands their
// deliveries to the sheet's logic on the UI thread, and writes the export classes. The only
// place the sheet reaches the import and export module.
#pragma once

#include "trading/quotation_logic.h"
#include "trading/quotefiles.h"

#include <memory>
#include <string>
#include <vector>

class QObject;
class WindowContext;

namespace quotation {

// One side as the export classes read it.
using ExportSide = quotefiles::ExportSide;

class SheetFiles {
  public:
    explicit SheetFiles(WindowContext &ctx);
    ~SheetFiles();
    SheetFiles(const SheetFiles &) = delete;
    SheetFiles &operator=(const SheetFiles &) = delete;

    // Checks the file and starts the kind's worker; its deliveries go to the logic while owner
    // lives. error: the log line (Refused) or the reason (Failed).
    QuotationLogic::ImportStart start(QuotationLogic &logic, QObject &owner,
                                      QuotationLogic::ImportKind kind, const std::string &path,
                                      const std::vector<std::string> &recommended,
                                      std::string *error);
    // Tells running workers to end.
    void stop();
    bool running() const;

    // The class's file: its folder, the caption of its first sub-item, a chosen file.
    std::string exportFolder(int cls) const;
    std::string exportCaption(int cls) const;
    void chooseExport(int cls, const std::string &path);
    static std::string ExportClassName(int cls);
    // Writes the class's records to its file; false with the log text.
    bool writeExport(int cls, const std::vector<ExportSide> &sides, std::string *error);

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace quotation
