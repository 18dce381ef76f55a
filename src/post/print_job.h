// A print job's output collected in memory and handed to the printer in
// large pieces, so that a long printout costs no more than its bytes.
#pragma once
#include <string>
#include <string_view>

namespace post {

struct PrintJob {
  std::string Pending;  // bytes not yet sent to the printer
};

// Adds one line and its CR LF; sends what has piled up once it is large.
void PrintLine(PrintJob& job, std::string_view line);
// Adds bytes without a line end.
void PrintBytes(PrintJob& job, std::string_view bytes);
// Sends the rest.
void FinishPrint(PrintJob& job);

}  // namespace post
