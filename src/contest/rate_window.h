// The statistics window of the contest screen (F8): the rate, the QSOs of
// the last hours by band and mode, the multipliers per band, and pages of
// the districts not yet worked.
#pragma once

namespace contest {

// Shows the window over the screen until a key other than PgDn and PgUp
// closes it; the closing key is dropped. Keys already waiting when it
// opens were typed before it could be seen: it closes at once and leaves
// them for the entry field.
void ShowRateWindow();

}  // namespace contest
