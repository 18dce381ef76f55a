// Printer output of the post-processing printouts, in large pieces. A
// printer that fails on the way ends the program with the run-time error
// of the printer port, as it would line by line. Before a printout the
// printer is asked whether it is ready.
#include "post/print_job.h"

#include <algorithm>
#include <cstring>

#include "data/qso_record.h"
#include "data/settings.h"
#include "kit/error_dialogs.h"
#include "kit/printer.h"
#include "kit/shared.h"

namespace post {
namespace {
// A write of a megabyte into a fresh file costs about half of what four
// writes of 256 KiB cost (measured on ext4: the page cache takes larger
// pieces at a time), and a megabyte is still small beside the log.
constexpr size_t kChunk = 1024 * 1024;
constexpr const char* kPlace = "Drucker LPT1";
// A one-page printout needs a few KiB. A buffer of a whole chunk goes back
// to the kernel when the job frees it (the allocator trims its heap or
// unmaps the block), so the next job faults its pages in anew; a small
// first buffer stays in the heap. A long job doubles up to the chunk once.
constexpr size_t kFirstCapacity = 64 * 1024;
}  // namespace

bool PrinterReady() {
  kit::PrinterErrorDialog();
  if (!kit::Ui.ErrorReported) return true;
  kit::Ui.ErrorReported = false;
  kit::Ui.LastKey = ' ';
  return false;
}

char* PendingBytes::Room(size_t more) {
  if (Size + more > Capacity) {
    const size_t capacity =
        std::max(Capacity == 0 ? kFirstCapacity : std::min(2 * Capacity, kChunk + 4096), 2 * (Size + more));
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (Size > 0) std::memcpy(bigger.get(), Data.get(), Size);
    Data = std::move(bigger);
    Capacity = capacity;
  }
  return Data.get() + Size;
}

void PrintBytes(PrintJob& job, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(job.Pending.Room(bytes.size()), bytes.data(), bytes.size());
  job.Pending.Size += bytes.size();
  if (job.Pending.Size >= kChunk) FinishPrint(job);
}

void PrintLine(PrintJob& job, std::string_view line) {
  char* at = LineRoom(job, line.size());
  if (!line.empty()) std::memcpy(at, line.data(), line.size());
  EndLine(job, at + line.size());
}

char* LineRoom(PrintJob& job, size_t room) { return job.Pending.Room(room + 2); }

void EndLine(PrintJob& job, const char* end) {
  char* at = const_cast<char*>(end);
  at[0] = '\r';
  at[1] = '\n';
  job.Pending.Size = size_t(at + 2 - job.Pending.Data.get());
  if (job.Pending.Size >= kChunk) FinishPrint(job);
}

void FinishPrint(PrintJob& job) {
  const std::string_view pending = job.Pending.View();
  if (job.Sink) job.Sink(pending);
  else if (!pending.empty()) kit::PrinterWrite(pending, kPlace);
  job.Sent += pending.size();
  if (job.KeepForPdf) job.Printed += pending;
  job.Pending.Size = 0;
}

void FinishPrint(PrintJob& job, kit::printout::Kind kind) {
  FinishPrint(job);
  kit::printout::FinishJob(kind, job.Printed, data::Log.LogFileName, data::Settings.OwnCall, job.ExtraPages);
}

}  // namespace post

namespace post {

void FinishPrint(PrintJob& job, kit::printout::Kind kind, const std::function<void(PrintJob&)>& remake) {
  FinishPrint(job);
  // The printer's buffer is not needed while the PDF makes its own.
  job.Pending = PendingBytes{};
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
