// The framed pop-up window that messages, questions and dialogs open over
// the screen, and its closing: one way to open and close them, so the
// screen under each comes back the same way.
#pragma once

#include "kit/console.h"

namespace kit {

// Saves the screen under the current window (the pop-up's area must lie
// inside it), makes rect the window in colour pair 3, blanks it and draws
// the double frame one cell outside it; the cursor stands at its top left.
void OpenPopup(const Window& rect);

// Puts the saved screen back, makes the whole screen the window again and
// selects colour pair `colors` for what is drawn next.
void ClosePopup(int colors);

}  // namespace kit
