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

// The lines and pieces that are the same on every sheet, in code page 437,
// made once: converting and joining them anew cost a sheet more than
// filling in its values.
struct SheetTexts {
  std::string HeavyTop = Border("╔", "═", "╗");
  std::string HeavyBottom = Border("╚", "═", "╝");
  std::string Top = Border("┌", "─", "┐");
  std::string Middle = Border("├", "─", "┤");
  std::string Bottom = Border("└", "─", "┘");
  std::string TitleStart = kMargin + "║    Q U A R N O - C O N T E S T   "_cp;
  std::string TitleEnd = "      40/80 m     TEMV         ║"_cp;
  std::string FieldStart = kMargin + "│ "_cp;
  std::string FieldEnd = "                      │"_cp;
  std::string StationEnd = "       │"_cp;
  std::string ScoreEnd = " │                │"_cp;
  std::string ScoreTop = kMargin + "┌"_cp + Run("─"_cp, 52) + "┬───korr. TEMV───┐"_cp;
  std::string ScoreRule = kMargin + "├"_cp + Run("─"_cp, 52) + "┼"_cp + Run("─"_cp, 16) + "┤"_cp;
  std::string ScoreOfficial = kMargin + "│ und Staatsfunkstellen                              │                │"_cp;
  std::string ScoreBottom = kMargin + "└"_cp + Run("─"_cp, 52) + "┴"_cp + Run("─"_cp, 16) + "┘"_cp;
  std::string InfoTop = kMargin + "┌─ZUSÄTZLICHE INFOS"_cp + Run("─"_cp, 51) + "┐"_cp;
  std::string InfoEnd = " │"_cp;
  std::string Declaration[3] = {
      kMargin + "│    Ich erkläre hiermit, dass ich die Kontestregeln, sowie die       │"_cp,
      kMargin + "│    Fernmelderechtlichen Bestimmungen für den Amateurfunkdienst      │"_cp,
      kMargin + "│    strikt befolgt habe.                                             │"_cp};
  std::string DateTop = kMargin + "┌─DATUM:"_cp + Run("─"_cp, 20) + "┐┌─UNTERSCHRIFT:"_cp + Run("─"_cp, 26) + "┐"_cp;
  std::string DateRow = kMargin + "│"_cp + std::string(27, ' ') + "││"_cp + std::string(40, ' ') + "│"_cp;
  std::string DateBottom = kMargin + "└"_cp + Run("─"_cp, 27) + "┘└"_cp + Run("─"_cp, 40) + "┘"_cp;
};

const SheetTexts& Texts() {
  static const SheetTexts texts;
  return texts;
}

// "│ <label>", the value right-aligned in width, and the box's right edge.
std::string Field(const char* label, const std::string& value, size_t width) {
  const SheetTexts& t = Texts();
  return t.FieldStart + kit::Utf8ToCp437(label) + PadLeft(value, width) + t.FieldEnd;
}

std::string ScoreRow(const char* label, long long value) {
  const SheetTexts& t = Texts();
  return t.FieldStart + kit::Utf8ToCp437(label) + PadLeft(value, 15) + t.ScoreEnd;
}

}  // namespace

void PrintCoverSheet() {
  if (!PrinterReady()) return;
  const auto& s = data::Settings;
  const auto& st = contest::Stats;
  int year = kit::Now().year;

  const SheetTexts& t = Texts();
  PrintJob job;
  auto line = [&job](const std::string& text) { PrintLine(job, text); };
  for (int i = 0; i < 3; ++i) line("");
  line(t.HeavyTop);
  line(t.TitleStart + std::to_string(year) + t.TitleEnd);
  line(t.HeavyBottom);
  for (int i = 0; i < 3; ++i) line(kMargin);

  line(t.Top);
  line(Field("Wertungsklasse: ", ClassText(s.ScoringClass), 30));
  line(t.Bottom);

  line(t.Top);
  line(Field("Rufzeichen:     ", s.OwnCall, 30));
  line(t.Middle);
  line(Field("Operator bei Clubrufzeichen:  ", s.ClubOperator, 16));
  line(t.Bottom);

  line(t.Top);
  line(Field("Name:           ", s.OpName, 30));
  line(t.Middle);
  line(Field("Adresse:        ", s.OpStreet, 30));
  line(Field("                ", s.OpTown, 30));
  line(t.Bottom);

  line(t.Top);
  line(t.FieldStart + "Station:        " + PadLeft(s.Radio, 30) + PadLeft(s.Power, 15) + t.StationEnd);
  line(Field("Antenne:        ", s.Antenna, 30));
  line(t.Bottom);

  for (int i = 0; i < 2; ++i) line(kMargin);

  line(t.ScoreTop);
  line(ScoreRow("Summe der wertbaren QSO's     (QSO)", st.ValidQsoCount));
  line(t.ScoreRule);
  line(ScoreRow("Bezirkskenner-Multiplikatoren (BEZ)", st.DistrictMultCount));
  line(t.ScoreRule);
  line(ScoreRow("Bundesländer-Multiplikatoren  (BLD)", st.StateMultCount));
  line(t.ScoreOfficial);
  line(t.ScoreRule);
  line(ScoreRow("SUMME: QSO x (BEZ + 2 x BLD)       ", st.Score));
  line(t.ScoreBottom);

  line(kMargin);
  line(t.InfoTop);
  for (const std::string& info : s.InfoLines) line(t.FieldStart + PadLeft(info, 67) + t.InfoEnd);
  line(t.Bottom);

  line(kMargin);
  line(t.Top);
  for (const std::string& text : t.Declaration) line(text);
  line(t.Bottom);

  line(kMargin);
  line(t.DateTop);
  for (int i = 0; i < 2; ++i) line(t.DateRow);
  line(t.DateBottom);
  line("\f");
  FinishPrint(job, kit::printout::Kind::kCoverSheet);
  ShowPrintConfirmation();
}

}  // namespace post
