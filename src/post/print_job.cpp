// Printer output of the post-processing printouts, in large pieces. A
// printer that fails on the way ends the program with the run-time error
// of the printer port, as it would line by line.
#include "post/print_job.h"

#include "kit/printer.h"

namespace post {
namespace {
constexpr size_t kChunk = 64 * 1024;
constexpr const char* kPlace = "Drucker LPT1";
}  // namespace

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
  job.Pending.clear();
}

}  // namespace post
