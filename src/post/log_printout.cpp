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
#include <cstring>
#include <string_view>
#include <vector>

#include "contest/district_table.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "kit/config.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/popup.h"
#include "kit/record_scan.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "post/print_job.h"
#include "post/print_text.h"
#include "post/stats_page.h"
#include "post/stored_writer.h"

namespace post {
namespace {

constexpr uint32_t kRowsPerPage = 50;

// The table's entries by identifier, so that a row finds its district's
// entries without going through the whole table: a small open-addressing
// table of identifiers, each with its run of entries in one flat list.
class EntriesByCode {
 public:
  void Add(uint32_t key, contest::DistrictEntry* e) { pairs_.push_back({key, e}); }
  // Called once every entry is added.
  void Build() {
    std::stable_sort(pairs_.begin(), pairs_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t size = 16;
    while (size < 2 * pairs_.size()) size *= 2;
    slots_.assign(size, Slot{});
    for (size_t i = 0; i < pairs_.size();) {
      size_t j = i;
      while (j < pairs_.size() && pairs_[j].first == pairs_[i].first) ++j;
      size_t at = Home(pairs_[i].first);
      while (slots_[at].Key != kFree) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = Slot{pairs_[i].first, uint32_t(i), uint32_t(j)};
      i = j;
    }
  }
  // The entries of an identifier, in table order; empty for an unknown one.
  template <class Each>
  void ForEach(uint32_t key, Each&& each) const {
    if (slots_.empty()) return;
    for (size_t at = Home(key);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[at];
      if (s.Key == kFree) return;
      if (s.Key == key) {
        for (uint32_t i = s.Begin; i < s.End; ++i) each(pairs_[i].second);
        return;
      }
    }
  }

 private:
  static constexpr uint32_t kFree = ~uint32_t(0);  // no identifier has this key
  struct Slot {
    uint32_t Key = kFree;
    uint32_t Begin = 0, End = 0;  // its entries in pairs_
  };
  size_t Home(uint32_t key) const { return size_t((key * 0x9E3779B1u) >> 7) & (slots_.size() - 1); }
  std::vector<std::pair<uint32_t, contest::DistrictEntry*>> pairs_;
  std::vector<Slot> slots_;
};

// Every identifier of at most two characters has a byte of its own here,
// reached from the stored bytes without a probe: whether the table knows
// it, and whether it was printed on 80 m and on 40 m yet. A printout of a
// million rows asks this on most of them.
class DistrictMarks {
 public:
  static constexpr uint8_t kKnown = 1, kSeen80 = 2, kSeen40 = 4;
  DistrictMarks() : marks_(kSlots, 0) {
    for (auto& e : contest::DistrictTable.Entries)
      if (e.Code.size() <= 2) {
        marks_[SlotOf(e.Code)] = kKnown;
        byCode_.Add(CodeKey(e.Code), &e);
      }
    byCode_.Build();
  }
  // BEZ: true on the first row of a known identifier on the band (seen
  // being kSeen80 or kSeen40); its entries' print flag of that band (flag)
  // is cleared then, as the table records what the printout used up.
  bool First(std::string_view district, uint8_t seen, bool contest::DistrictEntry::*flag) {
    if (district.size() > 2) return false;
    uint8_t& m = marks_[SlotOf(district)];
    if ((m & (kKnown | seen)) != kKnown) return false;
    m |= seen;
    byCode_.ForEach(CodeKey(district), [&](contest::DistrictEntry* e) { e->*flag = false; });
    return true;
  }

