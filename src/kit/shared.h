// Values that every screen of the program hands to the next through the kit.
#pragma once
#include <cstdint>
#include <string>

#include "kit/keys.h"  // the codes LastKey holds

namespace kit {

struct UiValues {
  uint8_t LastKey = ' ';       // last key read: character code, or scan code after a 0 (kit/keys.h)
  bool ErrorReported = false;  // set by the error dialogs when they reported an error
};
extern UiValues Ui;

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
