// Feeds the order list's file readers. The first byte chooses the reader: a batch import file,
// a growing import file, or the order file of an order query; the rest is the file. Every
// record handed over must be of sound form, in file order, and a batch file with a malformed
// record must hand over nothing.
#include "orders/orderfiles.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace orderfiles;
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    const int which = data[0] % 3;
    if (which == 2) {
        const ParsedOrderFile f = ParseOrderFile(bytes);
        for (const OrderFileEntry &e : f.entries) {
            if (e.marketSeq.size() != 7 || e.quantity < 0 || e.price < 0) std::abort();
            if (e.unit != '1' && e.unit != '2') std::abort();
            if (e.side < '1' || e.side > '4') std::abort();
        }
        return 0;
    }
    const ImportMode mode = which == 0 ? ImportMode::Batch : ImportMode::Continuous;
    const ParsedImport p = ParseImport(bytes, mode, 1);
    int last = 0;
    for (const ImportRecord &r : p.records) {
        if (r.line <= last) std::abort();
        last = r.line;
        if (r.bytes.size() != 49 || !RecordFormFault(r.bytes).empty()) std::abort();
        if (r.price <= 0 || r.quantity <= 0) std::abort();
    }
    if (p.consumed > bytes.size() || p.consumed % kImportRecordSize != 0) std::abort();
    if (mode == ImportMode::Batch && !p.malformed.empty() && !p.records.empty()) std::abort();
    if (mode == ImportMode::Continuous) {
        if (p.malformed.size() > 1) std::abort();
        if (p.consumed != p.records.size() * kImportRecordSize) std::abort();
    }
    for (const MalformedRecord &m : p.malformed)
        if (m.reason.empty() || m.bytes.size() > kImportRecordSize) std::abort();
    return 0;
}
