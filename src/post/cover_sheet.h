// The cover sheet printout (post-processing menu F3).
#pragma once
#include <string>

namespace post {

// Prints the one-page cover sheet from the settings and the statistics
// just recounted by the menu. Leaves a blank in Ui.LastKey.
void PrintCoverSheet();

// "SSB", "CW " (with its blank) or "MIX" for ScoringClass 1, 2, 3; empty
// for any other value.
std::string ClassText(int scoringClass);

}  // namespace post
