// The cover sheet that goes with the log to the organisers: title, class,
// call and operator, name and address, station, the score block with an
// empty cell for the organisers' corrections, the information lines, the
// declaration and the date and signature boxes. Every border line is 76
// characters; values are right-aligned in their fields and a longer value
// widens its line.
#include "post/cover_sheet.h"

#include <charconv>
#include <string_view>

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
  // FieldStart and the label of each field.
  std::string ClassLabel = FieldStart + "Wertungsklasse: "_cp;
  std::string CallLabel = FieldStart + "Rufzeichen:     "_cp;
  std::string OperatorLabel = FieldStart + "Operator bei Clubrufzeichen:  "_cp;
  std::string NameLabel = FieldStart + "Name:           "_cp;
  std::string StreetLabel = FieldStart + "Adresse:        "_cp;
  std::string TownLabel = FieldStart + "                "_cp;
  std::string StationLabel = FieldStart + "Station:        "_cp;
  std::string AntennaLabel = FieldStart + "Antenne:        "_cp;
  std::string QsoLabel = FieldStart + "Summe der wertbaren QSO's     (QSO)"_cp;
  std::string DistrictLabel = FieldStart + "Bezirkskenner-Multiplikatoren (BEZ)"_cp;
  std::string StateLabel = FieldStart + "Bundesländer-Multiplikatoren  (BLD)"_cp;
  std::string ScoreLabel = FieldStart + "SUMME: QSO x (BEZ + 2 x BLD)       "_cp;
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

// Appends s right-aligned in width columns; a longer s is kept whole.
void AppendRight(std::string& row, std::string_view s, size_t width) {
  if (s.size() < width) row.append(width - s.size(), ' ');
  row += s;
}

void AppendRight(std::string& row, long long value, size_t width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  AppendRight(row, std::string_view(digits, size_t(end - digits)), width);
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
  // Each line with a value is built in this one row: label, value
  // right-aligned in its width, the box's right edge.
  std::string row;
  auto field = [&](const std::string& label, const std::string& value, size_t width, const std::string& end) {
    row.assign(label);
    AppendRight(row, value, width);
    row += end;
    line(row);
  };
  auto score = [&](const std::string& label, long long value) {
    row.assign(label);
    AppendRight(row, value, 15);
    row += t.ScoreEnd;
    line(row);
  };
  for (int i = 0; i < 3; ++i) line("");
  line(t.HeavyTop);
  row.assign(t.TitleStart);
  AppendRight(row, year, 0);
  row += t.TitleEnd;
  line(row);
  line(t.HeavyBottom);
  for (int i = 0; i < 3; ++i) line(kMargin);

  line(t.Top);
  field(t.ClassLabel, ClassText(s.ScoringClass), 30, t.FieldEnd);
  line(t.Bottom);

  line(t.Top);
  field(t.CallLabel, s.OwnCall, 30, t.FieldEnd);
  line(t.Middle);
  field(t.OperatorLabel, s.ClubOperator, 16, t.FieldEnd);
  line(t.Bottom);

  line(t.Top);
  field(t.NameLabel, s.OpName, 30, t.FieldEnd);
  line(t.Middle);
  field(t.StreetLabel, s.OpStreet, 30, t.FieldEnd);
  field(t.TownLabel, s.OpTown, 30, t.FieldEnd);
  line(t.Bottom);

  line(t.Top);
  row.assign(t.StationLabel);
  AppendRight(row, s.Radio, 30);
  AppendRight(row, s.Power, 15);
  row += t.StationEnd;
  line(row);
  field(t.AntennaLabel, s.Antenna, 30, t.FieldEnd);
  line(t.Bottom);

  for (int i = 0; i < 2; ++i) line(kMargin);

  line(t.ScoreTop);
  score(t.QsoLabel, st.ValidQsoCount);
  line(t.ScoreRule);
  score(t.DistrictLabel, st.DistrictMultCount);
  line(t.ScoreRule);
  score(t.StateLabel, st.StateMultCount);
  line(t.ScoreOfficial);
  line(t.ScoreRule);
  score(t.ScoreLabel, st.Score);
  line(t.ScoreBottom);

  line(kMargin);
  line(t.InfoTop);
  for (const std::string& info : s.InfoLines) field(t.FieldStart, info, 67, t.InfoEnd);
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
