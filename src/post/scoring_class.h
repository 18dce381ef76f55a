// The scoring class's name, as the setup menu, the class evaluation and
// the cover sheet show it.
#pragma once
#include <string>

namespace post {

// "SSB", "CW " (with its blank) or "MIX" for ScoringClass 1, 2, 3; empty
// for any other value, which only a damaged settings file can give.
std::string ClassText(int scoringClass);

}  // namespace post
