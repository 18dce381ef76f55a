// The table row of one QSO on the contest screen.
#include "contest/qso_rows.h"

#include "kit/console.h"
#include "kit/screen.h"

namespace contest {

void DrawQsoRow(int row, const QsoRecord& r, int colors) {
  kit::SetColors(colors);
  kit::WriteAt(3, row, r.Time.Padded());
  kit::WriteAt(11, row, r.Band.Padded());
  kit::WriteAt(19, row, r.Mode.Padded());
  if (r.Dupe) {
    kit::SetColors(4);
    kit::WriteAt(25, row, "D");
    kit::SetColors(colors);
  } else {
    kit::WriteAt(25, row, " ");
  }
  kit::WriteAt(26, row, r.Call.Padded());
  kit::WriteAt(40, row, r.RstSent.Padded());
  kit::WriteAt(48, row, r.RstRcvd.Padded());
  kit::WriteAt(52, row, r.District.Padded());
}

}  // namespace contest
