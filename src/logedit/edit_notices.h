// The printed notices of edited and deleted entries (with online printing
// on), so that the paper log grown during the contest can be corrected.
#pragma once
#include <string>

#include "data/qso_record.h"

namespace logedit {

// The printed log row of entry n, as online printing prints it.
std::string PrintedQsoRow(int n, const data::QsoRecord& rec);

// " QSO Nr. n wurde geändert! " and the entry's row, after the printer test.
void PrintEditNotice(int n, const data::QsoRecord& rec);
// " QSO Nr. n wurde gelöscht!", after the printer test.
void PrintDeleteNotice(int n);

}  // namespace logedit
