// The cover sheet printout (post-processing menu F3).
#pragma once

namespace post {

// Prints the one-page cover sheet from the settings and the statistics
// just recounted by the menu. Leaves a blank in Ui.LastKey.
void PrintCoverSheet();

}  // namespace post
