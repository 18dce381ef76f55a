// Call sign and district entry of the contest screen, the duplicate check
// over the whole log (or over the records the call index names for the
// station) and the window that shows the earlier QSO.
#include "contest/exchange_entry.h"

#include <algorithm>
#include <string_view>

#include "callinfo/callinfo_file.h"
#include "contest/district_table.h"
#include "contest/entry_screen.h"
#include "contest/qso_record.h"
#include "contest/rig_follow.h"
#include "frame/settings.h"
#include "kit/console.h"
#include "kit/edit_field.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace contest {

ExchangeState Exchange;

namespace {

using namespace kit::key;

constexpr int kCallCol = 26, kDistrictCol = 52, kEntryRow = 17;

std::string Padded13(const std::string& call) {
  std::string s = kit::Cut(call, 13);
  s.resize(13, ' ');
  return s;
}

// Milliseconds until the clock's minute changes; the wait for a key ends
// there so that the clock can be redrawn.
int MsToNextMinute() { return (60 - std::clamp(kit::Now().second, 0, 59)) * 1000; }

bool CallEntry();

// FNV-1a of a station key, for the call index: equal keys give equal
// hashes, and the few records of another key with the same hash are told
// apart by their key when they are read.
uint64_t KeyHash(std::string_view key) {
  uint32_t h = 2166136261u;
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  return h;
}

// Tab or Space in the district field: the call field once more, then back.
bool BackToCallField() {
  kit::SetTextColor(10);
  RewriteBandModePanel();
  DrawBandModeMarker();
  kit::SetTextColor(15);
  std::string kept = kit::Ui.Scratch;
  if (!CallEntry()) return false;
  kit::Ui.Scratch = kept;
  return true;
}

// The call field and the duplicate loop; false when it ended with Esc.
bool CallEntry() {
  auto& x = Exchange;
  do {
    x.DistrictText.clear();
    Entry.InCallField = true;
    std::string offered;
    if (!x.PaddedCall.empty()) offered = x.PaddedCall.substr(0, x.PaddedCall.find(' '));
    else if (frame::Options.AutoPrefixOE) offered = "OE";
    EditEntryField(kCallCol, kEntryRow, 12, offered);
    if (kit::Ui.LastKey == kEsc) return false;
  } while (kit::Ui.Scratch.size() < 3);
  x.CallText = kit::Ui.Scratch;
  x.PaddedCall = Padded13(x.CallText);
  do {
    x.RetryEntry = false;
    kit::SetTextColor(10);
    CheckDuplicate();
    kit::SetTextColor(15);
    if (x.RetryEntry) {
      do {
        x.DistrictText.clear();
        EditEntryField(kCallCol, kEntryRow, 12, x.CallText);
        if (kit::Ui.LastKey == kEsc) return false;
        kit::SetTextColor(10);
        RewriteBandModePanel();
        DrawBandModeMarker();
        kit::SetTextColor(15);
      } while (kit::Ui.Scratch.size() < 3);
      x.CallText = kit::Ui.Scratch;
      x.PaddedCall = Padded13(x.CallText);
    }
  } while (x.RetryEntry);
  Entry.InCallField = false;
  return true;
}

// The district field until it holds at least two characters; false on Esc.
bool DistrictField(const std::string& offered) {
  do {
    EditEntryField(kDistrictCol, kEntryRow, 3, offered);
    if (kit::Ui.LastKey == kEsc) return false;
  } while (kit::Ui.Scratch.size() < 2);
  Exchange.DistrictText = kit::Cut(kit::Ui.Scratch, 2);
  return true;
}

}  // namespace

