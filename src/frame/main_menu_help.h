// The key help window (F6) of the main menu.
#pragma once

namespace frame {
// Shows it over the screen until a key; restores the screen under it and
// leaves a blank in Ui.LastKey.
void ShowMainMenuHelp();
}  // namespace frame
