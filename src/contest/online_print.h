// Online printing: one printed table row per QSO the moment it is logged,
// with the table header before the log's first QSO.
#pragma once
#include <cstdint>
#include <string>

#include "data/qso_record.h"

namespace contest {

// The header line printed before QSO number 1 (code page 437).
std::string OnlineHeader();
// The printed row of record r at 0-based position p (code page 437, no line end).
std::string OnlineRow(const data::QsoRecord& r, uint32_t p);

// A line (code page 437, no line end) on the printer and, once it is
// there, in the online PDF's job: the QSO rows and the notices that
// correct them.
void PrintOnlineLine(const std::string& line);

// Prints the row of the new record at position p, after the printer test.
// A printer that fails while printing is reported and the run goes on.
void PrintQsoOnline(const data::QsoRecord& r, uint32_t p);

}  // namespace contest
