// Duplicate evaluation after the contest (post-processing menu F1).
#pragma once

namespace post {

// Clears every Dupe mark of the log, marks each QSO that repeats an earlier
// record (same Call, Band and Mode as stored) and shows the number of
// matching pairs. Leaves a blank in Ui.LastKey.
void EvaluateDuplicates();

// For tests: keeps only the lowest `bits` bits of each key's hash (64, the
// default: all of it), so that many different keys share a hash and only
// the comparison of their texts tells them apart.
void SetDuplicateHashBits(unsigned bits);

}  // namespace post
