// Printed notices of log maintenance. A printer that is not ready costs
// only the notice: the change itself is made in any case.
#include "logedit/edit_notices.h"

#include <string>

#include "kit/cp437.h"
#include "kit/error_dialogs.h"
#include "kit/printer.h"
#include "kit/shared.h"

namespace logedit {

namespace {
constexpr const char* kPlace = "Drucker LPT1";
}

std::string PrintedQsoRow(int n, const contest::QsoRecord& r) {
  std::string number = std::to_string(n);
  if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
  const std::string bar = " │ "_cp;
  return "│ "_cp + number + bar + r.Day.Str() + "." + r.Month.Str() + "." + r.Year.Str() + bar +
         r.Time.Str() + bar + r.Band.Str() + bar + r.Mode.Str() + bar + r.Call.Str() + "│ "_cp +
         r.RstRcvd.Str() + r.District.Str() + bar + r.RstSent.Str() + bar;
}

void PrintEditNotice(int n, const contest::QsoRecord& rec) {
  kit::PrinterErrorDialog();
  if (kit::Ui.ErrorReported) return;
  kit::PrinterWriteLine(" QSO Nr. " + std::to_string(n) + " wurde geändert! "_cp, kPlace);
  kit::PrinterWriteLine(PrintedQsoRow(n, rec), kPlace);
}

void PrintDeleteNotice(int n) {
  kit::PrinterErrorDialog();
  if (kit::Ui.ErrorReported) return;
  kit::PrinterWriteLine(" QSO Nr. " + std::to_string(n) + " wurde gelöscht!"_cp, kPlace);
}

}  // namespace logedit
