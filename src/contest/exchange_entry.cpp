// Call sign and district entry of the contest screen, the duplicate check
// over the whole log (or over the records the call index names for the
// station) and the window that shows the earlier QSO.
#include "contest/exchange_entry.h"

#include <algorithm>
#include <string_view>

#include "callinfo/callinfo_file.h"
#include "contest/district_table.h"
#include "contest/entry_screen.h"
#include "contest/rig_follow.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "kit/console.h"
#include "kit/edit_field.h"
#include "kit/popup.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace contest {

using data::QsoRecord;
using data::Log;
using data::LogRecordCount;
using data::ReadLogRecord;
using data::ReadQsoBlock;
using data::ScanLog;
using data::StoredText;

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

// The band/mode panel without the marks of the call that was there.
void RedrawBandModePanel() {
  kit::SetTextColor(10);
  RewriteBandModePanel();
  DrawBandModeMarker();
  kit::SetTextColor(15);
}

// The call field on the entry row, opening with `offered`.
EntryFieldResult CallField(const std::string& offered) {
  kit::LineState state = kit::StartLine(offered, 12);
  return EditEntryField(kCallCol, kEntryRow, 12, state, true);
}

// The call field and the duplicate loop; Stay once a call is taken.
ContestAction CallEntry() {
  auto& x = Exchange;
  std::string typed;
  do {
    x.DistrictText.clear();
    std::string offered;
    if (!x.PaddedCall.empty()) offered = x.PaddedCall.substr(0, x.PaddedCall.find(' '));
    else if (data::Options.AutoPrefixOE) offered = "OE";
    const EntryFieldResult f = CallField(offered);
    if (f.Action != ContestAction::Stay) return f.Action;
    typed = f.Field.Text;
  } while (typed.size() < 3);
  x.CallText = typed;
  x.PaddedCall = Padded13(x.CallText);
  bool refused;
  do {
    kit::SetTextColor(10);
    refused = CheckDuplicate();
    kit::SetTextColor(15);
    if (refused) {
      do {
        x.DistrictText.clear();
        const EntryFieldResult f = CallField(x.CallText);
        if (f.Action != ContestAction::Stay) return f.Action;
        typed = f.Field.Text;
        RedrawBandModePanel();
      } while (typed.size() < 3);
      x.CallText = typed;
      x.PaddedCall = Padded13(x.CallText);
    }
  } while (refused);
  return ContestAction::Stay;
}

// The district field until it holds at least two characters; Stay once
// DistrictText holds them. Tab or Space goes to the call field once more
// and back to this field as it stood.
ContestAction DistrictField(const std::string& offered) {
  std::string typed;
  do {
    kit::LineState state = kit::StartLine(offered, 3);
    EntryFieldResult f = EditEntryField(kDistrictCol, kEntryRow, 3, state, false);
    while (f.Action == ContestAction::Stay && f.Field.Key == kTab) {
      RedrawBandModePanel();
      if (const ContestAction a = CallEntry(); a != ContestAction::Stay) return a;
      DrawBandModeMarker();
      kit::SetTextColor(15);
      f = EditEntryField(kDistrictCol, kEntryRow, 3, state, false);
    }
    if (f.Action != ContestAction::Stay) return f.Action;
    typed = f.Field.Text;
  } while (typed.size() < 2);
  Exchange.DistrictText = kit::Cut(typed, 2);
  return ContestAction::Stay;
}

}  // namespace

EntryFieldResult EditEntryField(int col, int row, int width, kit::LineState& state, bool callField) {
  ContestAction action = ContestAction::Stay;
  kit::LineHooks hooks;
  // A call and district typed in one burst, or typed while a QSO is being
  // written, arrive whole and in order.
  hooks.DropTypedAhead = false;
  // The clock goes on while the operator thinks; the wait ends with a key
  // or when the minute changes, never sooner.
  hooks.Wait = [row](int cursorCol) {
    for (;;) {
      ShowClock();
      FollowRig();
      kit::GotoXY(cursorCol, row);
      if (kit::WaitForKey(MsToNextMinute())) break;
    }
    PauseRig();
  };
  hooks.OnCharKey = [width, callField](uint8_t& k) {
    if (k == kSpace || k == kTab) k = callField ? kEnter : kTab;
    if (k != kTab) return kit::KeyStep::Edit;
    // Tab goes back to the call field only from the narrow district field.
    return width < 4 ? kit::KeyStep::End : kit::KeyStep::Stay;
  };
  hooks.OnExtendedKey = [&action](uint8_t scan) {
    action = HandleContestKey(scan);
    return action == ContestAction::Stay ? kit::KeyStep::Stay : kit::KeyStep::End;
  };
  hooks.AfterCommand = [] {
    DrawBandModeMarker();
    kit::SetTextColor(15);
  };
  // Typing the prefix into a field that opened with it leaves one "OE".
  // The pattern can also arise with the cursor on the first columns (a
  // character inserted in front): the cursor stays in the field.
  hooks.AfterTyping = [callField](std::string& buf, int& cursor) {
    if (callField && buf.size() >= 4 && buf.compare(0, 4, "OEOE") == 0) {
      cursor = std::max(cursor - 2, 1);
      buf[2] = buf[3] = ' ';
    }
  };
  EntryFieldResult r{kit::EditLine(col, row, width, state, hooks), action};
  if (r.Action == ContestAction::Stay && r.Field.Key == kEsc) r.Action = ContestAction::Leave;
  return r;
}