void EditEntryField(int col, int row, int width, const std::string& offered) {
  auto& ui = kit::Ui;
  // No flush: a call and district typed in one burst, or typed while a QSO
  // is being written, arrive whole and in order.
  ui.LastKey = ' ';
  ui.Scratch = offered;
  std::string buf(size_t(width), ' ');
  for (size_t i = 0; i < offered.size() && i < size_t(width); ++i) buf[i] = char(kit::CharCode(offered.substr(i, 1)));
  int cursor = std::min(int(offered.size()) + 1, width);
  bool insert = false;
  auto closeGapAt = [&](int pos) {
    buf.erase(size_t(pos - 1), 1);
    buf.push_back(' ');
  };
  for (;;) {
    kit::WriteAt(col, row, buf);
    kit::GotoXY(col + cursor - 1, row);
    // The clock goes on while the operator thinks; the wait ends with a
    // key or when the minute changes, never sooner.
    for (;;) {
      ShowClock();
      FollowRig();
      kit::GotoXY(col + cursor - 1, row);
      if (kit::WaitForKey(MsToNextMinute())) break;
    }
    PauseRig();
    unsigned char k = kit::UpCase(kit::ReadKey());
    ui.LastKey = k;
    bool extended = k == 0;
    if (extended) {
      ui.LastKey = kit::ReadKey();
    } else if (k == kSpace || k == kTab) {
      k = Entry.InCallField ? kEnter : kTab;
      ui.LastKey = k;
    }
    if (extended || k == kTab) {
      if (!extended) {
        // Tab goes back to the call field only from the narrow district field.
        if (width < 4 && !BackToCallField()) {
          ui.LastKey = kEsc;
          return;
        }
      } else {
        switch (ui.LastKey) {
          case kLeft: cursor = std::max(cursor - 1, 1); break;
          case kRight: cursor = std::min(cursor + 1, width); break;
          case kHome: cursor = 1; break;
          case kEnd: {
            size_t last = buf.find_last_not_of(' ');
            if (last != std::string::npos) cursor = int(last) + 2;
            break;
          }
          case kIns: insert = !insert; break;
          case kDel: closeGapAt(cursor); break;
          default:
            if (HandleContestKey(ui.LastKey)) {
              ui.LastKey = kEsc;
              return;
            }
            break;
        }
      }
      DrawBandModeMarker();
      kit::SetTextColor(15);
    } else {
      if (k != kEnter && k != kEsc && k != kBackspace) {
        if (insert) {
          buf.insert(size_t(cursor - 1), 1, ' ');
          buf.pop_back();
        }
        buf[size_t(cursor - 1)] = char(k);
        cursor = std::min(cursor + 1, width);
      } else if (k == kBackspace && cursor > 1) {
        --cursor;
        closeGapAt(cursor);
      }
      // Typing the prefix into a field that opened with it leaves one "OE".
      // The pattern can also arise with the cursor on the first columns
      // (a character inserted in front): the cursor stays in the field.
      if (Entry.InCallField && buf.size() >= 4 && buf.compare(0, 4, "OEOE") == 0) {
        cursor = std::max(cursor - 2, 1);
        buf[2] = buf[3] = ' ';
      }
      ui.Scratch = buf;
      kit::WriteAt(col, row, ui.Scratch);
      if (k == kEsc) {
        ui.Scratch = offered;
        kit::WriteAt(col, row, ui.Scratch);
      }
    }
    if ((!extended && (k == kEnter || k == kEsc)) || cursor > width) break;
  }
  ui.Scratch = kit::TrimRight(ui.Scratch);
}

void CheckDuplicate() {
  auto& x = Exchange;
  DrawBandModeMarker();
  const std::string wanted = callinfo::CallKey(x.PaddedCall);
  const bool curSsb = Entry.CurMode == "SSB";
  int64_t firstDupe = -1;
  auto visit = [&](uint32_t q, const QsoRecord& r) {
    if (callinfo::CallKey(r.Call.Str()) != wanted) return;
    const bool ssb = r.Mode.Str() == "SSB";
    const int row = ssb ? 17 : 19;
    const std::string band = r.Band.Str();
    if (band == Entry.CurBand && ssb == curSsb) {
      kit::SetColors(4, true);
      kit::WriteAt(band == "80m" ? 65 : 73, row, "DUPE");
      kit::SetColors(1);
      kit::Beep(500, 500);
      x.RetryEntry = true;
    } else if (band == "80m" || band == "40m") {
      kit::WriteAt(band == "80m" ? 67 : 75, row, "X");
    }
    if (x.RetryEntry && firstDupe < 0) firstDupe = q;
    x.DistrictText = r.District.Str();
  };
  const uint32_t count = LogRecordCount();
  if (CallIndexHolds(count)) {
    // The records whose key has the wanted key's hash, in file order; the
    // visit passes over those of another key.
    const uint64_t hash = KeyHash(wanted);
    const auto& entries = x.Index.Entries;
    auto from = std::lower_bound(entries.begin(), entries.end(), hash << 32);
    auto to = std::upper_bound(from, entries.end(), hash << 32 | 0xFFFFFFFFu);
    QsoRecord r;
    for (auto it = from; it != to; ++it) {
      const uint32_t q = uint32_t(*it & 0xFFFFFFFFu);
      ReadQsoBlock(Log.LogFile, q, 1, &r);
      visit(q, r);
    }
  } else {
    ScanLog(Log.LogFile, count, visit);
  }
  callinfo::LookupCallInfo(x.PaddedCall, x.DistrictText);
  if (!x.RetryEntry) return;
  ReadLogRecord(uint32_t(firstDupe));
  ShowDuplicate();
  kit::SetTextColor(10);
  // The refused call is gone from the entry row, and so is its line.
  callinfo::ClearInfoLine();
  RewriteBandModePanel();
  DrawBandModeMarker();
  x.CallText = frame::Options.AutoPrefixOE ? "OE" : "";
  x.PaddedCall.clear();
}

