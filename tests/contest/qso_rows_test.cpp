// The table row of one QSO: every field over its whole width, drawn from
// the stored text without building it, exactly as writing the padded text
// of each field in turn would draw it.
#include <random>
#include <string>

#include "contest/qso_rows.h"
#include "data/qso_record.h"
#include "kit/console.h"
#include "kit/screen.h"
#include "support/test_support.h"

using namespace testing_support;
using data::QsoRecord;

namespace {

class QsoRowsTest : public ProgramTest {};

// The row the plain way: each field's padded text written where it goes.
void DrawPlainly(const contest::QsoRowColumns& at, int row, const QsoRecord& r, int colors) {
  kit::SetColors(colors);
  kit::WriteAt(at.Time, row, r.Time.Padded());
  kit::WriteAt(at.Band, row, r.Band.Padded());
  kit::WriteAt(at.Mode, row, r.Mode.Padded());
  if (r.Dupe) {
    kit::SetColors(4);
    kit::WriteAt(at.DupeMark, row, "D");
    kit::SetColors(colors);
  } else {
    kit::WriteAt(at.DupeMark, row, " ");
  }
  kit::WriteAt(at.Call, row, r.Call.Padded());
  kit::WriteAt(at.RstSent, row, r.RstSent.Padded());
  kit::WriteAt(at.RstRcvd, row, r.RstRcvd.Padded());
  kit::WriteAt(at.District, row, r.District.Padded());
}

template <int N>
void Fill(std::mt19937& rng, data::FixedText<N>& f) {
  // Every length from empty to past the capacity, and damaged ones.
  f.Length = uint8_t(rng() % 4 == 0 ? rng() % 256 : rng() % (N + 2));
  for (auto& c : f.Chars) c = uint8_t(rng() % 3 == 0 ? 0 : rng() % 256);
}

}  // namespace

TEST_F(QsoRowsTest, ARowDrawnFromTheStoredTextsEqualsThePaddedTextsWrittenInTurn) {
  std::mt19937 rng(7);
  // The contest table, and columns near the right edge where a field wraps.
  const contest::QsoRowColumns columns[] = {contest::kContestTableColumns, {2, 9, 16, 22, 23, 37, 44, 51},
                                            {70, 74, 76, 78, 79, 80, 75, 73}};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    QsoRecord r;
    Fill(rng, r.Time);
    Fill(rng, r.Band);
    Fill(rng, r.Mode);
    Fill(rng, r.Call);
    Fill(rng, r.RstSent);
    Fill(rng, r.RstRcvd);
    Fill(rng, r.District);
    r.Dupe = rng() % 3 == 0;
    const auto& at = columns[round % 3];
    const int row = 1 + int(rng() % 25), colors = int(rng() % 5);
    kit::ResetConsole(0x07);
    DrawPlainly(at, row, r, colors);
    const kit::CellBuffer plain = kit::VideoMemory();
    const int x = kit::WhereX(), y = kit::WhereY();
    kit::ResetConsole(0x07);
    contest::DrawQsoRow(at, row, r, colors);
    EXPECT_TRUE(kit::VideoMemory() == plain);
    EXPECT_EQ(kit::WhereX(), x);
    EXPECT_EQ(kit::WhereY(), y);
  }
}
