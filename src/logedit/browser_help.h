// The key help window (F6) of the log browser.
#pragma once

namespace logedit {
// Shows it over the screen until a key; restores the screen under it and
// leaves a blank in Ui.LastKey.
void ShowBrowserHelp();
}  // namespace logedit
