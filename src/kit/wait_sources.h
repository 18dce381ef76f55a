// What the program's one wait loop watches besides the keyboard: a socket
// or pipe of a helper (the rig client) and the time at which it wants to be
// called. Both backends wait for keys and for these sources in the same
// poll(), so no helper needs a thread and none can hold up a key.
#pragma once
#include <poll.h>

#include <cstdint>
#include <vector>

namespace kit {

class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // What to watch from now on: a descriptor (-1: none) with its poll events,
  // and the steady time in milliseconds at which to be called (-1: none).
  virtual void Want(int& fd, short& events, int64_t& dueMs) = 0;
  // Called after a wait when the descriptor reported something (revents)
  // or the time has come (revents 0). True when something the screen shows
  // of this source has changed, so that a waiting field may redraw it.
  virtual bool Serve(short revents, int64_t nowMs) = 0;
};

void AddWaitSource(WaitSource* source);
void RemoveWaitSource(WaitSource* source);
bool HaveWaitSources();

// Milliseconds of a steady clock: the real one, or the headless backend's
// virtual one. The sources measure their deadlines with it.
int64_t SteadyMs();
void SetSteadyClock(int64_t (*clock)());  // nullptr: the real one

// For the backends: the descriptors to add to their poll() and the time-out
// shortened to the nearest due time, then the serving of what poll found.
struct PreparedWait {
  std::vector<pollfd> fds;            // one per source with a descriptor
  std::vector<WaitSource*> owners;    // the source of each entry of fds
  std::vector<WaitSource*> sources;   // every source asked
  std::vector<int64_t> due;           // its due time, -1 none
};
// Fills `wait` and returns the time-out to use: timeoutMs (-1: none)
// shortened to the earliest due time.
int PrepareWait(PreparedWait& wait, int timeoutMs);
// Serves the sources whose descriptor reported or whose time has come;
// `polled` holds the revents poll() left in a copy of wait.fds. True when
// a source reported a change.
bool ServeWait(const PreparedWait& wait, const pollfd* polled);

}  // namespace kit
