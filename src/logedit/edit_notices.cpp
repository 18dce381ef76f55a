// Printed notices of log maintenance. A printer that is not ready costs
// only the notice: the change itself is made in any case.
#include "logedit/edit_notices.h"

#include <string>

#include "contest/online_print.h"
#include "kit/cp437.h"
#include "kit/error_dialogs.h"
#include "kit/printer.h"
#include "kit/printout.h"
#include "kit/shared.h"

namespace logedit {

// The notices belong to the online PDF, with the rows they correct.
using contest::PrintOnlineLine;

// The same row as online printing, so that the correction matches the
// paper log line by line.
std::string PrintedQsoRow(int n, const data::QsoRecord& r) {
  return contest::OnlineRow(r, uint32_t(n - 1));
}

void PrintEditNotice(int n, const data::QsoRecord& rec) {
  kit::PrinterErrorDialog();
  if (kit::Ui.ErrorReported) return;
  PrintOnlineLine(" QSO Nr. " + std::to_string(n) + " wurde geändert! "_cp);
  PrintOnlineLine(PrintedQsoRow(n, rec));
}

void PrintDeleteNotice(int n) {
  kit::PrinterErrorDialog();
  if (kit::Ui.ErrorReported) return;
  PrintOnlineLine(" QSO Nr. " + std::to_string(n) + " wurde gelöscht!"_cp);
}

}  // namespace logedit
