// The exchange of one QSO on the entry row: call field, duplicate check
// with its worked-before marks and window, district field and district
// check.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "contest/call_index.h"
#include "contest/entry_screen.h"
#include "kit/edit_field.h"

namespace data {
struct QsoRecord;
}  // namespace data

namespace contest {

struct ExchangeState {
  std::string CallText;      // the call sign as typed, trailing blanks removed (max 12)
  std::string PaddedCall;    // CallText blank-padded to 13; becomes Call; empty between QSOs
  std::string DistrictText;  // text of the district field: pre-filled, then as typed (max 2)
  CallIndexValues Index;     // the log by station, while the contest screen runs
};
extern ExchangeState Exchange;

// What the entry of one exchange came to: an exchange to log (Action
// Stay), or what the screen does instead.
struct ExchangeResult {
  ContestAction Action = ContestAction::Stay;
  std::string PaddedCall;  // the accepted call, blank-padded to 13
  std::string District;    // the accepted district (2)
  int16_t State = 0;       // federal state of the accepted district
};

// Runs call and district entry until a district is accepted or a key
// ends the entry (Esc: Leave; a function key: its action, the screen
// carries it out).
ExchangeResult EnterExchange();

// What an entry field came to: its text and key, and the action a key
// asked for (Leave for Esc); Stay when the field ended with its text.
struct EntryFieldResult {
  kit::FieldResult Field;
  ContestAction Action = ContestAction::Stay;
};

// The entry field of the contest screen: the kit's line editor with the
// clock running while it waits and keys typed ahead kept, the screen's
// function keys served, and in the call field Space/Tab taken as Enter and a
// doubled "OE" removed. Elsewhere Space/Tab is a Tab, which in a field
// narrower than 4 ends it with kTab and the field as it stands in `state`,
// to be taken up again.
EntryFieldResult EditEntryField(int col, int row, int width, kit::LineState& state, bool callField);

// An earlier QSO of the station being entered.
struct EarlierQso {
  std::string Band;
  bool Ssb = false;
  bool Dupe = false;  // on CurBand in CurMode: the new one would be a duplicate
};
struct EarlierQsos {
  std::vector<EarlierQso> Qsos;  // in file order
  int64_t FirstDupe = -1;        // position of the first duplicate, -1 when none
  std::string District;          // District of the last of them
};
// Every record of the station in the log (all records, or those the index
// names), judged on CurBand and CurMode. Reads only.
EarlierQsos FindEarlierQsos(const std::string& paddedCall);

// The duplicate check of PaddedCall on the screen: the marks of its earlier
// QSOs, a beep per duplicate, the callinfo line; on a duplicate the window
// with the first one and the call gone from the row. DistrictText takes the
// last earlier QSO's district. True when the call was refused.
bool CheckDuplicate();

// The window showing the earlier QSO; waits for a key.
void ShowDuplicate(const data::QsoRecord& earlier);

}  // namespace contest
