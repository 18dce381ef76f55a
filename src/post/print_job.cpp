// Printer output of the post-processing printouts, in large pieces. A
// printer that fails on the way ends the program with the run-time error
// of the printer port, as it would line by line. Before a printout the
// printer is asked whether it is ready.
#include "post/print_job.h"

#include <algorithm>

#include "data/qso_record.h"
#include "data/settings.h"
#include "kit/error_dialogs.h"
#include "kit/printer.h"
#include "kit/shared.h"

namespace post {
namespace {
constexpr size_t kChunk = 256 * 1024;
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

char* LineRoom(PrintJob& job, size_t room) {
  // The pending bytes' string is only ever grown here and written over:
  // its room stays from line to line and chunk to chunk.
  const size_t at = job.Pending.size();
  if (job.Pending.capacity() < at + room + 2) job.Pending.reserve(std::max(kChunk + 4096, at + room + 2));
  job.Pending.resize(at + room + 2);
  job.LineStart = at;
  return job.Pending.data() + at;
}

void EndLine(PrintJob& job, const char* end) {
  size_t used = size_t(end - (job.Pending.data() + job.LineStart));
  job.Pending[job.LineStart + used] = '\r';
  job.Pending[job.LineStart + used + 1] = '\n';
  job.Pending.resize(job.LineStart + used + 2);
  if (job.Pending.size() >= kChunk) FinishPrint(job);
}

void FinishPrint(PrintJob& job) {
  if (job.Sink) job.Sink(job.Pending);
  else if (!job.Pending.empty()) kit::PrinterWrite(job.Pending, kPlace);
  job.Sent += job.Pending.size();
  if (job.KeepForPdf) job.Printed += job.Pending;
  job.Pending.clear();
}

void FinishPrint(PrintJob& job, kit::printout::Kind kind) {
  FinishPrint(job);
  kit::printout::FinishJob(kind, job.Printed, data::Log.LogFileName, data::Settings.OwnCall, job.ExtraPages);
}

}  // namespace post

namespace post {

void FinishPrint(PrintJob& job, kit::printout::Kind kind, const std::function<void(PrintJob&)>& remake) {
  FinishPrint(job);
  const kit::pdf::StreamSource source = [&remake](const std::function<void(std::string_view)>& take) {
    PrintJob again;
    again.KeepForPdf = false;
    again.Sink = take;
    remake(again);
    FinishPrint(again);
  };
  kit::printout::FinishJobFrom(kind, source, job.Sent, data::Log.LogFileName, data::Settings.OwnCall, job.ExtraPages);
}

}  // namespace post
