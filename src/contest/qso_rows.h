// The table row of one QSO, as the contest screen (the last seven QSOs and
// their quick edit) and the log browser show it: one drawer, so every table
// shows an entry alike.
#pragma once
#include <functional>

#include "data/qso_record.h"

namespace contest {

// Where a table puts the fields of a row (screen columns).
struct QsoRowColumns {
  int Time, Band, Mode, DupeMark, Call, RstSent, RstRcvd, District;
};
// The entry table of the contest screen.
inline constexpr QsoRowColumns kContestTableColumns{3, 11, 19, 25, 26, 40, 48, 52};

// Draws r in table row `row` in the colours rowColors sets, a duplicate's
// "D" in pair 4; every field over its whole width, so that a shorter text
// leaves nothing of the entry drawn there before.
void DrawQsoRow(const QsoRowColumns& at, int row, const data::QsoRecord& r, const std::function<void()>& rowColors);

// The same in colour pair `colors`.
void DrawQsoRow(const QsoRowColumns& at, int row, const data::QsoRecord& r, int colors);

}  // namespace contest
