// The screen kit shared by every screen: five colour pairs, frames around
// the current window, the one pop-up save area, the file test and the beep.
#pragma once
#include <string>

#include "kit/console.h"

namespace kit {

// Colour pairs (foreground, background), selected by index 0..4.
struct ColorPair {
  int fg;
  int bg;
};

struct ScreenKitState {
  ColorPair Pairs[5];          // active table, filled once at initialisation
  bool AreaSaved = false;      // SaveBuffer holds a saved area
  Window SavedWindow;          // window current at the last SaveScreen
  bool HaveBuffer = false;     // SaveBuffer allocated
  CellBuffer SaveBuffer;       // the cells saved, at their own offsets
};
extern ScreenKitState ScreenKit;

void InitScreenKit(bool monochrome = false);
void SetColors(int index, bool blink = false);
void DrawFrame(int style);
void SaveScreen();
void RestoreScreen(bool release);
bool FileExists(const std::string& name);
void Beep(int hz, int ms);

// Frame characters of style 1 and 2: top-left, top-right, bottom-right,
// bottom-left, horizontal, vertical.
extern const unsigned char kFrameChars[2][6];

}  // namespace kit
