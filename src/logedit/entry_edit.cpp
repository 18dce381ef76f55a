// The two editors of log entries and the duplicate test they share.
//
// Both read the entry into CurrentRecord, change one field per key and
// write it back before the next key is read, so every change made so far is
// on the file whichever way the editor is left. The duplicate test reads
// the file as it stood before the change, which is why it skips the edited
// entry's own position.
#include "logedit/entry_edit.h"

#include <algorithm>

#include "contest/qso_record.h"
#include "frame/settings.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "logedit/browse_log.h"
#include "logedit/edit_notices.h"

namespace logedit {

using contest::Log;
using contest::QsoRecord;
using namespace kit::key;

std::string NextBand(const std::string& band) {
  if (band == "80m") return "40m";
  if (band == "40m") return "30m";
  return "80m";
}

std::string NextMode(const std::string& mode) { return mode == "SSB" ? "CW " : "SSB"; }

bool IsEditDupe(const QsoRecord& rec, uint32_t p) {
  kit::RecordFile second;
  kit::OpenRecordFile(second, Log.LogFileName, contest::kQsoRecordSize);
  kit::DiskErrorDialog(Log.LogFileName);
  if (!kit::IsOpen(second)) return false;
  const std::string call = rec.Call.Str(), band = rec.Band.Str(), mode = rec.Mode.Str();
  bool found = false;
  uint32_t count = kit::RecordCount(second, "Logdatei " + Log.LogFileName);
  contest::ScanLog(second, count, [&](uint32_t q, const QsoRecord& r) {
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

// The shared field edits of both editors, at the field's screen position.
void EditTime(QsoRecord& r, int col, int row) {
  kit::EditField(col, row, 6, r.Time.Str());
  r.Time.Set(kit::Cut(kit::Ui.Scratch, 5));
}

void EditCall(QsoRecord& r, uint32_t p, int col, int row) {
  kit::EditField(col, row, 13, CallAsTyped(r));
  if (kit::Ui.LastKey == kEsc) {
    kit::Ui.LastKey = ' ';  // Esc only gives up the field
    return;
  }
  r.Call.Set(kit::Cut(kit::Ui.Scratch + std::string(13, ' '), 13));
  TestDupe(r, p);
}

// A report of two characters gets a blank, so that "59 -" lines up with "599-".
std::string ReportPrefix(int col, int row, const std::string& old) {
  kit::EditField(col, row, 4, kit::Cut(old, 3));
  std::string report = kit::Ui.Scratch;
  if (report.size() == 2) report += ' ';
  return report + "-";
}

void EditRstSent(QsoRecord& r, int col, int row) {
  r.RstSent.Set(kit::Cut(ReportPrefix(col, row, r.RstSent.Str()) + frame::Settings.OwnDistrict, 6));
}

void EditRstRcvd(QsoRecord& r, int col, int row) {
  r.RstRcvd.Set(kit::Cut(ReportPrefix(col, row, r.RstRcvd.Str()), 6));
}

void EditDistrict(QsoRecord& r, int col, int row) {
  kit::EditField(col, row, 3, r.District.Str());
  r.District.Set(kit::Cut(kit::Ui.Scratch, 2));
}

void DrawEditScreen(int n, const QsoRecord& r) {
  kit::WriteAt(25, 3, "Editieren von Logeinträgen"_cp);
  kit::WriteAt(7, 6, "╔═════════F1══════F2══════F3════════F4═════════F5════F6═════F7══╗"_cp);
  kit::WriteAt(7, 7, "║QSO Nr│  Zeit │ Band  │ Mode │ Rufzeichen   │S-Rep│R-Rep│Bezirk║"_cp);
  kit::WriteAt(7, 8, "║──────┼───────┼───────┼──────┼──────────────┼─────┼─────┼──────║"_cp);
  kit::WriteAt(7, 9, "║      │       │       │      │              │     │     │      ║"_cp);
  std::string bottom = "╚"_cp;
  for (int i = 0; i < 63; ++i) bottom += "═"_cp;
  kit::WriteAt(7, 10, bottom + "╝"_cp);
  kit::WriteAt(7, 12, " F10 : E N D E");
  kit::WriteAt(16, 9, r.Time.Str());
  kit::WriteAt(24, 9, r.Band.Str());
  kit::WriteAt(32, 9, r.Mode.Str());
  if (r.Dupe) {
    kit::SetColors(4);
    kit::WriteAt(38, 9, "D");
    kit::SetColors(1);
  } else {
    kit::WriteAt(38, 9, " ");
  }
  kit::WriteAt(39, 9, r.Call.Str());
  kit::WriteAt(54, 9, kit::Cut(r.RstSent.Str(), 3));
  kit::WriteAt(60, 9, kit::Cut(r.RstRcvd.Str(), 3));
  kit::WriteAt(67, 9, r.District.Str());
  kit::WriteAt(9, 9, std::to_string(n));
  kit::GotoXY(9, 9);
}

void EditEntryKey(QsoRecord& r, uint32_t p) {
  switch (kit::Ui.LastKey) {
    case kF1: EditTime(r, 16, 9); break;
    case kF2:
      r.Band.Set(NextBand(r.Band.Str()));
      kit::WriteAt(24, 9, r.Band.Str());
      TestDupe(r, p);
      break;
    case kF3:
      r.Mode.Set(NextMode(r.Mode.Str()));
      kit::WriteAt(32, 9, r.Mode.Str());
      TestDupe(r, p);
      break;
    case kF4: EditCall(r, p, 39, 9); break;
    case kF5: EditRstSent(r, 54, 9); break;
    case kF6: EditRstRcvd(r, 60, 9); break;
    case kF7: EditDistrict(r, 67, 9); break;
    case kF10: kit::Ui.LastKey = kEsc; break;
    default: break;
  }
}

}  // namespace

void EditEntry(int n) {
  const uint32_t p = uint32_t(n - 1);
  QsoRecord& r = Log.CurrentRecord;
  kit::ClearWindow();
  do {
    contest::ReadLogRecord(p);
    DrawEditScreen(n, r);
    if (kit::ReadKeyToLastKey()) EditEntryKey(r, p);
    contest::WriteLogRecord(p);
  } while (kit::Ui.LastKey != kEsc);
  if (frame::Options.OnlinePrint) PrintEditNotice(n, r);
  kit::ClearWindow();
  DrawBrowserFrame();
  kit::Ui.LastKey = ' ';
}

namespace {

void SetQuickRowColor(bool selected) { kit::SetColors(selected ? 2 : 0); }

void DrawQuickRows(uint32_t last, uint32_t top, uint32_t sel) {
  QsoRecord recs[7];
  uint32_t shown = last - top + 1;
  contest::ReadQsoBlock(Log.LogFile, top, shown, recs);
  for (uint32_t i = last + 1; i-- > top;) {
    const QsoRecord& r = recs[i - top];
    int row = int(last - i) + 18;
    SetQuickRowColor(i == sel);
    kit::WriteAt(3, row, r.Time.Padded());
    kit::WriteAt(11, row, r.Band.Padded());
    kit::WriteAt(19, row, r.Mode.Padded());
    if (r.Dupe) {
      kit::SetColors(4);
      kit::WriteAt(25, row, "D");
      SetQuickRowColor(i == sel);
    } else {
      kit::WriteAt(25, row, " ");
    }
    kit::WriteAt(26, row, r.Call.Padded());
    kit::WriteAt(40, row, r.RstSent.Padded());
    kit::WriteAt(48, row, r.RstRcvd.Padded());
    kit::WriteAt(52, row, r.District.Padded());
  }
}

}  // namespace

void QuickEdit() {
  uint32_t count = contest::LogRecordCount();
  // A log of a single entry can be edited here too; only an empty one not.
  if (count == 0) {
    kit::Ui.LastKey = ' ';
    return;
  }
  uint32_t last = count - 1;
  uint32_t top = last > 6 ? last - 6 : 0;
  uint32_t sel = last;
  bool changed = false;
  QsoRecord& r = Log.CurrentRecord;
  kit::WriteAt(52, 16, "F6");
  for (;;) {
    DrawQuickRows(last, top, sel);
    kit::SetColors(1);
    contest::ReadLogRecord(sel);
    int row = int(last - sel) + 18;
    if (kit::ReadKeyToLastKey()) {
      switch (kit::Ui.LastKey) {
        case kF7: EditTime(r, 3, row); changed = true; break;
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
        case kF3: EditCall(r, sel, 26, row); changed = true; break;
        case kF4: EditRstSent(r, 40, row); changed = true; break;
        case kF5: EditRstRcvd(r, 48, row); changed = true; break;
        case kF6: EditDistrict(r, 52, row); changed = true; break;
        case kUp:
          ++sel;
          if (sel == last + 1) kit::Ui.LastKey = kEsc;  // above the newest entry: done
          break;
        case kDown: sel = std::max(sel, top + 1) - 1; break;
        case kF10: kit::Ui.LastKey = kEsc; break;
        default: break;
      }
    }
    if (changed) {
      contest::WriteLogRecord(sel);
      changed = false;
    }
    last = contest::LogRecordCount() - 1;
    if (kit::Ui.LastKey == kEsc) break;
  }
  kit::Ui.LastKey = ' ';
}

}  // namespace logedit
