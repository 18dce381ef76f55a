// Hands a finished PDF to CUPS with the lp command, started as a child
// process with an argument list. The program waits for lp's answer for a
// bounded time only: lp merely queues the file, so a healthy spooler
// answers at once, and a hung one costs at most the time-out, never a QSO
// (print jobs end outside the QSO entry).
#pragma once
#include <string>

namespace kit::cups {

struct Outcome {
  bool ok = false;
  std::string jobId;    // CUPS's request id, when queued
  std::string message;  // lp's own words (UTF-8): its answer or its error
};

// The queue as the configuration names it: "default" for the system's
// default destination, otherwise the queue name.
Outcome Submit(const std::string& queue, const std::string& file, const std::string& title,
               int timeoutMs = 10000);

// The command started in place of "lp" (tests only; empty restores "lp").
void SetLpCommand(const std::string& command);

}  // namespace kit::cups
