// The contest entry screen: district grid, multiplier box, entry table with
// the last seven QSOs, the panel with statistics and UTC clock, the QSO
// loop that logs each exchange, and the function keys of the entry fields.
#include "contest/entry_screen.h"

#include <algorithm>
#include <functional>

#include "callinfo/callinfo_file.h"
#include "contest/contest_help.h"
#include "contest/district_table.h"
#include "contest/call_index.h"
#include "contest/exchange_entry.h"
#include "contest/online_print.h"
#include "contest/qso_rows.h"
#include "contest/rate_stats.h"
#include "contest/rate_window.h"
#include "contest/rig_follow.h"
#include "contest/stats.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "kit/config.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "kit/version.h"

namespace contest {

using data::kQsoRecordSize;
using data::QsoRecord;
using data::Log;
using data::LogRecordCount;
using data::ReadLogRecord;
using data::ReopenLogFile;

EntryState Entry;

namespace {

using kit::WriteAt;

const char* const kEmptyTableRow = "║      │       │      │              │       │       ║";

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string ClockTextOf(const kit::DateTime& t) { return TwoDigits(t.hour) + ":" + TwoDigits(t.minute); }

void DrawGrid() {
  kit::SetColors(0);
  int n = std::min<int>(int(DistrictTable.Entries.size()), kGridDistricts);
  for (int k = 1; k <= n; ++k) WriteAt(GridCol(k), GridRow(k), DistrictTable.Entries[size_t(k - 1)].Code);
}

// The frame texts below are converted to code page 437 once (static):
// the frames are drawn at every start and parts of them after every QSO.

const std::string& EmptyTableRow() {
  static const std::string row = kit::Utf8ToCp437(kEmptyTableRow);
  return row;
}

// "│ QSO Nr.: " and the number of the next QSO.
std::string QsoNumberText(uint32_t number) {
  static const std::string label = "│ QSO Nr.: "_cp;
  return label + std::to_string(number);
}

void DrawFrames(uint32_t count) {
  static const std::string box[] = {
      "╔════╦OE1═OE2═OE3═OE4═OE5═OE6═OE7═OE8═OE9╦OEC═OEH═OEP╗"_cp,
      "║80m ║   │   │   │   │   │   │   │   │   ║           ║"_cp,
      "║40m ║   │   │   │   │   │   │   │   │   ║           ║"_cp,
      "╚════╩═══════════════════════════════════╩OEY════════╝"_cp,
      "╔══F7═════F1══════F2══════F3:EDIT═══════F4══════F5═══╗"_cp,
      "║ Zeit │ Band  │ Mode │  Rufzeichen  │ S-Rep │ R-Rep ║"_cp,
      "║──────┼───────┼──────┼──────────────┼───────┼───────║"_cp,
  };
  static const std::string bottom = "╚════════════════════════════════════════════════════╝"_cp;
  // The panel; rows 3 and 5 are written with their figures below.
  static const std::string fixedPanel[] = {
      "┌────────────────────┐"_cp, "│   QUARNO CONTEST   │"_cp, ""_cp,
      "│════════════════════│"_cp, ""_cp,                       "│────────────────────│"_cp,
      "│ W.QSO's:           │"_cp, "│ Länder :           │"_cp, "│ Bezirke:           │"_cp,
      "│════════════════════│"_cp, "│ Punkte :           │"_cp, "│════════════════════│"_cp,
      "│ UTC  │             │"_cp, "│════════════════════│"_cp, "│    │  80m  │  40m  │"_cp,
      "│────┼───────┼───────│"_cp, "│SSB │       │       │"_cp, "│────┼───────┼───────│"_cp,
      "│CW  │       │       │"_cp, "│════════════════════│"_cp, "│Bezirk:             │"_cp,
      "│                    │"_cp, "│════════════════════│"_cp, "│ F10:ENDE │ F6:HILFE│"_cp,
      "└────────────────────┘"_cp,
  };
  static const std::string versionLeft = "│  V"_cp, versionRight = " von QQ0XQX  │"_cp, panelEdge = "│"_cp;
  kit::SetTextColor(10);
  for (int row = 10; row <= 16; ++row) WriteAt(2, row, box[row - 10]);
  for (int row = 17; row <= 24; ++row) WriteAt(2, row, EmptyTableRow());
  WriteAt(2, 25, bottom);

  for (int row = 1; row <= 25; ++row) {
    if (row == 3) WriteAt(58, row, versionLeft + kit::VersionText + versionRight);
    else if (row == 5) WriteAt(58, row, QsoNumberText(count + 1));
    else WriteAt(58, row, fixedPanel[row - 1]);
  }
  WriteAt(79, 5, panelEdge);

  kit::SetTextColor(12);
  WriteAt(51, 6, "40m");
  kit::SetTextColor(11);
  WriteAt(51, 7, "80m");
  kit::SetTextColor(14);
  WriteAt(51, 8, "40&80m");
}

// The newest seven records of the log as the entry table shows them,
// kept from one QSO to the next so that a QSO need not read them back.
// They stand for the log only while it shows the stamp taken after this
// screen's last QSO: a log written by anything else in between is read.
struct RecentRecords {
  uint32_t Count = 0;      // records of the log these are the newest of
  kit::FileStamp Stamp;    // the log after the last QSO's sync; size -1: not known
  QsoRecord Newest[7];     // Newest[i] is record Count - 1 - i, as stored
};
RecentRecords Recent;

// The kept records in their rows, the newest in row 18.
void DrawRecent() {
  const uint32_t shown = std::min<uint32_t>(Recent.Count, 7);
  for (uint32_t i = 0; i < shown; ++i) DrawQsoRow(kContestTableColumns, 18 + int(i), Recent.Newest[i], 0);
  kit::SetColors(1);
}

// The newest seven of `count` records, the newest in row 18, read in one go.
void ShowLastSeven(uint32_t count) {
  const uint32_t lowest = count > 7 ? count - 7 : 0;
  QsoRecord rows[7];
  if (count > lowest) ReadQsoBlock(Log.LogFile, lowest, count - lowest, rows);
  Recent.Count = count;
  Recent.Stamp = {};
  for (uint32_t q = lowest; q < count; ++q) Recent.Newest[count - 1 - q] = rows[q - lowest];
  DrawRecent();
}

// The record as a read of the log gives it back once it is written.
QsoRecord StoredForm(const uint8_t* bytes) {
  QsoRecord stored;
  data::DecodeQso(bytes, stored);
  return stored;
}

// The table after `stored` was appended at `p` to a log that showed
// `before` just ahead of the append: from the kept records where they
// still stand for the log, else read.
void ShowLastSevenAfter(uint32_t p, const kit::FileStamp& before, const QsoRecord& stored) {
  if (Recent.Stamp.size < 0 || Recent.Stamp != before || Recent.Count != p) {
    ShowLastSeven(p + 1);
    return;
  }
  std::copy_backward(Recent.Newest, Recent.Newest + 6, Recent.Newest + 7);
  Recent.Newest[0] = stored;
  Recent.Count = p + 1;
  Recent.Stamp = {};
  DrawRecent();
}

// The panel's figures of a log of `count` records.
void ShowStateMultsAndScore(uint32_t count) {
  Stats.ValidQsoCount = int32_t(count) - Stats.DupeCount;
  WriteAt(69, 7, std::to_string(Stats.ValidQsoCount));
  WriteAt(69, 8, std::to_string(Stats.StateMultCount));
  ComputeScore(count);
  WriteAt(69, 11, std::to_string(Stats.Score));
}

// What the screen keeps of the log besides the counts, gathered block by
// block in the pass that counts: the pace figures and the call index. From
// two blocks on they are gathered on helper threads side by side, each
// into figures of its own slot and the call hashes of its own records; the
// blocks are then taken in file order, their figures added to the
// screen's and their records chained into the index, so that both end as
// a pass record by record leaves them.
class ScreenFigures : public BlockGatherer {
 public:
  ScreenFigures() : indexed_(Exchange.Index.Enabled) {}
  unsigned Helpers() const override { return 7; }
  void Plan(unsigned slots, uint32_t records, uint32_t perBlock) override {
    Rates = RateFigures{};
    Rates.Times.reserve(records + 1024);  // room for a contest's QSOs
    // The slots' figures are kept from pass to pass with the room their
    // lists grew to: lists grown anew at every start cost page faults.
    if (blocks_.size() < slots) blocks_.resize(slots);
    if (indexed_) {
      ClearCallIndex(records + 1024);
      SizeCallIndex(records);
      hashes_.resize(slots);
      for (std::vector<uint32_t>& h : hashes_) h.resize(perBlock);
    }
  }
  void Gather(unsigned slot, uint32_t, uint32_t n, const uint8_t* bytes) override {
    RateFigures& f = blocks_[slot];
    f.Records = 0;
    f.Dupes = f.Untimed = 0;
    f.Totals = {};
    f.Times.clear();  // cleared, not new: the slot keeps the room it had
    f.Late.clear();
    f.Hours.clear();
    RatePass(f).Add(bytes, n);
    if (indexed_) HashCalls(n, bytes, hashes_[slot].data());
  }
  void Take(unsigned slot, uint32_t first, uint32_t n) override {
    TakeRatesOfLater(Rates, blocks_[slot]);
    if (indexed_) ChainCalls(first, n, hashes_[slot].data());
  }
  void Finish() {
    FinishRates(Rates);
    if (indexed_) FinishChainedCallIndex(Rates.Records);
  }

