// The headless backend: the console without a terminal, for tests. Keys come
// from a script, the clock is virtual and moves only with delays and waits,
// the speaker is recorded, and the screen can be read back as text and
// attributes by position.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/console.h"
#include "kit/keys.h"

namespace kit::headless {

// Installs the headless backend and resets its script, clock and records.
void Install();

// Script: the keys the operator types, one after the other. Each is handed
// out when the program asks for a key; when the script is exhausted the
// program is stopped with ScriptExhausted.
void TypeText(std::string_view cp437);      // ordinary characters
void TypeUtf8(std::string_view utf8);       // the same, from a UTF-8 literal
void TypeKey(int code);                     // one character code
void TypeScan(int scan);                    // 0 + scan code (kit/keys.h)
void TypeAhead(int code);                   // a key already waiting in the buffer
void Then(std::function<void()> action);    // runs when the program reaches it
void AdvanceClockAt(int seconds);           // script step: the clock moves on
// Script step: the operator types nothing for this long. A wait with a
// time-out returns without a key (the clock moves by the time-out) until the
// idle time is used up; a wait without time-out lets all of it pass.
void Idle(int seconds);

// Thrown when the program waits for a key that the script does not hold.
struct ScriptExhausted {};

int KeysLeft();

// Runs at every Delay with its length, before the clock moves: a test can
// look at a message that the program shows only for that while.
void OnDelay(std::function<void(int ms)> hook);

// Virtual clock. SetClock takes the local time of the time zone in effect
// (TZ; tests set it with setenv and tzset), SetUtcClock the moment in UTC;
// Clock reads the local time back.
void SetClock(const DateTime& t);
void SetUtcClock(const DateTime& t);
DateTime Clock();

// What the speaker did: frequency and duration of each tone.
struct Tone { int hz; int ms; };
const std::vector<Tone>& Tones();

void SetScrollLock(bool held);

// Snapshots of the cell buffer.
std::string RowText(int row);                   // 80 characters, code page 437
std::string RowUtf8(int row);                   // the same as UTF-8
std::string TextAt(int col, int row, int len);  // code page 437
std::string Utf8At(int col, int row, int len);
uint8_t AttrAt(int col, int row);
int Fg(int col, int row);                       // attr & 15
int Bg(int col, int row);                       // (attr >> 4) & 7
bool Blinks(int col, int row);
std::string ScreenUtf8();                       // 25 lines joined by '\n'

// How often the backend was asked to wait for a key (a busy-poll check).
long WaitCalls();

}  // namespace kit::headless
