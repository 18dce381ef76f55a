// The key help windows (F6) of every menu and screen. Each restores the
// screen under it and leaves a blank in Ui.LastKey.
#pragma once

namespace kit {
void ShowContestHelp();
void ShowBrowserHelp();
void ShowMainMenuHelp();
void ShowSetupHelp();
void ShowPostHelp();
void ShowCoverDataHelp();
}  // namespace kit
