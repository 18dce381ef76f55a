// The district checklist printout (post-processing menu F4 and F8).
#pragma once

namespace post {

// Recounts the district multipliers from the log and prints every district
// of the table in two columns with its 80 m and 40 m marks and the totals.
// Leaves a blank in Ui.LastKey.
void PrintChecklist();

}  // namespace post
