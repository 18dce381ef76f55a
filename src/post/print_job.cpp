// Printer output of the post-processing printouts, in large pieces. A
// printer that fails on the way ends the program with the run-time error
// of the printer port, as it would line by line. Before a printout the
// printer is asked whether it is ready.
#include "post/print_job.h"

#include "data/qso_record.h"
#include "data/settings.h"
#include "kit/error_dialogs.h"
#include "kit/printer.h"
#include "kit/shared.h"

namespace post {
namespace {
constexpr size_t kChunk = 64 * 1024;
constexpr const char* kPlace = "Drucker LPT1";
}  // namespace

bool PrinterReady() {
  kit::PrinterErrorDialog();
  if (!kit::Ui.ErrorReported) return true;
  kit::Ui.ErrorReported = false;
  kit::Ui.LastKey = ' ';
  return false;
}

void PrintBytes(PrintJob& job, std::string_view bytes) {
  job.Pending += bytes;
  if (job.Pending.size() >= kChunk) FinishPrint(job);
}

void PrintLine(PrintJob& job, std::string_view line) {
  job.Pending += line;
  PrintBytes(job, "\r\n");
}

void FinishPrint(PrintJob& job) {
  if (!job.Pending.empty()) kit::PrinterWrite(job.Pending, kPlace);
  if (job.KeepForPdf) job.Printed += job.Pending;
  job.Pending.clear();
}

void FinishPrint(PrintJob& job, kit::printout::Kind kind) {
  FinishPrint(job);
  kit::printout::FinishJob(kind, job.Printed, data::Log.LogFileName, data::Settings.OwnCall, job.ExtraPages);
}

}  // namespace post
