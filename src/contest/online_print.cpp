// Online printing of each logged QSO as a row of the paper log.
#include "contest/online_print.h"

#include <cstdio>

#include "kit/cp437.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/printer.h"
#include "kit/printout.h"
#include "kit/shared.h"

namespace contest {

using data::QsoRecord;

void PrintOnlineLine(const std::string& line) {
  kit::PrinterWriteLine(line, "Drucker LPT1");
  kit::printout::AddOnlineBytes(line + "\r\n");
}

std::string OnlineHeader() {
  return "┌─NR──┬──DATUM───┬──UTC──┬BAND─┬MODE─┬──CALL────────┬──EMPF──┬──SEND──┐"_cp;
}

std::string OnlineRow(const QsoRecord& r, uint32_t p) {
  char number[16];
  std::snprintf(number, sizeof number, "%3u", unsigned(p + 1));
  const std::string bar = " │ "_cp;
  return "│ "_cp + number + bar + r.Day.Str() + "." + r.Month.Str() + "." + r.Year.Str() + bar + r.Time.Str() +
         bar + r.Band.Str() + bar + r.Mode.Str() + bar + r.Call.Str() + "│ "_cp + r.RstRcvd.Str() +
         r.District.Str() + bar + r.RstSent.Str() + bar;
}

void PrintQsoOnline(const QsoRecord& r, uint32_t p) {
  kit::PrinterErrorDialog();
  if (kit::Ui.ErrorReported) return;
  try {
    if (p == 0) PrintOnlineLine(OnlineHeader());
    PrintOnlineLine(OnlineRow(r, p));
  } catch (const kit::RuntimeErrorExit&) {
    // The QSO is in the log already; only the paper row is lost. The
    // printer test tells the operator what is wrong with the printer.
    kit::PrinterErrorDialog();
  }
}

}  // namespace contest
