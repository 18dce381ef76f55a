// The list of wait sources and the two steps the backends run around their
// poll(): collect descriptors and due times, then serve what came.
#include "kit/wait_sources.h"

#include <algorithm>
#include <chrono>

namespace kit {
namespace {

// Built on the first call, so a source that registers during another file's static initialisation
// still finds a list.
std::vector<WaitSource*>& Sources() {
  static std::vector<WaitSource*> s;
  return s;
}

int64_t (*gClock)() = nullptr;

int64_t RealSteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Keeps the bare pointer without owning it, so a source must be removed before it is destroyed.
// Adding it twice has no effect.
void AddWaitSource(WaitSource* source) {
  auto& s = Sources();
  if (std::find(s.begin(), s.end(), source) == s.end()) s.push_back(source);
}

void RemoveWaitSource(WaitSource* source) {
  auto& s = Sources();
  s.erase(std::remove(s.begin(), s.end(), source), s.end());
}

bool HaveWaitSources() { return !Sources().empty(); }

int64_t SteadyMs() { return gClock ? gClock() : RealSteadyMs(); }
void SetSteadyClock(int64_t (*clock)()) { gClock = clock; }

int PrepareWait(PreparedWait& wait, int timeoutMs) {
  wait.fds.clear();
  wait.owners.clear();
  wait.sources = Sources();  // a source may remove itself while served
  wait.due.clear();
  const int64_t now = SteadyMs();
  int64_t timeout = timeoutMs;
  for (WaitSource* src : wait.sources) {
    int fd = -1;
    short events = 0;
    int64_t due = -1;
    src->Want(fd, events, due);
    wait.due.push_back(due);
    if (fd >= 0) {
      // Pushed in step with owners: entry k of both belongs to the same source, which ServeWait
      // relies on.
      wait.fds.push_back(pollfd{fd, events, 0});
      wait.owners.push_back(src);
    }
    if (due >= 0) {
      // An overdue source gives 0, so poll() returns at once. With timeoutMs -1 and sources due in
      // 40 and 15 ms, the result goes -1, 40, 15.
      int64_t left = std::max<int64_t>(0, due - now);
      if (timeout < 0 || left < timeout) timeout = left;
    }
  }
  return int(timeout);
}

bool ServeWait(const PreparedWait& wait, const pollfd* polled) {
  bool changed = false;
  const int64_t now = SteadyMs();
  for (size_t i = 0; i < wait.sources.size(); ++i) {
    WaitSource* src = wait.sources[i];
    // An earlier Serve in this round may have removed this source; its pointer is only compared
    // here, not followed.
    if (std::find(Sources().begin(), Sources().end(), src) == Sources().end()) continue;
    short revents = 0;
    for (size_t k = 0; k < wait.owners.size(); ++k)
      if (wait.owners[k] == src && polled) revents = polled[k].revents;
    // Without polled results revents stays 0, and the due time alone decides.
    const bool due = wait.due[i] >= 0 && now >= wait.due[i];
    if (revents != 0 || due) changed |= src->Serve(revents, now);
  }
  return changed;
}

}  // namespace kit
