// The table row of one QSO.
#include "contest/qso_rows.h"

#include <algorithm>
#include <string_view>

#include "kit/console.h"
#include "kit/screen.h"

namespace contest {

using data::QsoRecord;

namespace {

// The field's text, then blanks to its capacity, laid out on the stack and
// written in one piece, without a string per field: seven rows of eight
// fields go out after every QSO.
template <int Capacity>
void WritePadded(int col, int row, const data::FixedText<Capacity>& text) {
  char padded[Capacity];
  const size_t shown = std::min<size_t>(text.Length, Capacity);
  std::copy_n(text.Chars.begin(), shown, padded);
  std::fill(padded + shown, padded + Capacity, ' ');
  kit::WriteAt(col, row, std::string_view(padded, Capacity));
}

// One drawer for both colourings; the contest screen's fixed pair is set
// directly, without a callable per row: seven rows go out after every QSO.
template <typename SetRowColors>
void DrawRow(const QsoRowColumns& at, int row, const QsoRecord& r, const SetRowColors& rowColors) {
  rowColors();
  WritePadded(at.Time, row, r.Time);
  WritePadded(at.Band, row, r.Band);
  WritePadded(at.Mode, row, r.Mode);
  if (r.Dupe) {
    kit::SetColors(4);
    kit::WriteAt(at.DupeMark, row, "D");
    rowColors();
  } else {
    kit::WriteAt(at.DupeMark, row, " ");
  }
  WritePadded(at.Call, row, r.Call);
  WritePadded(at.RstSent, row, r.RstSent);
  WritePadded(at.RstRcvd, row, r.RstRcvd);
  WritePadded(at.District, row, r.District);
}

}  // namespace

void DrawQsoRow(const QsoRowColumns& at, int row, const QsoRecord& r, const std::function<void()>& rowColors) {
  DrawRow(at, row, r, rowColors);
}

void DrawQsoRow(const QsoRowColumns& at, int row, const QsoRecord& r, int colors) {
  DrawRow(at, row, r, [colors] { kit::SetColors(colors); });
}

}  // namespace contest
