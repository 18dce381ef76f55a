// The district checklist: one page listing the district table in two
// columns (entries 1..rows on the left, the rest on the right), with an
// "X" for every band on which the district was worked, and the totals.
#include "post/checklist.h"

#include <algorithm>

#include "contest/district_table.h"
#include "contest/stats.h"
#include "data/settings.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/screen.h"
#include "post/log_printout.h"
#include "post/print_job.h"
#include "post/print_text.h"

namespace post {
namespace {

struct BandCounts {
  int Worked80 = 0;  // districts marked on 80 m
  int Worked40 = 0;  // ... on 40 m
};

// The box pieces of the page in code page 437, made once: converting
// them anew for every cell cost the page more than its values.
struct PagePieces {
  std::string Bar = " │ "_cp;
  std::string StateEnd = ")│ "_cp;
  std::string Between = " ║ "_cp;
  std::string RowEnd = " │"_cp;
  std::string TitleTop = "     ╔"_cp + Run("═"_cp, 69) + "╗"_cp;
  std::string TitleStart = "     ║  QUARNO CONTEST BEZIRKSKENNER CHECKLISTE  von   "_cp;
  std::string TitleEnd = "          ║"_cp;
  std::string TitleBottom = "     ╚"_cp + Run("═"_cp, 69) + "╝"_cp;
  std::string Head = " ┌────┬────────────────────────┬80m┬40m╥────┬────────────────────────┬80m┬40m┐"_cp;
  std::string Foot = " └────┴────────────────────────┴───┴───╨────┴────────────────────────┴───┴───┘"_cp;
};

const PagePieces& Pieces() {
  static const PagePieces pieces;
  return pieces;
}

// One half of a row, appended to it; an entry past the end of the table
// is printed empty. The name takes 20 columns, at most 17 of them blanks.
void AppendCell(std::string& row, size_t index, const contest::LogTally& tally, BandCounts& counts) {
  const auto& entries = contest::DistrictTable.Entries;
  static const contest::DistrictEntry kBlank{};
  const contest::DistrictEntry& e = index < entries.size() ? entries[index] : kBlank;
  const contest::DistrictMarks m = index < tally.Districts.size() ? tally.Districts[index] : contest::DistrictMarks{};
  const PagePieces& p = Pieces();
  counts.Worked80 += m.Worked80;
  counts.Worked40 += m.Worked40;
  row += e.Code;
  row += p.Bar;
  const size_t name = std::min<size_t>(e.Name.size(), 20);
  row.append(e.Name, 0, name);
  row.append(std::min<size_t>(17, 20 - name), ' ');
  row += '(';
  row += e.StateText;
  row += p.StateEnd;
  row += m.Worked80 ? 'X' : ' ';
  row += p.Bar;
  row += m.Worked40 ? 'X' : ' ';
}

}  // namespace

void PrintChecklist() {
  if (!PrinterReady()) return;
  // The marks come from a recount of the log as it is now, which also
  // puts right the States it finds wrong, as every recount does; the page
  // shows no state marks, so they are not counted.
  const contest::LogTally tally = contest::RecountDistricts();

  BandCounts counts;
  PrintJob job;
  PrintLine(job, "");
  const PagePieces& p = Pieces();
  PrintLine(job, p.TitleTop);
  PrintLine(job, p.TitleStart + PadLeft(data::Settings.OwnCall, 10) + p.TitleEnd);
  PrintLine(job, p.TitleBottom);
  PrintLine(job, "     ");
  PrintLine(job, p.Head);
  size_t n = contest::DistrictTable.Entries.size();
  size_t rows = (n + 1) / 2;
  std::string row;
  for (size_t r = 0; r < rows; ++r) {
    row.assign(p.Bar);
    AppendCell(row, r, tally, counts);
    row += p.Between;
    AppendCell(row, rows + r, tally, counts);
    row += p.RowEnd;
    PrintLine(job, row);
  }
  PrintLine(job, p.Foot);
  PrintLine(job, "  Gesammt: " + PadLeft(counts.Worked80 + counts.Worked40, 3) + " Bezirke" +
                     std::string(49, ' ') + PadLeft(counts.Worked80, 2) + "  " + PadLeft(counts.Worked40, 2));
  PrintBytes(job, "\f");
  FinishPrint(job, kit::printout::Kind::kChecklist);
  ShowPrintConfirmation();
}

}  // namespace post
