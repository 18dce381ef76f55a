// The key help window (F6) of the contest screen.
#pragma once

namespace contest {
// Shows it over the screen until a key; restores the screen under it and
// leaves a blank in Ui.LastKey.
void ShowContestHelp();
}  // namespace contest
