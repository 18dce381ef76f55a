// The log browser: its table, key panel, window rules, search and menus.
//
// The window is kept as the file positions top..bottom of the shown
// entries and the cursor as a QSO number (position + 1); the rules below
// move them exactly as operators know them, including the window of 14 rows
// that a deletion leaves until a page rule sets it anew. A log of a million
// entries or more widens the number column for the whole run (see
// number_column.h).
#include "logedit/browse_log.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "contest/qso_rows.h"
#include "data/qso_record.h"
#include "data/record_layout.h"
#include "data/settings.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/files.h"
#include "kit/record_scan.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "logedit/browser_help.h"
#include "logedit/delete_entry.h"
#include "logedit/entry_edit.h"
#include "logedit/log_replace.h"
#include "logedit/number_column.h"
#include "logedit/sort_log.h"

namespace logedit {

using data::QsoRecord;
using data::Log;

BrowserState Browser;

namespace {

constexpr int kRows = 15;        // table rows 5..19
constexpr int kFirstRow = 5;

// One run of the browser.
struct View {
  int count = 0;           // entries in the log
  int cursor = 0;          // QSO number of the current entry; 0 on an empty log
  int top = 0;             // file position shown in the first table row
  int bottom = -1;         // file position shown last; top - 1 when none
  size_t hitIndex = 1;     // 1-based place in MatchList of the hit F2 goes to
  bool f2Available = false;
  // Per table row, the cells [first, end) its QSO number covered when it
  // was drawn last, so that a shorter number leaves no digit of it; empty
  // after the rows were blanked.
  struct Cells {
    int first = 0, end = 0;
  } numberCells[kRows];
};

// The browser's number column: cells 3..8, room taken from the band
// column's padding, then the time column's.
NumberColumn Numbers() { return NumberColumnFor(Browser.NumberDigits, 3, {22, 17, 15}); }

void FirstPage(View& v) {
  v.top = 0;
  v.bottom = std::min(kRows - 1, v.count - 1);
}

void LastPage(View& v) {
  v.bottom = v.count - 1;
  v.top = v.count > kRows - 1 ? v.count - kRows : 0;
}

void AnchorOnCursor(View& v) {
  v.top = v.cursor - 1;
  v.bottom = v.top + kRows - 1;
  if (v.bottom >= v.count) LastPage(v);
}

void UpdateF2(View& v) { v.f2Available = v.hitIndex <= Browser.MatchList.size(); }

const std::string kEmptyRow = "║      │      │      │     │              │       │       ║"_cp;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Right-aligned in three columns; wider numbers take more.
std::string Number3(int n) {
  std::string s = std::to_string(n);
  return s.size() < 3 ? std::string(3 - s.size(), ' ') + s : s;
}

// The key panel's rows 2..23 in code page 437, made once: the panel is
// drawn anew after every key, and converting its texts each time cost a
// search more than the rows it shows.
struct KeyPanelRows {
  std::string Line = "├"_cp + Repeat("─"_cp, 15) + "┤"_cp;
  std::string Blank = "│               │"_cp;
  std::string Rows[22] = {
      "┌"_cp + Repeat("─"_cp, 15) + "┐"_cp,  // row 2
      "│F1 :           │"_cp, "│Suche Rufzeich.│"_cp, Line, Blank, Blank, Line,
      "│F3 :           │"_cp, "│Eintrag ändern │"_cp, Line,
      "│F4 :           │"_cp, "│Eintrag löschen│"_cp, Line,
      "│F5 :           │"_cp, "│Sortieren      │"_cp, Line,
      "│F6 :           │"_cp, "│Hilfe          │"_cp, Line,
      "│F10 :          │"_cp, "│E N D E        │"_cp,
      "└"_cp + Repeat("─"_cp, 15) + "┘"_cp,  // row 23
  };
  std::string NextHit = "Nächst. Eintrag"_cp;
};

void DrawKeyPanel(const View& v) {
  static const KeyPanelRows panel;
  int row = 2;
  for (const std::string& text : panel.Rows) kit::WriteAt(63, row++, text);

  if (v.f2Available) {
    kit::WriteAt(64, 6, "F2 :           ");
    kit::WriteAt(64, 7, panel.NextHit);
    kit::WriteAt(69, 6, kit::Cut(Browser.SearchText, 10));
  } else {
    kit::SetColors(0);
    kit::WriteAt(64, 6, "F2 :           ");
    kit::WriteAt(64, 7, panel.NextHit);
    kit::WriteAt(69, 6, std::string(10, ' '));
    kit::SetTextColor(10);
  }
}

void SetRowColor(bool isCursor) {
  if (isCursor) kit::SetTextColor(15);
  else kit::SetColors(0);
}

// The browser's table: the QSO number first, the received report and the
// district together in the "R-Rep" column.
constexpr contest::QsoRowColumns kBrowserColumns{10, 18, 25, 30, 31, 45, 53, 57};

contest::QsoRowColumns RowColumns(const NumberColumn& n) {
  const auto& c = kBrowserColumns;
  return {n.At(c.Time), n.At(c.Band), n.At(c.Mode), n.At(c.DupeMark), n.At(c.Call), n.At(c.RstSent),
          n.At(c.RstRcvd), n.At(c.District)};
}

// The QSO number in its column, right-aligned in three cells from column
// 4; a longer number takes more to the right, then, where the column ends,
// the cell before. Digits of the row's former number that it does not
// cover are blanked.
void DrawNumber(View& v, int k, int row, int number, const NumberColumn& numbers) {
  const std::string text = Number3(number);
  const int first = numbers.NumberAt(int(text.size()), 4), end = first + int(text.size());
  kit::WriteAt(4, row, "   ");
  kit::WriteAt(first, row, text);
  View::Cells& before = v.numberCells[k];
  if (before.end > before.first) {
    if (before.first < first) kit::WriteAt(before.first, row, std::string(size_t(first - before.first), ' '));
    const int from = std::max(end, 7);
    if (before.end > from) kit::WriteAt(from, row, std::string(size_t(before.end - from), ' '));
  }
  before = {first, end};
}

void DrawRows(View& v) {
  int shown = v.bottom - v.top + 1;
  if (shown <= 0) return;
  // One read for the whole window: paging costs one positioned read.
  QsoRecord recs[kRows];
  data::ReadQsoBlock(Log.LogFile, uint32_t(v.top), uint32_t(shown), recs);
  const NumberColumn numbers = Numbers();
  const contest::QsoRowColumns columns = RowColumns(numbers);
  for (int k = 0; k < shown; ++k) {
    const QsoRecord& r = recs[k];
    int number = v.top + k + 1;
    int row = kFirstRow + k;
    bool isCursor = number == v.cursor;
    contest::DrawQsoRow(columns, row, r, [isCursor] { SetRowColor(isCursor); });
    DrawNumber(v, k, row, number, numbers);
  }
  kit::GotoXY(64, 18);
  kit::SetTextColor(10);
}

// Whether the call sign of a stored record, as entered, is `text`: the
// stored call up to its first blank, empty when it holds none. Read from
// the stored bytes, as nothing else of the record matters here.
// A text without blanks is the call exactly when the stored call begins
// with it and has a blank right after it, which is all that is compared.
bool CallIs(const uint8_t* record, std::string_view text, bool textHasBlank) {
  const std::string_view call = data::StoredText(record, data::qso_field::kCall);
  if (!text.empty() && !textHasBlank)
    return call.size() > text.size() && call[text.size()] == ' ' && call.compare(0, text.size(), text) == 0;
  const size_t blank = call.find(' ');
  return blank == std::string_view::npos ? text.empty() : call.substr(0, blank) == text;
}

// CallIs for a text of 1..13 characters without blanks, tried on the 16
// stored bytes after the length byte at once: the text and a blank must
// stand there, and the stored length must reach past them. A search of a
// long log spends its time in this test, record by record.
class CallWithBlankAfter {
 public:
  explicit CallWithBlankAfter(std::string_view text) {
    uint8_t want[16] = {}, mask[16] = {};
    for (size_t i = 0; i < text.size(); ++i) want[i] = uint8_t(text[i]);
    want[text.size()] = ' ';
    std::fill_n(mask, text.size() + 1, uint8_t(0xFF));
    std::memcpy(want_, want, 16);
    std::memcpy(mask_, mask, 16);
    // A stored call is never longer than its field, whatever its length
    // byte says, so a text that fills the field is never followed by a blank.
    shorterThan_ = text.size() < size_t(kCall.capacity) ? unsigned(text.size()) : 255u;
  }
  bool operator()(const uint8_t* record) const {
    uint64_t lo, hi;
    std::memcpy(&lo, record + kCall.offset + 1, 8);
    std::memcpy(&hi, record + kCall.offset + 9, 8);
    return (((lo ^ want_[0]) & mask_[0]) | ((hi ^ want_[1]) & mask_[1])) == 0 && record[kCall.offset] > shorterThan_;
  }

