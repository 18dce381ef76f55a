// The console of the PC, rebuilt: one 80 x 25 cell buffer that stands for
// the video memory, a text window with cursor and colours on top of it, the
// keyboard with PC scan codes, clock, delay and speaker.
//
// All coordinates here are (column, row), 1-based. Window operations work
// relative to the current window; cell access works on screen positions.
// Screens only draw into the buffer; a backend shows it whenever the
// program waits (for a key or a delay), so a whole screen reaches the
// terminal in one update.
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace kit {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

// One screen cell as the PC stores it: character code, then attribute
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};
using CellBuffer = std::array<Cell, kScreenCols * kScreenRows>;

// The cells of the screen, our video memory. Index (row-1)*80 + (col-1).
CellBuffer& VideoMemory();
Cell& CellAt(int col, int row);

struct Window {
  int left = 1, top = 1, right = kScreenCols, bottom = kScreenRows;
};

// Text window services.
void SetWindow(int left, int top, int right, int bottom);  // cursor to (1,1)
Window CurrentWindow();
void ClearWindow();                 // blanks in the current colours, cursor (1,1)
void GotoXY(int col, int row);      // inside the window
int WhereX();
int WhereY();
void Write(std::string_view cp437); // at the cursor, wraps at the right edge
void Write(long value);             // decimal, no width
void WriteLn();                     // line break; scrolls on the last row
void WriteAt(int col, int row, std::string_view cp437);  // GotoXY + Write
// Shows the buffer now: a note that stays up while the program works
// without waiting for a key.
void ShowScreen();

// Colours: foreground 0-15 (+128 blinks), background 0-7.
void SetTextColor(int fg);
void SetTextBackground(int bg);
uint8_t TextAttr();
void SetTextAttr(uint8_t attr);
void ResetStartColors();            // the attribute found at program start

// Keyboard. A key without a character comes as 0, then its scan code.
uint8_t ReadKey();                  // waits without using the CPU
bool KeyPressed();                  // does not wait
bool WaitForKey(int timeoutMs);     // true when a key is ready within the time
void FlushKeys();                   // drops keys already typed
// The key that answers a window just drawn: the window reaches the screen
// first and what was typed before is dropped, since it was meant for what
// came before and must not answer a question the operator has not seen.
uint8_t ReadAnswerKey();

// Clock, delay, speaker.
struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
DateTime Now();                     // the PC clock: local time of the system's time zone
DateTime SystemUtc();               // the same moment in UTC
// Calendar arithmetic on DateTime values, which carry no time zone: the
// seconds since 1970-01-01 00:00:00 of the same calendar, and back.
int64_t CalendarSeconds(const DateTime& t);
DateTime CalendarTime(int64_t seconds);
// The value as the C library's broken-down time, summer or winter time left
// to the zone's rules (for mktime).
std::tm ToTm(const DateTime& t);
void Delay(int ms);
void Sound(int hz);
void NoSound();

// Scroll Lock held down (the printer test refuses to print then).
bool ScrollLockHeld();

// Internal key events: a character (0..255) or kExtended | scan code.
constexpr int kExtended = 0x100;
constexpr int kNoKey = -1;

// What a backend supplies. Chosen once at start (terminal or headless);
// plain function pointers, so the kit needs no knowledge of either.
struct Backend {
  // Shows the buffer and puts the cursor at the screen position.
  void (*present)(const CellBuffer& cells, int cursorCol, int cursorRow);
  // Waits up to timeoutMs (-1: forever) for a key event; kNoKey on timeout.
  int (*nextKey)(int timeoutMs);
  // True when a key event is ready now.
  bool (*keyReady)();
  // The moment now as seconds since 1970-01-01 00:00:00 UTC; the kit turns
  // it into local time (TZ, /etc/localtime) or UTC.
  int64_t (*unixTime)();
  void (*delay)(int ms);
  void (*sound)(int hz);              // 0 switches the speaker off
  bool (*scrollLock)();
};

void InstallBackend(const Backend& backend);

// Resets the console to its start state (full window, start colours,
// blank screen, no pending keys). Used at start-up and by tests.
void ResetConsole(uint8_t startAttr = 0x07);

}  // namespace kit
