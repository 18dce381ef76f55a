// Scripted keys, virtual clock, recorded speaker and snapshots.
#include "kit/headless.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>

#include "kit/cp437.h"
#include "kit/wait_sources.h"

namespace kit::headless {
namespace {

struct Step {
  int key = kNoKey;              // key event, or kNoKey for an action or idle time
  long idleMs = 0;               // operator idle time still to pass
  bool typedAhead = false;       // already in the keyboard buffer
  std::function<void()> action;  // run when the program reaches the step
};

struct HeadlessState {
  std::deque<Step> script;
  int64_t clock = 0;             // virtual moment, seconds since 1970 UTC
  long subMs = 0;                // milliseconds below the second
  std::vector<Tone> tones;
  int soundHz = 0;               // speaker on at this frequency
  long soundStartMs = 0;
  long elapsedMs = 0;            // total virtual time passed
  bool scrollLock = false;
  long waits = 0;
  std::function<void(int)> onDelay;  // test hook run at every Delay
};

HeadlessState& H() {
  static HeadlessState h;
  return h;
}

void Advance(long ms) {
  auto& h = H();
  h.elapsedMs += ms;
  h.subMs += ms;
  h.clock += h.subMs / 1000;
  h.subMs %= 1000;
}

// Runs actions at the front of the script; they may look at the screen.
void RunActions() {
  auto& h = H();
  while (!h.script.empty() && h.script.front().key == kNoKey && h.script.front().idleMs == 0) {
    auto action = std::move(h.script.front().action);
    h.script.pop_front();
    if (action) action();
  }
}

void Present(const CellBuffer&, int, int) {}

int64_t VirtualMs() { return H().elapsedMs; }

// The wait sources (a real rigctld in a test) are served with a real
// poll(): for `budgetMs` of the operator's idle time, which then passes on
// the virtual clock as it passes in reality, or not at all (0) to take
// what has arrived. Returns the time used; stops early when a source
// reports a change.
long ServeSources(long budgetMs, bool& changed) {
  using SteadyClock = std::chrono::steady_clock;
  const auto start = SteadyClock::now();
  long used = 0;
  // Kept from wait to wait, as the terminal backend keeps its own: their
  // room is reused and a wait allocates nothing.
  static PreparedWait wait;
  static std::vector<pollfd> fds;
  do {
    int timeout = PrepareWait(wait, int(budgetMs - used));
    fds = wait.fds;
    int n = poll(fds.data(), nfds_t(fds.size()), timeout);
    long now = long(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count());
    if (n == 0) now = std::max(now, used + timeout);  // the virtual clock reaches the due time
    now = std::min(now, budgetMs);
    Advance(now - used);
    used = now;
    changed |= ServeWait(wait, n > 0 ? fds.data() : nullptr);
  } while (!changed && used < budgetMs);
  return used;
}

int NextKey(int timeoutMs) {
  auto& h = H();
  ++h.waits;
  RunActions();
  if (HaveWaitSources()) {
    bool changed = false;
    ServeSources(0, changed);
    if (changed && timeoutMs >= 0) return kNoKey;
  }
  while (!h.script.empty() && h.script.front().idleMs > 0) {
    auto& idle = h.script.front();
    if (HaveWaitSources()) {
      bool changed = false;
      long budget = timeoutMs >= 0 ? std::min<long>(timeoutMs, idle.idleMs) : idle.idleMs;
      idle.idleMs -= ServeSources(budget, changed);
      if (idle.idleMs <= 0) {
        h.script.pop_front();
        RunActions();
      }
      if (timeoutMs >= 0) return kNoKey;
      continue;
    }
    if (timeoutMs >= 0 && timeoutMs < idle.idleMs) {
      idle.idleMs -= timeoutMs;
      Advance(timeoutMs);
      return kNoKey;
    }
    Advance(idle.idleMs);
    h.script.pop_front();
    RunActions();
    if (timeoutMs >= 0) return kNoKey;
  }
  if (h.script.empty()) throw ScriptExhausted{};
  int key = h.script.front().key;
  h.script.pop_front();
  return key;
}

bool KeyReady() {
  auto& h = H();
  return !h.script.empty() && h.script.front().typedAhead;
}

int64_t UnixTimeFn() { return H().clock; }

void DelayFn(int ms) {
  if (H().onDelay) H().onDelay(ms);
  Advance(ms);
}

void SoundFn(int hz) {
  auto& h = H();
  if (h.soundHz != 0) h.tones.push_back({h.soundHz, int(h.elapsedMs - h.soundStartMs)});
  h.soundHz = hz;
  h.soundStartMs = h.elapsedMs;
}

bool ScrollLockFn() { return H().scrollLock; }

void Push(int key, bool ahead = false) { H().script.push_back(Step{key, 0, ahead, {}}); }

}  // namespace

void Install() {
  H() = HeadlessState{};
  SetClock(DateTime{2026, 3, 14, 12, 0, 0});
  InstallBackend(Backend{Present, NextKey, KeyReady, UnixTimeFn, DelayFn, SoundFn, ScrollLockFn});
  SetSteadyClock(VirtualMs);
}

void TypeText(std::string_view s) {
  for (unsigned char c : s) Push(c);
}
void TypeUtf8(std::string_view s) { TypeText(Utf8ToCp437(s)); }
void TypeKey(int code) { Push(code & 0xFF); }
void TypeScan(int scan) { Push(kExtended | (scan & 0xFF)); }
void TypeAhead(int code) { Push(code & 0xFF, true); }
void Then(std::function<void()> action) { H().script.push_back(Step{kNoKey, 0, false, std::move(action)}); }
void Idle(int seconds) {
  if (seconds > 0) H().script.push_back(Step{kNoKey, long(seconds) * 1000, false, {}});
}
void AdvanceClockAt(int seconds) {
  Then([seconds] { Advance(long(seconds) * 1000); });
}

void OnDelay(std::function<void(int ms)> hook) { H().onDelay = std::move(hook); }

int KeysLeft() {
  int n = 0;
  for (auto& s : H().script) n += s.key != kNoKey;
  return n;
}

void SetClock(const DateTime& t) {
  std::tm tm = ToTm(t);  // the zone's rules decide summer or winter time
  H().clock = int64_t(std::mktime(&tm));
  H().subMs = 0;
}

void SetUtcClock(const DateTime& t) {
  H().clock = CalendarSeconds(t);
  H().subMs = 0;
}

DateTime Clock() {
  std::time_t t = std::time_t(H().clock);
  std::tm tm{};
  localtime_r(&t, &tm);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

const std::vector<Tone>& Tones() { return H().tones; }
void SetScrollLock(bool held) { H().scrollLock = held; }

std::string TextAt(int col, int row, int len) {
  std::string s;
  for (int i = 0; i < len && col + i <= kScreenCols; ++i)
    s += char(VideoMemory()[(row - 1) * kScreenCols + col + i - 1].ch);
  return s;
}
std::string RowText(int row) { return TextAt(1, row, kScreenCols); }
std::string Utf8At(int col, int row, int len) { return Cp437ToUtf8(TextAt(col, row, len)); }
std::string RowUtf8(int row) { return Cp437ToUtf8(RowText(row)); }
uint8_t AttrAt(int col, int row) { return VideoMemory()[(row - 1) * kScreenCols + col - 1].attr; }
int Fg(int col, int row) { return AttrAt(col, row) & 0x0F; }
int Bg(int col, int row) { return (AttrAt(col, row) >> 4) & 0x07; }
bool Blinks(int col, int row) { return AttrAt(col, row) & 0x80; }

std::string ScreenUtf8() {
  std::string s;
  for (int r = 1; r <= kScreenRows; ++r) {
    s += RowUtf8(r);
    if (r < kScreenRows) s += '\n';
  }
  return s;
}

long WaitCalls() { return H().waits; }

}  // namespace kit::headless