 private:
  static constexpr data::TextField kCall = data::qso_field::kCall;
  static_assert(kCall.offset + 17 <= data::qso_field::kSize, "the 16 bytes after the length byte lie in the record");
  uint64_t want_[2];
  uint64_t mask_[2];
  unsigned shorterThan_;  // the stored length byte must exceed it
};

void FindCall(const View& v) {
  Browser.MatchList.clear();
  std::string preset = data::Options.AutoPrefixOE ? "OE" : "";
  kit::WriteAt(2, 23, "Rufzeichen? : ");
  Browser.SearchText = kit::Cut(kit::EditField(16, 23, 13, preset).Text, 13);
  kit::WriteAt(2, 23, std::string(28, ' '));
  // The whole log in file order, as stored.
  const std::string place = "Lesen aus " + (Log.LogFile.name.empty() ? "Logdatei " + Log.LogFileName : Log.LogFile.name);
  const std::string& text = Browser.SearchText;
  const bool textHasBlank = text.find(' ') != std::string::npos;
  std::vector<int32_t>& hits = Browser.MatchList;
  if (text.empty() || textHasBlank || text.size() > size_t(data::qso_field::kCall.capacity) ||
      Log.LogFile.recordSize != data::qso_field::kSize) {
    kit::ScanRecordBytes(Log.LogFile, uint32_t(v.count), place, [&](uint32_t p, const uint8_t* record) {
      if (CallIs(record, text, textHasBlank)) hits.push_back(int32_t(p + 1));
    });
    return;
  }
  const CallWithBlankAfter matches(text);
  kit::ScanRecordBlocks(Log.LogFile, uint32_t(v.count), place, [&](uint32_t first, uint32_t n, const uint8_t* bytes) {
    for (uint32_t i = 0; i < n; ++i)
      if (matches(bytes + size_t(i) * data::qso_field::kSize)) hits.push_back(int32_t(first + i + 1));
  });
}

void SearchKeyPressed(View& v) {
  FindCall(v);
  v.hitIndex = 1;
  v.f2Available = false;
  if (Browser.MatchList.empty()) {
    kit::WriteAt(27, 23, "Keinen Eintrag gefunden!");
    kit::Beep(500, 500);
    kit::Delay(1400);
    kit::WriteAt(27, 23, std::string(24, ' '));
  } else {
    v.cursor = Browser.MatchList[0];
  }
  v.hitIndex = 2;
  UpdateF2(v);
  AnchorOnCursor(v);
}

void NextHitPressed(View& v) {
  if (!v.f2Available) return;
  // A deletion may have shortened the log since the search.
  v.cursor = std::min<int>(Browser.MatchList[v.hitIndex - 1], v.count);
  ++v.hitIndex;
  UpdateF2(v);
  AnchorOnCursor(v);
}

void DeletePressed(View& v) {
  if (v.cursor < 1 || v.cursor > v.count) return;
  kit::SetColors(4);
  const std::string question = "Wollen Sie wirklich Eintrag " + std::to_string(v.cursor) + " löschen? (J/N)"_cp;
  kit::WriteAt(10, 23, question);
  unsigned char answer = kit::UpCase(kit::ReadAnswerKey());
  kit::SetColors(1);
  // 51 blanks cover the question up to an eight-digit number; a longer
  // one is covered whole too.
  kit::WriteAt(10, 23, std::string(std::max<size_t>(51, question.size()), ' '));
  if (answer != 'J') return;
  v.count = DeleteEntry(v.cursor);
  v.cursor = std::max(v.cursor - 1, 1);
  v.top = std::max(v.top - 1, 0);
  v.bottom = v.bottom - 1;
}

void SortMenu() {
  kit::WriteAt(2, 21, "Sortiermöglichkeiten: 1: Datum & Zeit         4: Rufzeichen"_cp);
  kit::WriteLn();
  kit::Write("                       2: Band/Freqenz         5: Kenner");
  kit::WriteLn();
  kit::Write("                       3: Mode");
  unsigned char choice = kit::UpCase(kit::ReadAnswerKey());
  kit::WriteAt(2, 21, std::string(60, ' '));
  kit::WriteAt(1, 22, std::string(25, ' ') + "Die Daten werden sortiert!" + std::string(9, ' '));
  kit::WriteAt(1, 23, std::string(60, ' '));
  if (choice >= '1' && choice <= '5') SortLog(choice - '0');
  kit::WriteAt(2, 22, std::string(60, ' '));
}

}  // namespace

void DrawBrowserFrame() {
  const NumberColumn n = Numbers();
  kit::WriteAt(2, 2, n.Line("╔"_cp + Repeat("═"_cp, 57) + "╗"_cp, 2));
  kit::WriteAt(2, 3, n.Line("║QSO Nr│ Zeit │ Band │Mode │ Rufzeichen   │ S-Rep │ R-Rep ║"_cp, 2));
  kit::WriteAt(2, 4, n.Line("╠══════│══════│══════│═════│══════════════│═══════│═══════╣"_cp, 2));
  DrawEmptyBrowserRows();
  kit::WriteAt(2, 20, n.Line("╚"_cp + Repeat("═"_cp, 57) + "╝"_cp, 2));
}

void DrawEmptyBrowserRows() {
  const std::string empty = Numbers().Line(kEmptyRow, 2);
  for (int row = kFirstRow; row < kFirstRow + kRows; ++row) kit::WriteAt(2, row, empty);
}

void BrowseLog() {
  using namespace kit::key;
  kit::SetTextColor(10);
  ReopenLogOrStop();
  View v;
  v.count = int(data::LogRecordCount());
  Browser.NumberDigits = Digits(v.count);
  v.cursor = v.count;
  LastPage(v);
  v.f2Available = false;
  kit::ClearWindow();
  DrawBrowserFrame();

  bool leave = false;
  while (!leave) {
    DrawKeyPanel(v);
    DrawRows(v);
    kit::KeyPress k;
    do k = kit::ReadKeyPress();
    while (!k.Extended && k.Code != kEsc && k.Code != kEnter);
    if (!k.Extended) {
      if (k.Code == kEsc) break;
      k.Code = kF3;  // Enter works as F3
    }
    switch (k.Code) {
      case kUp:
        --v.cursor;
        if (v.cursor <= v.top) {
          --v.top;
          if (v.top < 0) {
            v.cursor = 1;
            v.top = 0;
          } else {
            --v.bottom;
          }
        }
        break;
      case kDown:
        ++v.cursor;
        if (v.cursor > v.bottom + 1) {
          ++v.bottom;
          if (v.bottom > v.count - 1) {
            v.bottom = v.count - 1;
            v.cursor = v.count;
          } else {
            ++v.top;
          }
        }
        break;
      case kPgUp:
        v.cursor = std::max(v.cursor - kRows, 1);
        v.top -= kRows;
        v.bottom -= kRows;
        if (v.top < 0) FirstPage(v);
        break;
      case kPgDn:
        v.cursor = std::min(v.cursor + kRows, v.count);
        v.top += kRows;
        v.bottom += kRows;
        if (v.bottom > v.count - 1) LastPage(v);
        break;
      case kHome:
        v.cursor = 1;
        FirstPage(v);
        break;
      case kEnd:
        v.cursor = v.count;
        LastPage(v);
        break;
      case kF1: SearchKeyPressed(v); break;
      case kF2: NextHitPressed(v); break;
      case kF3:
        if (v.cursor >= 1 && v.cursor <= v.count) EditEntry(v.cursor);
        std::fill(std::begin(v.numberCells), std::end(v.numberCells), View::Cells{});  // the rows are blank again
        break;
      case kF4:
        DeletePressed(v);
        std::fill(std::begin(v.numberCells), std::end(v.numberCells), View::Cells{});
        break;
      case kF5: SortMenu(); break;
      case kF6: ShowBrowserHelp(); break;
      case kF10: leave = true; break;
      default: break;
    }
  }
}

}  // namespace logedit