 private:
  static std::vector<RateFigures>& KeptSlotFigures() {
    static std::vector<RateFigures> kept;
    return kept;
  }

  bool indexed_;
  std::vector<RateFigures>& blocks_ = KeptSlotFigures();  // per slot; passes do not nest
  // Per slot, the key hashes of its block's calls, which its take chains
  // into the index: kept apart from the index's links, so that the links
  // are written once, on the calling thread, and only the hashes come over
  // from the helper.
  std::vector<std::vector<uint32_t>> hashes_;
};

// One pass over the log: the district marks and the States they correct
// (written back), the state marks of the corrected States, the pace
// figures and the call index; the grid, the stars and the panel drawn
// from them.
void StartRecount() {
  const uint32_t count = LogRecordCount();
  ShowLastSeven(count);
  ScreenFigures figures;
  const LogTally tally = RecountLog(figures);
  figures.Finish();
  DrawGridHits(tally);
  WriteAt(69, 9, std::to_string(Stats.DistrictMultCount));
  ShowStateMarks(tally);
  ShowStateMultsAndScore(tally.Records);
  ShowClock();
  Entry.RecountPending = false;
}

// "*" for every official-station letter counted; 30 m one column left.
void DrawOfficialMarks() {
  for (int band = 0; band < 2; ++band) {
    const bool* worked = band == 0 ? Stats.OfficialWorked80 : Stats.OfficialWorked30;
    int shift = band == 0 ? 0 : -1;
    for (int i = 0; i < 26; ++i) {
      if (!worked[i]) continue;
      char letter = char('A' + i);
      switch (letter) {
        case 'C': WriteAt(45 + shift, 11, "*"); break;
        case 'H': WriteAt(49 + shift, 11, "*"); break;
        case 'P': WriteAt(53 + shift, 11, "*"); break;
        case 'Y': WriteAt(45 + shift, 12, "*"); break;
        default:
          WriteAt(49 + shift, 12, "*");
          WriteAt(48, 13, "OE?");
          break;
      }
    }
  }
}

// Each QSO entry starts on a freshly opened log; a failure here ends the
// program, as any failing record access does. After a QSO its reopen has
// just made sure the log is the file its name leads to, open as an open
// leaves it, so the entry takes that one.
void OpenLogForEntry() {
  data::OpenLog(data::LogOpen::Existing, "Öffnen von Logdatei "_cp);
}

// The sent report as the record will get it: prefix and own district.
std::string SentReport() { return kit::Cut(Entry.CurRstSent + data::Settings.OwnDistrict, 6); }

// The two reports of the entry row exactly as they will be logged, each
// over its whole width, so that a shorter one leaves nothing of the one
// before (the received report ends where the district field starts).
void ShowReports() {
  std::string sent = SentReport(), rcvd = kit::Cut(Entry.CurRstRcvd, 4);
  sent.resize(6, ' ');
  rcvd.resize(4, ' ');
  WriteAt(40, 17, sent);
  WriteAt(48, 17, rcvd);
}

void ShowEntryRow() {
  auto& e = Entry;
  kit::SetTextColor(15);
  WriteAt(11, 17, e.CurBand);
  WriteAt(19, 17, e.CurMode);
  ShowReports();
}

// The new record of the accepted exchange.
QsoRecord CompleteRecord(const ExchangeResult& x) {
  auto& e = Entry;
  QsoRecord r;
  r.State = x.State;
  r.Call.Set(x.PaddedCall);
  r.District.Set(x.District);
  // One reading of the clock for time and date, so a QSO at midnight gets
  // the date that belongs to its time.
  const kit::DateTime utc = UtcNow();
  if (!e.ManualTime.empty()) {
    r.Time.Set(e.ManualTime);
    r.Seconds.Set("00");
  } else {
    r.Time.Set(ClockTextOf(utc));
    r.Seconds.Set(TwoDigits(utc.second));
  }
  e.LastTime = r.Time.Str();
  std::string year = std::to_string(utc.year);
  r.Year.Set(year.size() >= 4 ? year.substr(2, 2) : year);
  r.Month.Set(TwoDigits(utc.month));
  r.Day.Set(TwoDigits(utc.day));
  r.Band.Set(e.CurBand);
  r.Freq.Set(e.CurFreq);
  r.Mode.Set(e.CurMode);
  r.RstSent.Set(SentReport());
  r.RstRcvd.Set(e.CurRstRcvd);
  r.Dupe = false;
  if (e.CurMode == "CW ") e.CurRstSent = e.CurRstRcvd = "599-";
  if (e.CurMode == "SSB") e.CurRstSent = e.CurRstRcvd = "59 -";
  return r;
}

// Logs the QSO; true when the log stands open on its name afterwards.
bool LogTheQso(const ExchangeResult& x) {
  kit::SetTextColor(10);
  WriteAt(69, 9, std::to_string(Stats.DistrictMultCount));
  RewriteBandModePanel();
  DrawBandModeMarker();
  DrawOfficialMarks();
  const QsoRecord record = CompleteRecord(x);
  // Encoded once: the bytes go to the log and stand for the record in the
  // table and the pace figures.
  uint8_t bytes[kQsoRecordSize];
  data::EncodeQso(record, bytes);
  kit::FileStamp before;
  const uint32_t p = LogRecordCount(before);
  data::WriteStoredLogRecord(p, bytes);
  if (data::Options.OnlinePrint) {
    // On the disk before the printer is touched: a printer that fails or
    // waits for the operator must not cost the QSO.
    kit::SyncRecordFile(Log.LogFile, "Sichern von Logdatei " + Log.LogFileName);
    PrintQsoOnline(record, p);
  }
  // The append made the log one record longer (a tail shorter than a
  // record, left by a full disk, is overwritten by it).
  const uint32_t count = p + 1;
  kit::SetTextColor(10);
  WriteAt(2, 17, EmptyTableRow());
  ShowLastSevenAfter(p, before, StoredForm(bytes));
  kit::SetColors(1);
  WriteAt(58, 5, QsoNumberText(p + 2));
  WriteAt(69, 9, std::to_string(Stats.DistrictMultCount));
  // The log grew by this record only, unless it was changed behind the
  // screen's back: then it is counted whole.
  if (CallIndexHolds(p)) {
    AddToStateMults(record);
    AddToCallIndex(record);
    AddToRates(Rates, bytes);
  } else {
    RecountStates();
  }
  ShowStateMultsAndScore(count);
  const kit::FileStamp after = ReopenLogFile();
  // The kept records stand for the log while it stays as this QSO left it.
  if (after.size >= 0 && after.size / kQsoRecordSize == int64_t(count) && Recent.Count == count) Recent.Stamp = after;
  return kit::IsOpen(Log.LogFile);
}

void ChangeReport(int col, std::string& report) {
  std::string typed = kit::EditField(col, 17, 3, kit::Cut(report, 3)).Text;
  if (typed.size() == 2) typed += ' ';
  report = kit::Cut(typed + "-", 6);
}

}  // namespace

void RecountStates() {
  ScreenFigures figures;
  CountStateMults(figures);
  figures.Finish();
}

bool UtcFromSystemClock() { return kit::config::Get("utc") == "system"; }

kit::DateTime UtcNow() {
  // The system knows UTC; an offset kept by hand is wrong for half the year.
  if (UtcFromSystemClock()) return kit::SystemUtc();
  // The offset moves the whole point in time, so hours below the offset
  // fall on the day before (and the month or year before).
  return kit::CalendarTime(kit::CalendarSeconds(kit::Now()) + int64_t(data::Settings.UtcOffset) * 3600);
}

void ShowClock() {
  std::string text = ClockTextOf(UtcNow());
  if (Entry.RecountPending) Entry.ClockText.clear();
  if (text == Entry.ClockText) return;
  WriteAt(69, 13, text);
  Entry.ClockText = text;
}

void DrawBandModeMarker() {
  const auto& e = Entry;
  int row = e.CurMode == "SSB" ? 17 : e.CurMode == "CW " ? 19 : 0;
  int col = e.CurBand == "80m" ? 65 : e.CurBand == "40m" ? 73 : 0;
  if (row && col) WriteAt(col, row, "  a ");
}

void RewriteBandModePanel() {
  static const std::string ssb = "SSB │       │       │"_cp, cw = "CW  │       │       │"_cp;
  kit::SetTextColor(10);
  WriteAt(59, 17, ssb);
  WriteAt(59, 19, cw);
}

ContestAction HandleContestKey(uint8_t scan) {
  using namespace kit::key;
  using enum ContestAction;
  auto& e = Entry;
  if (TuneRig(scan)) return Stay;
  switch (scan) {
    case kF1:
      if (e.CurBand == "80m") e.CurBand = "40m", e.CurFreq = "7.0 ";
      else if (e.CurBand == "40m") e.CurBand = "30m", e.CurFreq = "10.";
      else e.CurBand = "80m", e.CurFreq = "3.5 ";
      WriteAt(11, 17, e.CurBand);
      RewriteBandModePanel();
      return Stay;
    case kF2:
      if (e.CurMode == "SSB") e.CurMode = "CW ", e.CurRstSent = e.CurRstRcvd = "599-";
      else e.CurMode = "SSB", e.CurRstSent = e.CurRstRcvd = "59 -";
      WriteAt(19, 17, e.CurMode);
      ShowReports();
      RewriteBandModePanel();
      return Stay;
    case kF3: return Browse;
    case kF4:
      ChangeReport(40, e.CurRstSent);
      ShowReports();
      return Stay;
    case kF5:
      ChangeReport(48, e.CurRstRcvd);
      ShowReports();
      return Stay;
    case kF6: ShowContestHelp(); return Stay;
    case kF7:
    case kAltZ: e.ManualTime = kit::Cut(kit::EditField(3, 17, 6, e.LastTime).Text, 5); return Stay;
    case kF8: ShowRateWindow(); return Stay;
    case kF9: ShowDistrictInfo(); return Stay;
    case kF10:
      kit::ClearWindow();
      return Leave;
    case kAltW: return Restart;
    case kDown: return QuickEdit;
    default: return Stay;
  }
}

ContestAction ContestScreen() {
  auto& e = Entry;
  kit::ClearWindow();
  // The cleared screen shows no clock, whatever an earlier run showed.
  e.ClockText.clear();
  // What an earlier run knew of the log may be out of date.
  Recent = RecentRecords{};
  ClearCallIndex();
  Rates = RateFigures{};
  if (kit::FileExists(Log.LogFileName)) {
    e.RecountPending = true;
  } else {
    // The log vanished under us: start a new one with a clean table.
    LoadDistrictTable();
    data::OpenLog(data::LogOpen::Create);
  }
  DrawGrid();
  DrawFrames(kit::IsOpen(Log.LogFile) ? LogRecordCount() : 0);
  RigScreenStart();
  kit::SetTextColor(10);
  DrawBandModeMarker();
  if (e.RecountPending) StartRecount();
  // What was typed before the screen stood (in the menu, say) was not meant
  // for its call field; what comes from here on is kept from field to field.
  kit::FlushKeys();

  for (bool reopened = false;;) {
    DrawOfficialMarks();
    e.ManualTime.clear();
    if (!reopened) OpenLogForEntry();
    ShowEntryRow();
    Exchange.PaddedCall.clear();
    const ExchangeResult x = EnterExchange();
    // The screen opens again after all but Leave, on a log that the browser
    // or the quick edit may have changed meanwhile.
    if (x.Action != ContestAction::Stay && x.Action != ContestAction::Leave) e.RecountPending = true;
    callinfo::ClearInfoLine();
    if (x.Action != ContestAction::Stay) return x.Action;
    reopened = LogTheQso(x);
  }
}

}  // namespace contest