void ClearCallIndex() {
  auto& ix = Exchange.Index;
  ix.Built = false;
  ix.Records = 0;
  ix.Entries.clear();
}

void IndexCall(uint32_t position, const uint8_t* storedCall) {
  const std::string_view call = StoredText(storedCall, qso_field::kCall);
  Exchange.Index.Entries.push_back(KeyHash(callinfo::CallKey(call)) << 32 | position);
}

void FinishCallIndex(uint32_t records) {
  auto& ix = Exchange.Index;
  std::sort(ix.Entries.begin(), ix.Entries.end());
  ix.Records = records;
  ix.Built = true;
}

bool CallIndexHolds(uint32_t records) {
  const auto& ix = Exchange.Index;
  return ix.Enabled && ix.Built && ix.Records == records;
}

void AddToCallIndex(const QsoRecord& appended) {
  auto& ix = Exchange.Index;
  const uint64_t entry = KeyHash(callinfo::CallKey(appended.Call.Str())) << 32 | ix.Records;
  ix.Entries.insert(std::upper_bound(ix.Entries.begin(), ix.Entries.end(), entry), entry);
  ++ix.Records;
}

void ShowDuplicate() {
  const QsoRecord& r = Log.CurrentRecord;
  kit::SetColors(3);
  kit::SaveScreen();
  kit::SetWindow(12, 11, 60, 13);
  kit::ClearWindow();
  kit::DrawFrame(2);
  kit::WriteAt(8, 1, "STATION      " + r.Call.Str() + "DOPPELT!");
  kit::WriteAt(7, 2, r.Time.Str() + "   " + r.Band.Str() + "   " + r.Mode.Str() + "   " + r.RstSent.Str() + "    " +
                         r.RstRcvd.Str() + r.District.Str());
  kit::WriteAt(2, 3, "Eine Taste!");
  // An extended key answers the window whole: its scan code must not reach
  // the call field, which keeps what is typed after the window.
  if (kit::ReadAnswerToLastKey()) kit::Ui.LastKey = 0;
  kit::SetColors(1);
  kit::RestoreScreen(false);
  kit::SetWindow(1, 1, 80, 25);
}

void EnterExchange() {
  auto& x = Exchange;
  for (;;) {
    kit::SetTextColor(15);
    if (!CallEntry()) return;
    if (!DistrictField(x.DistrictText)) return;
    // Band or mode may have changed while the district was typed, also in
    // a field entered again after an unknown district: the check runs on
    // what the record will get each time, right before it is accepted.
    bool refused = false;
    for (;;) {
      const std::string typed = x.DistrictText;
      x.RetryEntry = false;
      CheckDuplicate();
      if (x.RetryEntry) {
        refused = true;
        break;
      }
      x.DistrictText = typed;
      x.RetryEntry = !CheckDistrict(x.DistrictText);
      if (!x.RetryEntry) break;
      if (!DistrictField(x.DistrictText)) return;
    }
    if (refused) continue;  // a new call
    kit::Ui.Scratch = x.DistrictText;
    return;
  }
}

}  // namespace contest
