// Colour pairs, frames, the pop-up save area, the file test and the beep.
#include "kit/screen.h"

#include <algorithm>

#include "kit/files.h"
#include "kit/shared.h"

namespace kit {

// Puts pop-up windows on the character screen, takes them off again and reads keys for the
// screens. InitScreenKit has to run first, because SetColors picks from the pair table it fills.
// For a pop-up, SaveScreen must run with its window already current and before DrawFrame
// overwrites the cells around it. Key codes go into the shared Ui, except from ReadKeyPress, which
// returns its key and leaves LastKey alone.
UiValues Ui;
ScreenKitState ScreenKit;

const unsigned char kFrameChars[2][6] = {
    {218, 191, 217, 192, 196, 179},
    {201, 187, 188, 200, 205, 186},
};

namespace {
constexpr ColorPair kColorTable[5] = {{7, 1}, {10, 1}, {14, 1}, {0, 7}, {15, 4}};
constexpr ColorPair kMonoTable[5] = {{10, 1}, {2, 1}, {10, 1}, {0, 7}, {9, 0}};

struct Area {
  int l, t, r, b;
};
// Grows the saved window by one cell per side to take in its frame, cut at the screen edges:
// columns 10 to 20 give 9 to 21, while 1 to 80 stays as it is.
Area SavedArea() {
  const Window& w = ScreenKit.SavedWindow;
  return {std::max(w.left - 1, 1), std::max(w.top - 1, 1), std::min(w.right + 1, kScreenCols),
          std::min(w.bottom + 1, kScreenRows)};
}
}  // namespace

// The scan code of an extended key follows its 0 at once.
static bool StoreKey(uint8_t k) {
  if (k == 0) {
    Ui.LastKey = ReadKey();
    return true;
  }
  Ui.LastKey = k;
  return false;
}

bool ReadKeyToLastKey() { return StoreKey(ReadKey()); }

KeyPress ReadKeyPress() {
  const uint8_t k = ReadKey();
  if (k == 0) return {ReadKey(), true};
  return {k, false};
}
bool ReadAnswerToLastKey() { return StoreKey(ReadAnswerKey()); }

void InitScreenKit(bool monochrome) {
  ScreenKit.AreaSaved = false;
  ScreenKit.HaveBuffer = false;
  std::copy(std::begin(monochrome ? kMonoTable : kColorTable),
            std::end(monochrome ? kMonoTable : kColorTable), ScreenKit.Pairs);
  SetColors(1, false);
}

void SetColors(int index, bool blink) {
  index = std::clamp(index, 0, 4);
  // Adding 128 sets the blink bit of the attribute, so foreground 15 becomes 143.
  SetTextColor(ScreenKit.Pairs[index].fg + (blink ? 128 : 0));
  SetTextBackground(ScreenKit.Pairs[index].bg);
}

void DrawFrame(int style) {
  style = std::clamp(style, 1, 2);
  const unsigned char* ch = kFrameChars[style - 1];
  Window w = CurrentWindow();
  uint8_t attr = TextAttr();
  auto put = [attr](int c, int r, unsigned char x) {
    // The frame lies outside the window, so parts beyond the screen edge are skipped.
    if (c >= 1 && c <= kScreenCols && r >= 1 && r <= kScreenRows) CellAt(c, r) = Cell{x, attr};
  };
  put(w.left - 1, w.top - 1, ch[0]);
  for (int c = w.left; c <= w.right; ++c) put(c, w.top - 1, ch[4]);
  put(w.right + 1, w.top - 1, ch[1]);
  for (int r = w.top; r <= w.bottom; ++r) {
    put(w.left - 1, r, ch[5]);
    put(w.right + 1, r, ch[5]);
  }
  put(w.left - 1, w.bottom + 1, ch[3]);
  for (int c = w.left; c <= w.right; ++c) put(c, w.bottom + 1, ch[4]);
  put(w.right + 1, w.bottom + 1, ch[2]);
  // Setting the window back puts the cursor at its top-left cell.
  SetWindow(w.left, w.top, w.right, w.bottom);
}

void SaveScreen() {
  ScreenKit.HaveBuffer = true;
  // Must be set before SavedArea, which reads it.
  ScreenKit.SavedWindow = CurrentWindow();
  Area a = SavedArea();
  const CellBuffer& vm = VideoMemory();
  for (int r = a.t; r <= a.b; ++r)
    for (int c = a.l; c <= a.r; ++c) {
      int i = (r - 1) * kScreenCols + (c - 1);
      ScreenKit.SaveBuffer[i] = vm[i];
    }
  ScreenKit.AreaSaved = true;
}

// Works from the window saved, not the current one; without release the same cells can be put back
// again.
void RestoreScreen(bool release) {
  if (!ScreenKit.AreaSaved) return;
  Area a = SavedArea();
  for (int r = a.t; r <= a.b; ++r)
    for (int c = a.l; c <= a.r; ++c) CellAt(c, r) = ScreenKit.SaveBuffer[(r - 1) * kScreenCols + (c - 1)];
  if (release) {
    ScreenKit.HaveBuffer = false;
    ScreenKit.AreaSaved = false;
  }
}

bool FileExists(const std::string& name) { return CanOpenReadWrite(name); }

void Beep(int hz, int ms) {
  Sound(hz);
  Delay(ms);
  NoSound();
}

}  // namespace kit
