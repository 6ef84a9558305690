/*
 * Declares, as data, the message records for contact changes and the report list, and the
 * fixed-width line layouts of files 070, 071 and 099. Each RecordLayout pairs a four-digit number
 * and a three-character code with named fields, their byte widths and a description. Each
 * LineLayout gives a name, the total line length and the fields in order. Both sets are registered
 * at static initialization through LayoutRegistration objects, the records under group 520 with
 * its help text and the lines under group 900 with none.
 */
#include "maintenance/contactformats.h"

namespace maint {

namespace {
const LayoutGroup kContactGroup{
    520, "---- Message channel: contacts and reports ----\n"
         "\n"
         "Contacts are fetched as files through 0121 (\"070\" the firm's contact, \"071\" the\n"
         "recommended stocks' contacts) and changed by 1001 and 1003. 0541 asks for the report\n"
         "list \"099\" of a weekday; 0542 \"0000\" the list can be downloaded, \"0001\" none."};
} // namespace

// One field of one byte carries the weekday digit.
const RecordLayout ReportListRequest{
    "0541", "C41", {{"weekday", 1}}, "report list request: weekday digit (1, 0 Sunday)"};
// The empty field list means the record carries its status alone.
const RecordLayout ReportListAnswer{"0542", "C42", {}, "report list answer: status only"};
// The field widths sum to 4 + 10 + 3 + 10 + 5 = 32 bytes; the last four match ContactLogic's
// kContactWidth, kAreaWidth, kPhoneWidth and kExtensionWidth.
const RecordLayout BrokerContactChange{
    "1001",
    "Y01",
    {{"broker", 4}, {"contact", 10}, {"areaCode", 3}, {"phone", 10}, {"extension", 5}},
    "firm contact change: broker ID (4), contact (10), area code (3), telephone (10),\n"
    "extension (5)"};
const RecordLayout BrokerContactAnswer{"1002", "Y02", {}, "firm contact change answer"};
// This differs from 1001 only in its six-byte stock key, for 6 + 10 + 3 + 10 + 5 = 34 bytes.
const RecordLayout StockContactChange{
    "1003",
    "Y03",
    {{"stock", 6}, {"contact", 10}, {"areaCode", 3}, {"phone", 10}, {"extension", 5}},
    "recommended stock contact change: stock code (6), contact (10), area code (3),\n"
    "telephone (10), extension (5)"};
const RecordLayout StockContactAnswer{"1004", "Y04", {}, "stock contact change answer"};

// The widths sum to 4 + 10 + 10 + 3 + 10 + 5 = 42, the stated line length.
const LineLayout BrokerContactLine = LineLayout::Line("brokerContact", 42,
                                                      {{"broker", 4},
                                                       {"name", 10},
                                                       {"contact", 10},
                                                       {"areaCode", 3},
                                                       {"phone", 10},
                                                       {"extension", 5}});
// The widths sum to 6 + 16 + 10 + 3 + 10 + 5 = 50, the stated line length.
const LineLayout StockContactLine = LineLayout::Line("stockContact", 50,
                                                     {{"stock", 6},
                                                      {"name", 16},
                                                      {"contact", 10},
                                                      {"areaCode", 3},
                                                      {"phone", 10},
                                                      {"extension", 5}});
// The widths sum to 3 + 30 + 15 = 48, the stated line length.
const LineLayout ReportListLine =
    LineLayout::Line("reportList", 48, {{"fileCode", 3}, {"title", 30}, {"fileName", 15}});

namespace {
const LayoutRegistration contactRecords{kContactGroup,
                                        {&ReportListRequest, &ReportListAnswer,
                                         &BrokerContactChange, &BrokerContactAnswer,
                                         &StockContactChange, &StockContactAnswer}};
const LayoutGroup kContactLines{900, ""};
const LayoutRegistration contactLines{kContactLines,
                                      {&BrokerContactLine, &StockContactLine, &ReportListLine}};
} // namespace

} // namespace maint
