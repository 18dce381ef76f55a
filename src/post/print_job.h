// A print job's output collected in memory and handed to the printer in
// large pieces, so that a long printout costs no more than its bytes; and
// the question to the printer that comes before every printout.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/config.h"
#include "kit/pdf_render.h"
#include "kit/printout.h"

namespace post {

// Bytes gathered before they go out: a buffer that only grows, written
// over from its start after each send, never zeroed.
struct PendingBytes {
  std::unique_ptr<char[]> Data;
  size_t Size = 0;      // bytes gathered
  size_t Capacity = 0;  // room in Data
  // Room for `more` bytes after Size.
  char* Room(size_t more);
  std::string_view View() const { return {Data.get(), Size}; }
};

struct PrintJob {
  PendingBytes Pending;  // bytes not yet sent to the printer
  std::string Printed;  // bytes sent so far: what the job's PDF shows (kept only when PDFs are made)
  // Without PDFs a printout of a million rows need not be held in memory.
  bool KeepForPdf = kit::config::Get("pdf") != "off";
  std::vector<kit::pdf::ExtraPage> ExtraPages;  // drawn after the text pages of the PDF
  // Takes the bytes instead of the printer: a printout made once more for
  // its PDF goes there.
  std::function<void(std::string_view)> Sink;
  size_t Sent = 0;  // bytes handed on so far
};

// Asks the printer before a printout starts: false, with a blank in
// Ui.LastKey, when it was not ready and the printer error dialog has told
// the operator so.
bool PrinterReady();

// Adds one line and its CR LF; sends what has piled up once it is large.
void PrintLine(PrintJob& job, std::string_view line);
// A line written in place: LineRoom gives room for `room` bytes at the end
// of what is pending, EndLine takes the line up to `end` and adds its
// CR LF. Saves building a line apart and copying it.
char* LineRoom(PrintJob& job, size_t room);
void EndLine(PrintJob& job, const char* end);
// Adds bytes without a line end.
void PrintBytes(PrintJob& job, std::string_view bytes);
// Sends the rest.
void FinishPrint(PrintJob& job);
// Sends the rest and renders the job's PDF of this kind (and prints it
// through CUPS when a queue is configured).
void FinishPrint(PrintJob& job, kit::printout::Kind kind);
// The same for a job that kept nothing for its PDF: `remake` makes the
// printout once more into the job it is given (whose bytes go to the PDF),
// as often as the PDF needs it.
void FinishPrint(PrintJob& job, kit::printout::Kind kind, const std::function<void(PrintJob&)>& remake);

}  // namespace post
