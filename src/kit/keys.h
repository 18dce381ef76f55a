// The key codes of the program: what the console hands out as a key event
// and what Ui.LastKey holds. A character code stands alone; an extended key
// (function, cursor and Alt keys) arrives as 0 followed by its PC scan code,
// and as kExtended | scan code inside the console. The terminal backend,
// the headless script and the tests all name keys from this one table.
#pragma once
#include <cstdint>

namespace kit::key {

// Character codes.
constexpr uint8_t kBackspace = 8, kTab = 9, kCtrlEnter = 10, kEnter = 13, kEsc = 27, kSpace = 32;

// Scan codes of the extended keys.
constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65,
                  kF8 = 66, kF9 = 67, kF10 = 68;
constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                  kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
// Ctrl-@ (Ctrl-Space, Ctrl-2): on the PC a 0 followed by this scan code.
constexpr uint8_t kCtrlAt = 3;

// Scan codes of the letter keys, by the letter on a US keyboard; with Alt
// held a letter key gives 0 and its scan code.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The scan code of Alt with a letter (either case), or 0 for any other byte.
constexpr uint8_t AltScan(int ch) {
  if (ch >= 'a' && ch <= 'z') return kLetterScan[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return kLetterScan[ch - 'A'];
  return 0;
}

constexpr uint8_t kAltW = AltScan('W'), kAltZ = AltScan('Z'), kAltX = AltScan('X');

}  // namespace kit::key
