// Statistics: not built yet.
#include "contest/stats.h"
namespace contest {
StatsValues Stats;
void CountStateMults() {}
void CountDistrictMults() {}
void ComputeScore() {}
}