EarlierQsos FindEarlierQsos(const std::string& paddedCall) {
  const std::string_view wanted = callinfo::CallKeyView(paddedCall);
  const bool curSsb = Entry.CurMode == "SSB";
  EarlierQsos found;
  auto visit = [&](uint32_t q, const QsoRecord& r) {
    const std::string call = r.Call.Str();
    if (callinfo::CallKeyView(call) != wanted) return;
    const bool ssb = r.Mode.Str() == "SSB";
    const std::string band = r.Band.Str();
    const bool dupe = band == Entry.CurBand && ssb == curSsb;
    found.Qsos.push_back({band, ssb, dupe});
    if (dupe && found.FirstDupe < 0) found.FirstDupe = q;
    found.District = r.District.Str();
  };
  const uint32_t count = LogRecordCount();
  if (CallIndexHolds(count)) {
    // The records of the wanted key's hash, newest first along the chain,
    // then visited in file order; the visit passes over those of another
    // key.
    QsoRecord r;
    for (const uint32_t q : CallIndexPositions(callinfo::StationKeyHash(wanted))) {
      ReadQsoBlock(Log.LogFile, q, 1, &r);
      visit(q, r);
    }
  } else {
    ScanLog(Log.LogFile, count, visit);
  }
  return found;
}

bool CheckDuplicate() {
  auto& x = Exchange;
  DrawBandModeMarker();
  const EarlierQsos found = FindEarlierQsos(x.PaddedCall);
  // Each earlier QSO in file order: a duplicate's mark and beep, or the
  // worked-before cross of its band and mode.
  for (const EarlierQso& q : found.Qsos) {
    const int row = q.Ssb ? 17 : 19;
    if (q.Dupe) {
      kit::SetColors(4, true);
      kit::WriteAt(q.Band == "80m" ? 65 : 73, row, "DUPE");
      kit::SetColors(1);
      kit::Beep(500, 500);
    } else if (q.Band == "80m" || q.Band == "40m") {
      kit::WriteAt(q.Band == "80m" ? 67 : 75, row, "X");
    }
  }
  if (!found.Qsos.empty()) x.DistrictText = found.District;
  // The line of an earlier call (one typed over after Tab, say) must not
  // stand beside this one.
  callinfo::ClearInfoLine();
  const callinfo::CallInfoFound info = callinfo::LookupCallInfo(x.PaddedCall, x.DistrictText);
  x.DistrictText = info.District;
  if (!info.Line.empty()) callinfo::ShowInfoLine(info.Line);
  if (found.FirstDupe < 0) return false;
  ShowDuplicate(ReadLogRecord(uint32_t(found.FirstDupe)));
  kit::SetTextColor(10);
  // The refused call is gone from the entry row, and so is its line.
  callinfo::ClearInfoLine();
  RewriteBandModePanel();
  DrawBandModeMarker();
  x.CallText = data::Options.AutoPrefixOE ? "OE" : "";
  x.PaddedCall.clear();
  return true;
}

void ShowDuplicate(const QsoRecord& r) {
  kit::OpenPopup({12, 11, 60, 13});
  kit::WriteAt(8, 1, "STATION      " + r.Call.Str() + "DOPPELT!");
  kit::WriteAt(7, 2, r.Time.Str() + "   " + r.Band.Str() + "   " + r.Mode.Str() + "   " + r.RstSent.Str() + "    " +
                         r.RstRcvd.Str() + r.District.Str());
  kit::WriteAt(2, 3, "Eine Taste!");
  // An extended key answers the window whole: its scan code must not reach
  // the call field, which keeps what is typed after the window.
  if (kit::ReadAnswerKey() == 0) kit::ReadKey();
  kit::ClosePopup(1);
}

namespace {
// An entry that ends without an exchange to log.
ExchangeResult EndedBy(ContestAction action) {
  ExchangeResult r;
  r.Action = action;
  return r;
}
}  // namespace

ExchangeResult EnterExchange() {
  auto& x = Exchange;
  for (;;) {
    kit::SetTextColor(15);
    if (const ContestAction a = CallEntry(); a != ContestAction::Stay) return EndedBy(a);
    if (const ContestAction a = DistrictField(x.DistrictText); a != ContestAction::Stay) return EndedBy(a);
    // Band or mode may have changed while the district was typed, also in
    // a field entered again after an unknown district: the check runs on
    // what the record will get each time, right before it is accepted.
    for (;;) {
      const std::string typed = x.DistrictText;
      if (CheckDuplicate()) break;  // a new call
      x.DistrictText = typed;
      const DistrictCheck d = CheckDistrict(x.DistrictText);
      ShowDistrictCheck(x.DistrictText, d);
      if (d.Found) return {ContestAction::Stay, x.PaddedCall, kit::Cut(x.DistrictText, 2), d.State};
      if (const ContestAction a = DistrictField(x.DistrictText); a != ContestAction::Stay) return EndedBy(a);
    }
  }
}

}  // namespace contest
