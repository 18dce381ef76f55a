// The cover sheet that goes with the log to the organisers: title, class,
// call and operator, name and address, station, the score block with an
// empty cell for the organisers' corrections, the information lines, the
// declaration and the date and signature boxes. Every border line is 76
// characters; values are right-aligned in their fields and a longer value
// widens its line.
#include "post/cover_sheet.h"

#include "contest/stats.h"
#include "data/settings.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/shared.h"
#include "post/log_printout.h"
#include "post/print_job.h"
#include "post/print_text.h"
#include "post/scoring_class.h"

namespace post {
namespace {

const std::string kMargin = "     ";

std::string Border(const char* left, const char* line, const char* right) {
  return kMargin + kit::Utf8ToCp437(left) + Run(kit::Utf8ToCp437(line), 69) + kit::Utf8ToCp437(right);
}

// "│ <label>", the value right-aligned in width, and the box's right edge.
std::string Field(const char* label, const std::string& value, size_t width) {
  return kMargin + "│ "_cp + kit::Utf8ToCp437(label) + PadLeft(value, width) + "                      │"_cp;
}

std::string ScoreRow(const char* label, long long value) {
  return kMargin + "│ "_cp + kit::Utf8ToCp437(label) + PadLeft(value, 15) + " │                │"_cp;
}

std::string ScoreRule() { return kMargin + "├"_cp + Run("─"_cp, 52) + "┼"_cp + Run("─"_cp, 16) + "┤"_cp; }

}  // namespace

void PrintCoverSheet() {
  if (!PrinterReady()) return;
  const auto& s = data::Settings;
  const auto& st = contest::Stats;
  int year = kit::Now().year;

  PrintJob job;
  auto line = [&job](const std::string& text) { PrintLine(job, text); };
  for (int i = 0; i < 3; ++i) line("");
  line(Border("╔", "═", "╗"));
  line(kMargin + "║    Q U A R N O - C O N T E S T   "_cp + std::to_string(year) +
       "      40/80 m     TEMV         ║"_cp);
  line(Border("╚", "═", "╝"));
  for (int i = 0; i < 3; ++i) line(kMargin);

  line(Border("┌", "─", "┐"));
  line(Field("Wertungsklasse: ", ClassText(s.ScoringClass), 30));
  line(Border("└", "─", "┘"));

  line(Border("┌", "─", "┐"));
  line(Field("Rufzeichen:     ", s.OwnCall, 30));
  line(Border("├", "─", "┤"));
  line(Field("Operator bei Clubrufzeichen:  ", s.ClubOperator, 16));
  line(Border("└", "─", "┘"));

  line(Border("┌", "─", "┐"));
  line(Field("Name:           ", s.OpName, 30));
  line(Border("├", "─", "┤"));
  line(Field("Adresse:        ", s.OpStreet, 30));
  line(Field("                ", s.OpTown, 30));
  line(Border("└", "─", "┘"));

  line(Border("┌", "─", "┐"));
  line(kMargin + "│ Station:        "_cp + PadLeft(s.Radio, 30) + PadLeft(s.Power, 15) + "       │"_cp);
  line(Field("Antenne:        ", s.Antenna, 30));
  line(Border("└", "─", "┘"));

  for (int i = 0; i < 2; ++i) line(kMargin);

  line(kMargin + "┌"_cp + Run("─"_cp, 52) + "┬───korr. TEMV───┐"_cp);
  line(ScoreRow("Summe der wertbaren QSO's     (QSO)", st.ValidQsoCount));
  line(ScoreRule());
  line(ScoreRow("Bezirkskenner-Multiplikatoren (BEZ)", st.DistrictMultCount));
  line(ScoreRule());
  line(ScoreRow("Bundesländer-Multiplikatoren  (BLD)", st.StateMultCount));
  line(kMargin + "│ und Staatsfunkstellen                              │                │"_cp);
  line(ScoreRule());
  line(ScoreRow("SUMME: QSO x (BEZ + 2 x BLD)       ", st.Score));
  line(kMargin + "└"_cp + Run("─"_cp, 52) + "┴"_cp + Run("─"_cp, 16) + "┘"_cp);

  line(kMargin);
  line(kMargin + "┌─ZUSÄTZLICHE INFOS"_cp + Run("─"_cp, 51) + "┐"_cp);
  for (const std::string& info : s.InfoLines) line(kMargin + "│ "_cp + PadLeft(info, 67) + " │"_cp);
  line(Border("└", "─", "┘"));

  line(kMargin);
  line(Border("┌", "─", "┐"));
  line(kMargin + "│    Ich erkläre hiermit, dass ich die Kontestregeln, sowie die       │"_cp);
  line(kMargin + "│    Fernmelderechtlichen Bestimmungen für den Amateurfunkdienst      │"_cp);
  line(kMargin + "│    strikt befolgt habe.                                             │"_cp);
  line(Border("└", "─", "┘"));

  line(kMargin);
  line(kMargin + "┌─DATUM:"_cp + Run("─"_cp, 20) + "┐┌─UNTERSCHRIFT:"_cp + Run("─"_cp, 26) + "┐"_cp);
  for (int i = 0; i < 2; ++i) line(kMargin + "│"_cp + std::string(27, ' ') + "││"_cp + std::string(40, ' ') + "│"_cp);
  line(kMargin + "└"_cp + Run("─"_cp, 27) + "┘└"_cp + Run("─"_cp, 40) + "┘"_cp);
  line("\f");
  FinishPrint(job, kit::printout::Kind::kCoverSheet);
  ShowPrintConfirmation();
}

}  // namespace post
