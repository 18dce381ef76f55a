// The QSO row of the contest screen's table (the last seven QSOs and the
// quick edit of them): one drawer, so both show an entry alike.
#pragma once

#include "contest/qso_record.h"

namespace contest {

// Draws r in table row `row` (columns 3-53) in colour pair `colors`, a
// duplicate's "D" in pair 4; every field over its whole width.
void DrawQsoRow(int row, const QsoRecord& r, int colors);

}  // namespace contest
