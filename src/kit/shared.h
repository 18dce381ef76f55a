// Values that every screen of the program hands to the next through the kit.
#pragma once
#include <cstdint>
#include <string>

namespace kit {

struct UiValues {
  std::string Scratch;         // result of EditField; context text of DiskErrorDialog (max 255)
  uint8_t LastKey = ' ';       // last key read: character code, or scan code after a 0
  bool ErrorReported = false;  // set by the error dialogs when they reported an error
};
extern UiValues Ui;

// Key codes of LastKey (scan codes arrive after a 0).
namespace key {
constexpr uint8_t kBackspace = 8, kTab = 9, kCtrlEnter = 10, kEnter = 13, kEsc = 27, kSpace = 32;
constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65,
                  kF8 = 66, kF9 = 67, kF10 = 68;
constexpr uint8_t kAltW = 17, kAltZ = 44, kAltX = 45;
constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                  kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
}  // namespace key

// Reads a key into LastKey: an extended key leaves its scan code there and
// returns true.
bool ReadKeyToLastKey();
// The same for a window that asks or tells: only a key typed once it is on
// the screen answers it (see ReadAnswerKey).
bool ReadAnswerToLastKey();

// A key as one value, for a screen that decides on it itself.
struct KeyPress {
  uint8_t Code = 0;       // character code, or the scan code of an extended key
  bool Extended = false;  // a 0 came first
};
KeyPress ReadKeyPress();

}  // namespace kit
