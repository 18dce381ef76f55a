// The two editors of log entries and the duplicate test they share.
//
// Both read the entry, change one field per key and write it back before
// the next key is read, so every change made so far is on the file
// whichever way the editor is left. The duplicate test reads
// the file as it stood before the change, which is why it skips the edited
// entry's own position.
#include "logedit/entry_edit.h"

#include <algorithm>

#include "contest/qso_rows.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "logedit/browse_log.h"
#include "logedit/edit_notices.h"
#include "logedit/number_column.h"

namespace logedit {

using data::QsoRecord;
using data::Log;

using namespace kit::key;

std::string NextBand(const std::string& band) {
  if (band == "80m") return "40m";
  if (band == "40m") return "30m";
  return "80m";
}

std::string NextMode(const std::string& mode) { return mode == "SSB" ? "CW " : "SSB"; }

bool IsEditDupe(const QsoRecord& rec, uint32_t p) {
  kit::RecordFile second;
  kit::OpenRecordFile(second, Log.LogFileName, data::kQsoRecordSize);
  kit::DiskErrorDialog(Log.LogFileName);
  if (!kit::IsOpen(second)) return false;
  const std::string call = rec.Call.Str(), band = rec.Band.Str(), mode = rec.Mode.Str();
  bool found = false;
  uint32_t count = kit::RecordCount(second, "Logdatei " + Log.LogFileName);
  data::ScanLog(second, count, [&](uint32_t q, const QsoRecord& r) {
    if (q != p && r.Call.Str() == call && r.Mode.Str() == mode && r.Band.Str() == band) found = true;
  });
  kit::CloseRecordFile(second);
  kit::DiskErrorDialog(Log.LogFileName);
  return found;
}

namespace {

// The stored call up to its first blank (all of it when it has none).
std::string CallAsTyped(const QsoRecord& r) {
  std::string call = r.Call.Str();
  return call.substr(0, call.find(' '));
}

void TestDupe(QsoRecord& r, uint32_t p) { r.Dupe = IsEditDupe(r, p); }

// The shared field edits of both editors, at the field's screen position;
// each returns the key that ended its field (Esc there ends the editor,
// except in the call field, where it only gives the field up).
uint8_t EditTime(QsoRecord& r, int col, int row) {
  const kit::FieldResult f = kit::EditField(col, row, 6, r.Time.Str());
  r.Time.Set(kit::Cut(f.Text, 5));
  return f.Key;
}

uint8_t EditCall(QsoRecord& r, uint32_t p, int col, int row) {
  const kit::FieldResult f = kit::EditField(col, row, 13, CallAsTyped(r));
  if (f.Key == kEsc) return ' ';
  r.Call.Set(kit::Cut(f.Text + std::string(13, ' '), 13));
  TestDupe(r, p);
  return f.Key;
}

// A report of two characters gets a blank, so that "59 -" lines up with
// "599-"; the prefix comes with the key that ended its field.
kit::FieldResult ReportPrefix(int col, int row, const std::string& old) {
  kit::FieldResult f = kit::EditField(col, row, 4, kit::Cut(old, 3));
  if (f.Text.size() == 2) f.Text += ' ';
  f.Text += "-";
  return f;
}

uint8_t EditRstSent(QsoRecord& r, int col, int row) {
  const kit::FieldResult f = ReportPrefix(col, row, r.RstSent.Str());
  r.RstSent.Set(kit::Cut(f.Text + data::Settings.OwnDistrict, 6));
  return f.Key;
}

uint8_t EditRstRcvd(QsoRecord& r, int col, int row) {
  const kit::FieldResult f = ReportPrefix(col, row, r.RstRcvd.Str());
  r.RstRcvd.Set(kit::Cut(f.Text, 6));
  return f.Key;
}

uint8_t EditDistrict(QsoRecord& r, int col, int row) {
  const kit::FieldResult f = kit::EditField(col, row, 3, r.District.Str());
  r.District.Set(kit::Cut(f.Text, 2));
  return f.Key;
}

// The edit screen's number column: cells 8..13, room taken from the band
// column's padding; the time column keeps its own for the time's field.
NumberColumn EditNumbers(int n) { return NumberColumnFor(Digits(n), 8, {29, 28, 23}); }

void DrawEditScreen(int n, const QsoRecord& r, const NumberColumn& at) {
  kit::WriteAt(25, 3, "Editieren von Logeinträgen"_cp);
  kit::WriteAt(7, 6, at.Line("╔═════════F1══════F2══════F3════════F4═════════F5════F6═════F7══╗"_cp, 7));
  kit::WriteAt(7, 7, at.Line("║QSO Nr│  Zeit │ Band  │ Mode │ Rufzeichen   │S-Rep│R-Rep│Bezirk║"_cp, 7));
  kit::WriteAt(7, 8, at.Line("║──────┼───────┼───────┼──────┼──────────────┼─────┼─────┼──────║"_cp, 7));
  kit::WriteAt(7, 9, at.Line("║      │       │       │      │              │     │     │      ║"_cp, 7));
  std::string bottom = "╚"_cp;
  for (int i = 0; i < 63; ++i) bottom += "═"_cp;
  kit::WriteAt(7, 10, at.Line(bottom + "╝"_cp, 7));
  kit::WriteAt(7, 12, " F10 : E N D E");
  kit::WriteAt(at.At(16), 9, r.Time.Str());
  kit::WriteAt(at.At(24), 9, r.Band.Str());
  kit::WriteAt(at.At(32), 9, r.Mode.Str());
  if (r.Dupe) {
    kit::SetColors(4);
    kit::WriteAt(at.At(38), 9, "D");
    kit::SetColors(1);
  } else {
    kit::WriteAt(at.At(38), 9, " ");
  }
  kit::WriteAt(at.At(39), 9, r.Call.Str());
  kit::WriteAt(at.At(54), 9, kit::Cut(r.RstSent.Str(), 3));
  kit::WriteAt(at.At(60), 9, kit::Cut(r.RstRcvd.Str(), 3));
  kit::WriteAt(at.At(67), 9, r.District.Str());
  const std::string number = std::to_string(n);
  const int first = at.NumberAt(int(number.size()), 9);
  kit::WriteAt(first, 9, number);
  kit::GotoXY(first, 9);
}

// One function key of the edit screen; returns the key that decides
// whether the screen goes on (Esc: it ends).
uint8_t EditEntryKey(QsoRecord& r, uint32_t p, uint8_t scan, const NumberColumn& at) {
  switch (scan) {
    case kF1: return EditTime(r, at.At(16), 9);
    case kF2:
      r.Band.Set(NextBand(r.Band.Str()));
      kit::WriteAt(at.At(24), 9, r.Band.Str());
      TestDupe(r, p);
      return scan;
    case kF3:
      r.Mode.Set(NextMode(r.Mode.Str()));
      kit::WriteAt(at.At(32), 9, r.Mode.Str());
      TestDupe(r, p);
      return scan;
    case kF4: return EditCall(r, p, at.At(39), 9);
    case kF5: return EditRstSent(r, at.At(54), 9);
    case kF6: return EditRstRcvd(r, at.At(60), 9);
    case kF7: return EditDistrict(r, at.At(67), 9);
    case kF10: return kEsc;
    default: return scan;
  }
}

}  // namespace

void EditEntry(int n) {
  const uint32_t p = uint32_t(n - 1);
  const NumberColumn at = EditNumbers(n);
  QsoRecord r;
  kit::ClearWindow();
  uint8_t key;
  do {
    r = data::ReadLogRecord(p);
    DrawEditScreen(n, r, at);
    const kit::KeyPress k = kit::ReadKeyPress();
    key = k.Extended ? EditEntryKey(r, p, k.Code, at) : k.Code;
    data::WriteLogRecord(p, r);
  } while (key != kEsc);
  if (data::Options.OnlinePrint) PrintEditNotice(n, r);
  kit::ClearWindow();
  DrawBrowserFrame();
}

namespace {

// The rows of the newest entries, the selected one in colour pair 2.
void DrawQuickRows(uint32_t last, uint32_t top, uint32_t sel) {
  QsoRecord recs[7];
  uint32_t shown = last - top + 1;
  data::ReadQsoBlock(Log.LogFile, top, shown, recs);
  for (uint32_t i = last + 1; i-- > top;) contest::DrawQsoRow(contest::kContestTableColumns, int(last - i) + 18, recs[i - top], i == sel ? 2 : 0);
}

}  // namespace

void QuickEdit() {
  uint32_t count = data::LogRecordCount();
  // A log of a single entry can be edited here too; only an empty one not.
  if (count == 0) return;
  uint32_t last = count - 1;
  uint32_t top = last > 6 ? last - 6 : 0;
  uint32_t sel = last;
  bool changed = false;
  QsoRecord r;
  kit::WriteAt(52, 16, "F6");
  for (;;) {
    DrawQuickRows(last, top, sel);
    kit::SetColors(1);
    r = data::ReadLogRecord(sel);
    int row = int(last - sel) + 18;
    const kit::KeyPress k = kit::ReadKeyPress();
    uint8_t key = k.Code;
    if (k.Extended) {
      switch (k.Code) {
        case kF7: key = EditTime(r, 3, row); changed = true; break;
        case kF1:
          r.Band.Set(NextBand(r.Band.Str()));
          TestDupe(r, sel);
          changed = true;
          break;
        case kF2:
          r.Mode.Set(NextMode(r.Mode.Str()));
          TestDupe(r, sel);
          changed = true;
          break;
        case kF3: key = EditCall(r, sel, 26, row); changed = true; break;
        case kF4: key = EditRstSent(r, 40, row); changed = true; break;
        case kF5: key = EditRstRcvd(r, 48, row); changed = true; break;
        case kF6: key = EditDistrict(r, 52, row); changed = true; break;
        case kUp:
          ++sel;
          if (sel == last + 1) key = kEsc;  // above the newest entry: done
          break;
        case kDown: sel = std::max(sel, top + 1) - 1; break;
        case kF10: key = kEsc; break;
        default: break;
      }
    }
    if (changed) {
      data::WriteLogRecord(sel, r);
      changed = false;
    }
    last = data::LogRecordCount() - 1;
    if (key == kEsc) break;
  }
}

}  // namespace logedit
