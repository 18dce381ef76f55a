// Class evaluation and split logs (post-processing menu F2).
#pragma once

namespace post {

// Compares ScoringClass with the modes in the log, writes "SSB-LOG.LOG" and
// "CW-LOG.LOG" and, when both modes were worked, shows the score of each.
// Leaves in Ui.LastKey the key that closed the result screen.
void EvaluateClass();

// The two split logs it writes.
constexpr const char* kSsbLogName = "SSB-LOG.LOG";
constexpr const char* kCwLogName = "CW-LOG.LOG";

}  // namespace post
