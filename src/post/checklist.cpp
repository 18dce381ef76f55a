// The district checklist: one page listing the district table in two
// columns (entries 1..rows on the left, the rest on the right), with an
// "X" for every band on which the district was worked, and the totals.
#include "post/checklist.h"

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

// One half of a row; an entry past the end of the table is printed empty.
std::string Cell(size_t index, const contest::LogTally& tally, BandCounts& counts) {
  const auto& entries = contest::DistrictTable.Entries;
  static const contest::DistrictEntry kBlank{};
  const contest::DistrictEntry& e = index < entries.size() ? entries[index] : kBlank;
  const contest::DistrictMarks m = index < tally.Districts.size() ? tally.Districts[index] : contest::DistrictMarks{};
  std::string name = (e.Name + std::string(17, ' ')).substr(0, 20);
  std::string mark80 = m.Worked80 ? "X" : " ";
  std::string mark40 = m.Worked40 ? "X" : " ";
  counts.Worked80 += m.Worked80;
  counts.Worked40 += m.Worked40;
  return e.Code + " │ "_cp + name + "(" + e.StateText + ")│ "_cp + mark80 + " │ "_cp + mark40;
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
  PrintLine(job, "     ╔"_cp + Run("═"_cp, 69) + "╗"_cp);
  PrintLine(job, "     ║  QUARNO CONTEST BEZIRKSKENNER CHECKLISTE  von   "_cp +
                     PadLeft(data::Settings.OwnCall, 10) + "          ║"_cp);
  PrintLine(job, "     ╚"_cp + Run("═"_cp, 69) + "╝"_cp);
  PrintLine(job, "     ");
  PrintLine(job, " ┌────┬────────────────────────┬80m┬40m╥────┬────────────────────────┬80m┬40m┐"_cp);
  size_t n = contest::DistrictTable.Entries.size();
  size_t rows = (n + 1) / 2;
  for (size_t r = 0; r < rows; ++r) {
    std::string left = Cell(r, tally, counts);
    std::string right = Cell(rows + r, tally, counts);
    PrintLine(job, " │ "_cp + left + " ║ "_cp + right + " │"_cp);
  }
  PrintLine(job, " └────┴────────────────────────┴───┴───╨────┴────────────────────────┴───┴───┘"_cp);
  PrintLine(job, "  Gesammt: " + PadLeft(counts.Worked80 + counts.Worked40, 3) + " Bezirke" +
                     std::string(49, ' ') + PadLeft(counts.Worked80, 2) + "  " + PadLeft(counts.Worked40, 2));
  PrintBytes(job, "\f");
  FinishPrint(job, kit::printout::Kind::kChecklist);
  ShowPrintConfirmation();
}

}  // namespace post
