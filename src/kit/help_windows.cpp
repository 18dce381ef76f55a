// Help windows: filled in with their texts by the help-window work.
#include "kit/help_windows.h"
#include "kit/shared.h"

namespace kit {
void ShowContestHelp() { Ui.LastKey = ' '; }
void ShowBrowserHelp() { Ui.LastKey = ' '; }
void ShowMainMenuHelp() { Ui.LastKey = ' '; }
void ShowSetupHelp() { Ui.LastKey = ' '; }
void ShowPostHelp() { Ui.LastKey = ' '; }
void ShowCoverDataHelp() { Ui.LastKey = ' '; }
}  // namespace kit
