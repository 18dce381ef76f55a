// The program's helper threads for whole-log passes: started once, when a
// pass first asks for them, and kept parked on a condition variable
// between passes, so that a pass pays a wake-up (microseconds) instead of a
// thread start (70-100 us each here) and an idle program uses no CPU. They
// block every signal, so the signal handlers run on the program's own
// thread as before. Ended and joined when the program ends.
#pragma once
#include <functional>

namespace kit {

// Runs `job` on `helpers` of the parked threads (started as far as there
// are not yet that many), side by side with the caller, which goes on at
// once. One job at a time: the caller ends it with EndHelperJob before it
// starts another or returns from its pass.
void StartHelperJob(unsigned helpers, const std::function<void()>& job);
// Waits until every helper that has taken up the job has returned from it;
// a helper that has not yet woken by then does not take it up at all. The
// job must make its helpers return (a flag the job watches, say).
void EndHelperJob();

// The processors the machine has, asked once.
unsigned ProcessorCount();

}  // namespace kit
