// Records and file lines of the contact and report windows.
//
//   ReportListRequest   C41 "0541": the weekday digit (0 Sunday .. 6 Saturday)
//   ReportListAnswer    C42 "0542": status only ("0000" the list follows, "0001" no reports)
//   BrokerContactChange Y01 "1001": broker (4), contact (10), area code (3), phone (10),
//                       extension (5); answered by Y02 "1002"
//   StockContactChange  Y03 "1003": stock (6) and the same four fields; answered by Y04 "1004"
//   BrokerContactLine   a line of file "070": broker, name, contact, area code, phone, extension
//   StockContactLine    a line of file "071": stock, name, contact, area code, phone, extension
//   ReportListLine      a line of file "099": file code (3), title (30), file name (15)
#pragma once

#include "shell/records.h"

namespace maint {

extern const RecordLayout ReportListRequest;   // 0541
extern const RecordLayout ReportListAnswer;    // 0542
extern const RecordLayout BrokerContactChange; // 1001
extern const RecordLayout BrokerContactAnswer; // 1002
extern const RecordLayout StockContactChange;  // 1003
extern const RecordLayout StockContactAnswer;  // 1004

extern const LineLayout BrokerContactLine; // "070", 42 bytes
extern const LineLayout StockContactLine;  // "071", 50 bytes
extern const LineLayout ReportListLine;    // "099", 48 bytes

} // namespace maint
