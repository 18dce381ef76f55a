// OpenPopup and ClosePopup.
#include "kit/popup.h"

#include "kit/screen.h"

namespace kit {

void OpenPopup(const Window& rect) {
  SetColors(3);
  // Saved before the window shrinks to rect: the save covers the current window, and the frame
  // lies outside rect.
  SaveScreen();
  SetWindow(rect.left, rect.top, rect.right, rect.bottom);
  ClearWindow();
  DrawFrame(2);
}

void ClosePopup(int colors) {
  RestoreScreen(false);
  SetWindow(1, 1, kScreenCols, kScreenRows);
  SetColors(colors);
}

}  // namespace kit
