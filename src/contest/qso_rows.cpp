// The table row of one QSO.
#include "contest/qso_rows.h"

#include "kit/console.h"
#include "kit/screen.h"

namespace contest {

using data::QsoRecord;

void DrawQsoRow(const QsoRowColumns& at, int row, const QsoRecord& r, const std::function<void()>& rowColors) {
  rowColors();
  kit::WriteAt(at.Time, row, r.Time.Padded());
  kit::WriteAt(at.Band, row, r.Band.Padded());
  kit::WriteAt(at.Mode, row, r.Mode.Padded());
  if (r.Dupe) {
    kit::SetColors(4);
    kit::WriteAt(at.DupeMark, row, "D");
    rowColors();
  } else {
    kit::WriteAt(at.DupeMark, row, " ");
  }
  kit::WriteAt(at.Call, row, r.Call.Padded());
  kit::WriteAt(at.RstSent, row, r.RstSent.Padded());
  kit::WriteAt(at.RstRcvd, row, r.RstRcvd.Padded());
  kit::WriteAt(at.District, row, r.District.Padded());
}

void DrawQsoRow(const QsoRowColumns& at, int row, const QsoRecord& r, int colors) {
  DrawQsoRow(at, row, r, [colors] { kit::SetColors(colors); });
}

}  // namespace contest
