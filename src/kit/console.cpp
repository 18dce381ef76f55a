// Text window, colours and keyboard on top of the cell buffer and the
// installed backend.
#include "kit/console.h"

#include <algorithm>
#include <ctime>
#include <array>

namespace kit {
namespace {

// Key bytes already taken from the backend but not yet read: the scan
// code of an extended key, or a key WaitForKey saw (at most two bytes).
struct PendingKeys {
  std::array<uint8_t, 4> bytes{};
  size_t first = 0, count = 0;
  bool empty() const { return count == 0; }
  uint8_t front() const { return bytes[first]; }
  void pop_front() {
    first = (first + 1) % bytes.size();
    --count;
  }
  void push_back(uint8_t k) {
    if (count == bytes.size()) return;  // never more than two are waiting
    bytes[(first + count) % bytes.size()] = k;
    ++count;
  }
  void clear() { first = count = 0; }
};

struct ConsoleState {
  CellBuffer cells;            // the video memory
  Window win;                  // current text window
  int curX = 1, curY = 1;      // cursor inside the window
  uint8_t attr = 0x07;         // current text attribute
  uint8_t startAttr = 0x07;    // attribute found at program start
  PendingKeys pending;         // second byte of an extended key
  bool dirty = true;           // buffer changed since the last present
  Backend backend{};           // installed backend
};

// Constant-initialised, so that it stands before any code runs and each
// use is a plain access: every character of every text goes through it.
constinit ConsoleState gConsole{};

inline ConsoleState& St() { return gConsole; }

int WinWidth();
int WinHeight();

void Present() {
  auto& s = St();
  if (!s.backend.present) return;
  // A cursor waiting below the last row (no scroll yet) shows on that row.
  s.backend.present(s.cells, s.win.left + s.curX - 1, s.win.top + std::min(s.curY, WinHeight()) - 1);
  s.dirty = false;
}

void ScrollUp() {
  auto& s = St();
  for (int r = s.win.top; r < s.win.bottom; ++r)
    for (int c = s.win.left; c <= s.win.right; ++c) CellAt(c, r) = CellAt(c, r + 1);
  for (int c = s.win.left; c <= s.win.right; ++c) CellAt(c, s.win.bottom) = Cell{' ', s.attr};
}

int WinWidth() { return St().win.right - St().win.left + 1; }
int WinHeight() { return St().win.bottom - St().win.top + 1; }

// A cursor that has moved below the last row scrolls the window only when
// more output follows, so text that ends in the last cell never scrolls.
void SettleCursor() {
  auto& s = St();
  if (s.curY > WinHeight()) {
    ScrollUp();
    s.curY = WinHeight();
  }
}

}  // namespace

CellBuffer& VideoMemory() { return St().cells; }

Cell& CellAt(int col, int row) {
  col = std::clamp(col, 1, kScreenCols);
  row = std::clamp(row, 1, kScreenRows);
  St().dirty = true;
  return St().cells[(row - 1) * kScreenCols + (col - 1)];
}

void SetWindow(int left, int top, int right, int bottom) {
  left = std::clamp(left, 1, kScreenCols);
  right = std::clamp(right, left, kScreenCols);
  top = std::clamp(top, 1, kScreenRows);
  bottom = std::clamp(bottom, top, kScreenRows);
  St().win = {left, top, right, bottom};
  St().curX = St().curY = 1;
}

Window CurrentWindow() { return St().win; }

// Row by row: the window always lies on the screen (SetWindow keeps it
// there), and a menu clears the whole screen before every draw.
void ClearWindow() {
  auto& s = St();
  const Cell blank{' ', s.attr};
  for (int r = s.win.top; r <= s.win.bottom; ++r) {
    Cell* row = &CellAt(s.win.left, r);
    std::fill(row, row + (s.win.right - s.win.left + 1), blank);
  }
  s.curX = s.curY = 1;
}

void GotoXY(int col, int row) {
  auto& s = St();
  if (col < 1 || row < 1 || col > WinWidth() || row > WinHeight()) return;
  s.curX = col;
  s.curY = row;
}

int WhereX() { return St().curX; }
int WhereY() { return std::min(St().curY, WinHeight()); }

void Write(std::string_view text) {
  auto& s = St();
  // Nothing here changes the window: its size is taken once per text,
  // not once per character.
  const int width = WinWidth(), height = WinHeight();
  auto settle = [&] {
    if (s.curY > height) {
      ScrollUp();
      s.curY = height;
    }
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    settle();
    const unsigned char ch = bytes[i];
    if (ch == 13) { s.curX = 1; ++i; continue; }
    if (ch == 10) {  // a line feed on the last row scrolls at once, as WriteLn does
      s.curY++;
      settle();
      ++i;
      continue;
    }
    // The characters up to the next control of the cursor or the window's
    // right edge go into the row in one stretch. The window lies on the
    // screen and the cursor in the window, so every cell is on the screen.
    size_t run = 1;
    const size_t room = size_t(width - s.curX + 1);
    while (run < room && i + run < size && bytes[i + run] != 13 && bytes[i + run] != 10) ++run;
    Cell* cell = &s.cells[size_t(s.win.top + s.curY - 2) * kScreenCols + size_t(s.win.left + s.curX - 2)];
    for (size_t k = 0; k < run; ++k) cell[k] = Cell{bytes[i + k], s.attr};
    s.dirty = true;
    i += run;
    s.curX += int(run);
    if (s.curX > width) {
      s.curX = 1;
      s.curY++;
    }
  }
}

void Write(long value) { Write(std::to_string(value)); }

void WriteLn() {
  auto& s = St();
  SettleCursor();
  s.curX = 1;
  s.curY++;
  SettleCursor();
}

void WriteAt(int col, int row, std::string_view text) {
  GotoXY(col, row);
  Write(text);
}

void SetTextColor(int fg) {
  auto& s = St();
  s.attr = uint8_t((s.attr & 0x70) | (fg & 0x0F) | ((fg & 0x80) ? 0x80 : 0));
}

void SetTextBackground(int bg) {
  auto& s = St();
  s.attr = uint8_t((s.attr & 0x8F) | ((bg & 0x07) << 4));
}

uint8_t TextAttr() { return St().attr; }
void SetTextAttr(uint8_t attr) { St().attr = attr; }
void ResetStartColors() { St().attr = St().startAttr; }

uint8_t ReadKey() {
  auto& s = St();
  if (!s.pending.empty()) {
    uint8_t k = s.pending.front();
    s.pending.pop_front();
    return k;
  }
  Present();
  int ev = s.backend.nextKey(-1);
  if (ev & kExtended) {
    s.pending.push_back(uint8_t(ev & 0xFF));
    return 0;
  }
  return uint8_t(ev);
}

bool KeyPressed() {
  auto& s = St();
  if (!s.pending.empty()) return true;
  if (s.dirty) Present();
  return s.backend.keyReady();
}

bool WaitForKey(int timeoutMs) {
  auto& s = St();
  if (!s.pending.empty()) return true;
  Present();
  int ev = s.backend.nextKey(timeoutMs);
  if (ev == kNoKey) return false;
  // Put the event back in front of the queue as the bytes ReadKey returns.
  if (ev & kExtended) {
    s.pending.push_back(0);
    s.pending.push_back(uint8_t(ev & 0xFF));
  } else {
    s.pending.push_back(uint8_t(ev));
  }
  return true;
}

void FlushKeys() {
  auto& s = St();
  s.pending.clear();
  while (s.backend.keyReady()) s.backend.nextKey(0);
}

uint8_t ReadAnswerKey() {
  Present();
  FlushKeys();
  return ReadKey();
}

namespace {
DateTime FromTm(const std::tm& tm) {
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}
}  // namespace

DateTime Now() {
  std::time_t t = std::time_t(St().backend.unixTime());
  std::tm tm{};
  localtime_r(&t, &tm);
  return FromTm(tm);
}

DateTime SystemUtc() {
  std::time_t t = std::time_t(St().backend.unixTime());
  std::tm tm{};
  gmtime_r(&t, &tm);
  return FromTm(tm);
}

std::tm ToTm(const DateTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  return tm;
}

int64_t CalendarSeconds(const DateTime& t) {
  std::tm tm = ToTm(t);
  return int64_t(timegm(&tm));  // UTC rules: no daylight-saving gaps
}

DateTime CalendarTime(int64_t seconds) {
  std::time_t t = std::time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void ShowScreen() { Present(); }

void Delay(int ms) {
  Present();
  St().backend.delay(ms);
}

void Sound(int hz) { St().backend.sound(hz); }
void NoSound() { St().backend.sound(0); }
bool ScrollLockHeld() { return St().backend.scrollLock && St().backend.scrollLock(); }

void InstallBackend(const Backend& backend) { St().backend = backend; }

void ResetConsole(uint8_t startAttr) {
  auto& s = St();
  s.startAttr = startAttr;
  s.attr = startAttr;
  s.win = Window{};
  s.curX = s.curY = 1;
  s.pending.clear();
  for (auto& c : s.cells) c = Cell{' ', startAttr};
  s.dirty = true;
}

}  // namespace kit
