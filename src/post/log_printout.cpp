// The log printout in the organisers' format: a title box and a column
// header on every page, 50 QSO rows a page, BEZ "1" on the first row of a
// district on a band, BLD "1" on the first row of a federal state (or of
// an official station's letter) on a band, and "DUPE" across both cells of
// a duplicate, which neither marks nor uses up a first occurrence. Its PDF
// ends with the statistics page.
#include "post/log_printout.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contest/district_table.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "kit/config.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/popup.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "post/print_job.h"
#include "post/print_text.h"
#include "post/stats_page.h"

namespace post {
namespace {

constexpr uint32_t kRowsPerPage = 50;

// The table's entries by identifier, so that a row finds its district's
// entries without going through the whole table.
using EntriesByCode = std::unordered_map<uint32_t, std::vector<contest::DistrictEntry*>>;

// First occurrences already printed in this printout.
struct PrintMarks {
  std::bitset<10> States80;   // federal states 1..9 on 80 m
  std::bitset<10> States40;   // ... on 40 m
  std::bitset<26> Letters80;  // official-station letters A..Z on 80 m
  std::bitset<26> Letters30;  // ... on 30 m
  EntriesByCode Districts;    // the district table by identifier
};

// "OE" and a third character after "@" in the character order.
bool IsOeLetterCall(const std::string& call) {
  return call.size() >= 3 && call[0] == 'O' && call[1] == 'E' && uint8_t(call[2]) > '@';
}

// A district identifier (at most two characters) as one number.
uint32_t CodeKey(std::string_view code) {
  uint32_t key = uint32_t(code.size()) << 16;
  for (size_t i = 0; i < code.size(); ++i) key |= uint32_t(uint8_t(code[i])) << (8 * (1 - i));
  return key;
}

EntriesByCode IndexDistricts() {
  EntriesByCode byCode;
  for (auto& e : contest::DistrictTable.Entries)
    if (e.Code.size() <= 2) byCode[CodeKey(e.Code)].push_back(&e);
  return byCode;
}

// BEZ: the district's print flag of the band, cleared on its first row
// (in every entry of that identifier).
bool FirstDistrictRow(const EntriesByCode& byCode, const std::string& district, bool contest::DistrictEntry::*flag) {
  if (district.size() > 2) return false;
  auto it = byCode.find(CodeKey(district));
  if (it == byCode.end()) return false;
  bool first = false;
  for (contest::DistrictEntry* e : it->second) {
    if (e->*flag) {
      e->*flag = false;
      first = true;
    }
  }
  return first;
}

// Adds bit to set; true when it was not there yet.
template <size_t N>
bool FirstInSet(std::bitset<N>& set, size_t bit) {
  if (set.test(bit)) return false;
  set.set(bit);
  return true;
}

bool FirstLetter(std::bitset<26>& set, const std::string& call) {
  uint8_t c = uint8_t(call[2]);
  return c >= 'A' && c <= 'Z' && FirstInSet(set, size_t(c - 'A'));
}

bool FirstState(std::bitset<10>& set, int state) {
  return state >= 1 && state <= 9 && FirstInSet(set, size_t(state));
}

// The two multiplier cells of a row that is not a duplicate.
void RowMarks(const data::QsoRecord& r, PrintMarks& m, char& bez, char& bld) {
  bez = ' ';
  bld = ' ';
  std::string band = r.Band.Str(), call = r.Call.Str(), district = r.District.Str();
  bool oeLetter = IsOeLetterCall(call);
  bool first = false;
  if (band == "80m") {
    if (FirstDistrictRow(m.Districts, district, &contest::DistrictEntry::New80)) bez = '1';
    first = oeLetter ? FirstLetter(m.Letters80, call) : FirstState(m.States80, r.State);
  } else if (band == "40m") {
    if (FirstDistrictRow(m.Districts, district, &contest::DistrictEntry::New40)) bez = '1';
    first = FirstState(m.States40, r.State);
  } else if (band == "30m") {
    first = oeLetter && FirstLetter(m.Letters30, call);
  }
  if (first) bld = '1';
}

// The row's box pieces in code page 437, converted once and not per row.
struct RowPieces {
  std::string Open = "│ "_cp, Sep = " │ "_cp, CallEnd = "│ "_cp, Dupe = " DUPE │"_cp, Close = " │"_cp;
};

template <int Capacity>
std::string_view Text(const data::FixedText<Capacity>& t) {
  return {reinterpret_cast<const char*>(t.Chars.data()), size_t(std::min<int>(t.Length, Capacity))};
}

// One row of the log, built in `row` (cleared first), which keeps its
// room from row to row.
void LogRow(std::string& row, uint32_t number, const data::QsoRecord& r, PrintMarks& m) {
  static const RowPieces p;
  row.clear();
  row += p.Open;
  // Right-aligned in three columns; a longer number widens the row.
  char digits[16];
  const size_t n = size_t(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
  if (n < 3) row.append(3 - n, ' ');
  row.append(digits, n);
  row += p.Sep;
  row += Text(r.Day);
  row += '.';
  row += Text(r.Month);
  row += '.';
  row += Text(r.Year);
  for (std::string_view field : {Text(r.Time), Text(r.Band), Text(r.Mode), Text(r.Call)}) {
    row += p.Sep;
    row += field;
  }
  row += p.CallEnd;
  row += Text(r.RstRcvd);
  row += Text(r.District);
  row += p.Sep;
  row += Text(r.RstSent);
  row += p.Sep;
  if (r.Dupe) {
    row += p.Dupe;
  } else {
    char bez, bld;
    RowMarks(r, m, bez, bld);
    row += bez;
    row += p.Sep;
    row += bld;
    row += p.Close;
  }
}

void PageHead(PrintJob& job, int year, int page, uint32_t total, bool firstPage) {
  PrintLine(job, "");
  PrintLine(job, "     ╔"_cp + Run("═"_cp, 69) + "╗"_cp);
  PrintLine(job, "     ║  QUARNO CONTEST "_cp + std::to_string(year) + "    LOGAUSDRUCK  von " +
                     PadLeft(data::Settings.OwnCall, 9) + "       Seite " + std::to_string(page) + "/" +
                     std::to_string(total) + "  ║"_cp);
  PrintLine(job, "     ╚"_cp + Run("═"_cp, 69) + "╝"_cp);
  PrintLine(job, "     ");
  PrintLine(job, firstPage
                     ? "┌─NR──┬──DATUM───┬──UTC──┬BAND─┬MODE─┬──CALL────────┬──EMPF──┬──SEND──┬BEZ┬BLD┐"_cp
                     : "┌─NR──┬──DATUM───┬──UTC──┬BAND─┬MODE─┬──CALL────────┬──EMPF──┬──GES───┬BEZ┬BLD┐"_cp);
}

void PageEnd(PrintJob& job) {
  PrintLine(job, "└─────┴──────────┴───────┴─────┴─────┴──────────────┴────────┴────────┴───┴───┘"_cp);
  PrintLine(job, "\f");
}

}  // namespace

void PrintLog() {
  if (!PrinterReady()) return;
  for (auto& e : contest::DistrictTable.Entries) e.New80 = e.New40 = true;
  PrintMarks marks;
  marks.Districts = IndexDistricts();

  int year = kit::Now().year;
  uint32_t n = data::LogRecordCount();
  // An empty log still prints one page, and its title says so.
  uint32_t total = std::max<uint32_t>(1, n / kRowsPerPage + (n % kRowsPerPage != 0));
  kit::ClearWindow();

  PrintJob job;
  int page = 1;
  uint32_t row = 1;
  PageHead(job, year, page, total, true);
  std::string line;
  data::ScanLog(data::Log.LogFile, n, [&](uint32_t pos, const data::QsoRecord& r) {
    LogRow(line, pos + 1, r, marks);
    PrintLine(job, line);
    if (++row > kRowsPerPage && pos + 1 < n) {
      PageEnd(job);
      ++page;
      PageHead(job, year, page, total, false);
      row = 1;
    }
    if (pos + 1 == n) data::Log.CurrentRecord = r;
  });
  PageEnd(job);
  // The PDF ends with the contest as a picture; the printer gets the log
  // only, so without a PDF the log is not read a second time for it.
  if (kit::config::Get("pdf") != "off") {
    job.ExtraPages.push_back([page = StatisticsPage(StatisticsOfLog(data::Log.LogFile, n),
                                                    data::Settings.OwnCall, year)](cairo_t* cr, double widthPt,
                                                                                    double heightPt) {
      kit::chart::DrawStatisticsPage(cr, widthPt, heightPt, page);
    });
  }
  FinishPrint(job, kit::printout::Kind::kLog);
  ShowPrintConfirmation();
}

void ShowPrintConfirmation() {
  using kit::WriteAt;
  kit::OpenPopup({12, 10, 70, 15});
  WriteAt(2, 1, "   Die Daten wurden zum Drucken in Auftrag gegeben!");
  WriteAt(2, 3, "   Wenn dieses Programm unter Windows läuft, dann"_cp);
  WriteAt(2, 4, "   kann es bis zu einer Minute dauern bis Windows");
  WriteAt(2, 5, "   diesen Auftrag bearbeitet hat - Good old DOS!");
  WriteAt(2, 6, "   Eine Taste... ");
  kit::ReadAnswerToLastKey();
  kit::Ui.LastKey = ' ';
  kit::ClosePopup(2);
}

}  // namespace post
