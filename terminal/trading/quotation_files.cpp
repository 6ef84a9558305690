/*
 * Connects the quotation sheet's logic to file import and export. Each import kind gets one
 * background worker, created at its first start and kept for later runs; its callbacks turn worker
 * records, log lines, record errors and final counts into calls on the logic. Export calls pass
 * through to quotefiles::ExportFiles, which remembers the chosen file for each class. The
 * destructor deletes the workers that still exist.
 */
#include "trading/quotation_files.h"

#include "shell/windowcontext.h"

#include <QPointer>

namespace quotation {

using Kind = QuotationLogic::ImportKind;

// Private state lives in Impl so the header does not need the worker and export types.
struct SheetFiles::Impl {
    explicit Impl(WindowContext &c) : ctx(c), exports(c) {}
    WindowContext &ctx;
    quotefiles::ExportFiles exports;
    // One long-lived worker per kind, made at its first pass; children of the sheet's owner.
    QPointer<quotefiles::TFile2Grid> workers[3];
};

SheetFiles::SheetFiles(WindowContext &ctx) : d_(std::make_unique<Impl>(ctx)) {}

SheetFiles::~SheetFiles() {
    // The QPointer is null when the owner has already deleted a worker, and deleting null does
    // nothing.
    for (auto &w : d_->workers)
        delete w.data(); // ends a running pass and waits for its thread
}

QuotationLogic::ImportStart SheetFiles::start(QuotationLogic &logic, QObject &owner, Kind kind,
                                              const std::string &path,
                                              const std::vector<std::string> &recommended,
                                              std::string *error) {
    // The cast and the index into workers rely on the two ImportKind enums sharing values 0 to 2.
    const auto fileKind = static_cast<quotefiles::ImportKind>(kind);
    bool empty = false;
    // A failed precheck returns Refused with its text, and an empty file returns Empty, both
    // before any worker is created.
    const std::string problem = quotefiles::PrecheckFile(path, fileKind, &empty);
    if (!problem.empty()) {
        if (error) *error = problem;
        return QuotationLogic::ImportStart::Refused;
    }
    if (empty) return QuotationLogic::ImportStart::Empty;
    QPointer<quotefiles::TFile2Grid> &w = d_->workers[static_cast<int>(kind)];
    if (!w) {
        w = new quotefiles::TFile2Grid(fileKind, &owner);
        w->onRecords = [&logic, kind](std::vector<quotefiles::ImportRecord> records) {
            std::vector<QuotationLogic::Imported> out;
            out.reserve(records.size());
            // Copies each record field by field, moving its strings, into the logic's own record
            // type before applying them.
            for (quotefiles::ImportRecord &r : records)
                out.push_back({r.number, std::move(r.stock), r.side, r.price, r.volume,
                               r.volumeAllDigits, std::move(r.reference), std::move(r.reference8),
                               std::move(r.status)});
            logic.applyImported(kind, out);
        };
        w->onLog = [this](const std::string &line, int level) { d_->ctx.log(line, level); };
        w->onRecordError = [&logic](const std::string &m) { logic.importRecordError(m); };
        w->onFinished = [&logic, kind](quotefiles::ImportCounts c) {
            logic.importFinished(kind, c.total, c.good, c.bad);
        };
    }
    std::string reason;
    // The worker's own refusal is reported as Failed, separate from a failed precheck.
    if (!w->start(path, recommended, &reason)) {
        if (error) *error = reason;
        return QuotationLogic::ImportStart::Failed;
    }
    return QuotationLogic::ImportStart::Started;
}

void SheetFiles::stop() {
    for (auto &w : d_->workers)
        if (w) w->stop();
}

bool SheetFiles::running() const {
    for (const auto &w : d_->workers)
        if (w && w->running()) return true;
    return false;
}

std::string SheetFiles::exportFolder(int cls) const {
    // Keeps the trailing slash, so "/data/out.csv" gives "/data/"; a chosen file with no slash
    // falls back to the download folder.
    const std::string file = d_->exports.file(cls);
    const std::size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? d_->ctx.downloadFolder() : file.substr(0, slash + 1);
}

std::string SheetFiles::exportCaption(int cls) const {
    return d_->exports.caption(cls);
}

void SheetFiles::chooseExport(int cls, const std::string &path) {
    d_->exports.choose(cls, path);
}

std::string SheetFiles::ExportClassName(int cls) {
    return quotefiles::ExportFiles::ClassName(cls);
}

// Writes the records built for the class into the file last chosen for it; the result and any
// error text come from WriteExport.
bool SheetFiles::writeExport(int cls, const std::vector<ExportSide> &sides, std::string *error) {
    return quotefiles::WriteExport(d_->exports.file(cls), quotefiles::ExportRecords(cls, sides),
                                   error);
}

} // namespace quotation
