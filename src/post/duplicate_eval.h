// Duplicate evaluation after the contest (post-processing menu F1).
#pragma once

namespace post {

// Clears every Dupe mark of the log, marks each QSO that repeats an earlier
// record (same Call, Band and Mode as stored) and shows the number of
// matching pairs. Leaves a blank in Ui.LastKey.
void EvaluateDuplicates();

}  // namespace post
