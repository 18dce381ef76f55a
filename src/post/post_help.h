// The key help window (F6) of the post-contest menu.
#pragma once

namespace post {
// Shows it over the screen until a key; restores the screen under it and
// leaves a blank in Ui.LastKey.
void ShowPostHelp();
}  // namespace post