 private:
  // Two characters, one character, none: 65 536 + 256 + 1 slots.
  static constexpr size_t kSlots = 65536 + 256 + 1;
  static size_t SlotOf(std::string_view code) {
    switch (code.size()) {
      case 2: return size_t(uint8_t(code[0])) << 8 | uint8_t(code[1]);
      case 1: return 65536 + uint8_t(code[0]);
      default: return 65536 + 256;
    }
  }
  // A district identifier (at most two characters) as one number.
  static uint32_t CodeKey(std::string_view code) {
    uint32_t key = uint32_t(code.size()) << 16;
    for (size_t i = 0; i < code.size(); ++i) key |= uint32_t(uint8_t(code[i])) << (8 * (1 - i));
    return key;
  }
  std::vector<uint8_t> marks_;
  EntriesByCode byCode_;
};

// First occurrences already printed in this printout.
struct PrintMarks {
  std::bitset<10> States80;   // federal states 1..9 on 80 m
  std::bitset<10> States40;   // ... on 40 m
  std::bitset<26> Letters80;  // official-station letters A..Z on 80 m
  std::bitset<26> Letters30;  // ... on 30 m
  DistrictMarks Districts;
};

// "OE" and a third character after "@" in the character order.
bool IsOeLetterCall(std::string_view call) {
  return call.size() >= 3 && call[0] == 'O' && call[1] == 'E' && uint8_t(call[2]) > '@';
}

// Adds bit to set; true when it was not there yet.
template <size_t N>
bool FirstInSet(std::bitset<N>& set, size_t bit) {
  if (set.test(bit)) return false;
  set.set(bit);
  return true;
}

bool FirstLetter(std::bitset<26>& set, std::string_view call) {
  uint8_t c = uint8_t(call[2]);
  return c >= 'A' && c <= 'Z' && FirstInSet(set, size_t(c - 'A'));
}

bool FirstState(std::bitset<10>& set, int state) {
  return state >= 1 && state <= 9 && FirstInSet(set, size_t(state));
}

namespace field = data::qso_field;

// A text field of a stored record as far as its length byte says.
std::string_view Text(const uint8_t* rec, data::TextField f) { return data::StoredText(rec, f); }

// The two multiplier cells of a row that is not a duplicate, read from
// the stored record.
void RowMarks(const uint8_t* rec, PrintMarks& m, char& bez, char& bld) {
  bez = ' ';
  bld = ' ';
  const std::string_view band = Text(rec, field::kBand), call = Text(rec, field::kCall);
  const int state = data::StoredInt16(rec, field::kState);
  bool oeLetter = IsOeLetterCall(call);
  bool first = false;
  if (band == "80m") {
    if (m.Districts.First(Text(rec, field::kDistrict), DistrictMarks::kSeen80, &contest::DistrictEntry::New80))
      bez = '1';
    first = oeLetter ? FirstLetter(m.Letters80, call) : FirstState(m.States80, state);
  } else if (band == "40m") {
    if (m.Districts.First(Text(rec, field::kDistrict), DistrictMarks::kSeen40, &contest::DistrictEntry::New40))
      bez = '1';
    first = FirstState(m.States40, state);
  } else if (band == "30m") {
    first = oeLetter && FirstLetter(m.Letters30, call);
  }
  if (first) bld = '1';
}

// The row's box pieces in code page 437: the vertical line is one byte.
constexpr char kBar = char(0xB3);

// Every field is bounded by its capacity, the number by ten digits, so a
// row (at most 91 bytes, and a field's capacity copied past its end) never
// comes near kRowRoom.
constexpr size_t kRowRoom = 128;

// " │ ", the separator between two cells.
void Sep(StoredWriter& w) {
  w.Put(' ');
  w.Put(kBar);
  w.Put(' ');
}

// The rows' numbers 1, 2, 3 ... as printed, right-aligned in three
// columns (a longer number widens the row), counted up digit by digit
// instead of converted for every row. Each number is counted on to the
// next right after it is copied: its bytes are then long in the cache when
// the next row reads them back, instead of still on their way there.
class RowNumber {
 public:
  RowNumber() {
    std::fill(std::begin(text_), std::end(text_), ' ');  // blanks before the number
    text_[kLast] = '0';
    Advance();
  }
  // Writes the current number at `out` and counts on; returns the end of
  // what it wrote. 16 bytes at `out` are overwritten.
  char* CopyTo(char* out) {
    const size_t width = std::max<size_t>(3, kLast + 1 - first_);
    // One copy of known size from the number's start: the bytes after it
    // are overwritten by the rest of the row.
    std::memcpy(out, text_ + kLast + 1 - width, 16);
    Advance();
    return out + width;
  }

