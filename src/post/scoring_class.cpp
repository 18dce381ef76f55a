// The scoring class's name.
#include "post/scoring_class.h"

namespace post {

std::string ClassText(int scoringClass) {
  switch (scoringClass) {
    case 1: return "SSB";
    case 2: return "CW ";
    case 3: return "MIX";
    default: return "";
  }
}

}  // namespace post