 private:
  void Advance() {
    size_t i = kLast;
    while (text_[i] == '9') text_[i--] = '0';
    text_[i] = text_[i] == ' ' ? '1' : char(text_[i] + 1);
    first_ = std::min(first_, i);
  }
  static constexpr size_t kLast = 15;  // room for every 32-bit number
  char text_[2 * (kLast + 1)];         // and for 16 bytes read from the number's start
  size_t first_ = kLast;  // the first digit
};

// One row of the log from its stored record, written into `out` (room for
// kRowRoom bytes); returns its length.
size_t LogRow(char* out, RowNumber& number, const uint8_t* rec, PrintMarks& m) {
  StoredWriter w{out};
  w.Put(kBar);
  w.Put(' ');
  w.At = number.CopyTo(w.At);
  Sep(w);
  w.PutField(rec, field::kDay);
  w.Put('.');
  w.PutField(rec, field::kMonth);
  w.Put('.');
  w.PutField(rec, field::kYear);
  Sep(w);
  w.PutField(rec, field::kTime);
  Sep(w);
  w.PutField(rec, field::kBand);
  Sep(w);
  w.PutField(rec, field::kMode);
  Sep(w);
  w.PutField(rec, field::kCall);
  w.Put(kBar);
  w.Put(' ');
  w.PutField(rec, field::kRstRcvd);
  w.PutField(rec, field::kDistrict);
  Sep(w);
  w.PutField(rec, field::kRstSent);
  Sep(w);
  if (rec[field::kDupe] != 0) {
    w.Put(" DUPE ");
    w.Put(kBar);
  } else {
    char bez, bld;
    RowMarks(rec, m, bez, bld);
    w.Put(bez);
    Sep(w);
    w.Put(bld);
    w.Put(' ');
    w.Put(kBar);
  }
  return size_t(w.At - out);
}

// The page's frame in code page 437, converted once for the whole printout.
struct PagePieces {
  std::string Top = "     ╔"_cp + Run("═"_cp, 69) + "╗"_cp;
  std::string TitleOpen = "     ║  QUARNO CONTEST "_cp;
  std::string TitleClose = "  ║"_cp;
  std::string Bottom = "     ╚"_cp + Run("═"_cp, 69) + "╝"_cp;
  std::string FirstHeader = "┌─NR──┬──DATUM───┬──UTC──┬BAND─┬MODE─┬──CALL────────┬──EMPF──┬──SEND──┬BEZ┬BLD┐"_cp;
  std::string Header = "┌─NR──┬──DATUM───┬──UTC──┬BAND─┬MODE─┬──CALL────────┬──EMPF──┬──GES───┬BEZ┬BLD┐"_cp;
  std::string End = "└─────┴──────────┴───────┴─────┴─────┴──────────────┴────────┴────────┴───┴───┘"_cp;
};

const PagePieces& Pieces() {
  static const PagePieces p;
  return p;
}

// A page's head; the title's text around the page number is built once.
struct PageTitle {
  std::string Before;  // up to "Seite "
  std::string After;   // "/total" and the box's end
};

PageTitle TitleOf(int year, uint32_t total) {
  const PagePieces& p = Pieces();
  return {p.TitleOpen + std::to_string(year) + "    LOGAUSDRUCK  von " + PadLeft(data::Settings.OwnCall, 9) +
              "       Seite ",
          "/" + std::to_string(total) + p.TitleClose};
}

void PageHead(PrintJob& job, const PageTitle& title, int page, bool firstPage) {
  const PagePieces& p = Pieces();
  PrintLine(job, "");
  PrintLine(job, p.Top);
  char digits[16];
  const size_t n = size_t(std::to_chars(digits, digits + sizeof digits, page).ptr - digits);
  PrintBytes(job, title.Before);
  PrintBytes(job, std::string_view(digits, n));
  PrintLine(job, title.After);
  PrintLine(job, p.Bottom);
  PrintLine(job, "     ");
  PrintLine(job, firstPage ? p.FirstHeader : p.Header);
}

void PageEnd(PrintJob& job) {
  PrintLine(job, Pieces().End);
  PrintLine(job, "\f");
}

}  // namespace

namespace {

// The whole printout of the first n records into job, every first
// occurrence counted afresh: made once for the printer and once more for
// the PDF, which then needs neither the bytes nor the rows kept.
void WriteLogPages(PrintJob& job, int year, uint32_t n) {
  for (auto& e : contest::DistrictTable.Entries) e.New80 = e.New40 = true;
  PrintMarks marks;
  // An empty log still prints one page, and its title says so.
  const uint32_t total = std::max<uint32_t>(1, n / kRowsPerPage + (n % kRowsPerPage != 0));
  int page = 1;
  uint32_t row = 1;
  const PageTitle title = TitleOf(year, total);
  PageHead(job, title, page, true);
  auto& log = data::Log;
  const std::string place = "Lesen aus " + (log.LogFile.name.empty() ? "Logdatei " + log.LogFileName : log.LogFile.name);
  RowNumber number;
  kit::ScanRecordBytes(log.LogFile, n, place, [&](uint32_t pos, const uint8_t* rec) {
    char* at = LineRoom(job, kRowRoom);
    EndLine(job, at + LogRow(at, number, rec, marks));
    if (++row > kRowsPerPage && pos + 1 < n) {
      PageEnd(job);
      ++page;
      PageHead(job, title, page, false);
      row = 1;
    }
    if (pos + 1 == n) data::DecodeQso(rec, log.CurrentRecord);
  });
  PageEnd(job);
}

}  // namespace

void PrintLog() {
  if (!PrinterReady()) return;
  const int year = kit::Now().year;
  const uint32_t n = data::LogRecordCount();
  kit::ClearWindow();

  PrintJob job;
  job.KeepForPdf = false;  // the PDF gets the printout made once more
  WriteLogPages(job, year, n);
  // The PDF ends with the contest as a picture; the printer gets the log
  // only, so without a PDF the log is read just once.
  if (kit::config::Get("pdf") != "off") {
    job.ExtraPages.push_back([page = StatisticsPage(StatisticsOfLog(data::Log.LogFile, n),
                                                    data::Settings.OwnCall, year)](cairo_t* cr, double widthPt,
                                                                                    double heightPt) {
      kit::chart::DrawStatisticsPage(cr, widthPt, heightPt, page);
    });
  }
  FinishPrint(job, kit::printout::Kind::kLog, [year, n](PrintJob& again) { WriteLogPages(again, year, n); });
  ShowPrintConfirmation();
}

void ShowPrintConfirmation() {
  using kit::WriteAt;
  kit::OpenPopup({12, 10, 70, 15});
  WriteAt(2, 1, "   Die Daten wurden zum Drucken in Auftrag gegeben!");
  static const std::string kWindowsLine = "   Wenn dieses Programm unter Windows läuft, dann"_cp;
  WriteAt(2, 3, kWindowsLine);
  WriteAt(2, 4, "   kann es bis zu einer Minute dauern bis Windows");
  WriteAt(2, 5, "   diesen Auftrag bearbeitet hat - Good old DOS!");
  WriteAt(2, 6, "   Eine Taste... ");
  kit::ReadAnswerToLastKey();
  kit::Ui.LastKey = ' ';
  kit::ClosePopup(2);
}

}  // namespace post
