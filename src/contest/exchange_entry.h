// The exchange of one QSO on the entry row: call field, duplicate check
// with its worked-before marks and window, district field and district
// check.
#pragma once
#include <string>

namespace contest {

struct ExchangeState {
  std::string CallText;      // the call sign as typed, trailing blanks removed (max 12)
  std::string PaddedCall;    // CallText blank-padded to 13; becomes Call; empty between QSOs
  std::string DistrictText;  // text of the district field: pre-filled, then as typed (max 2)
  bool RetryEntry = false;   // a duplicate or an unknown district: the field is entered again
};
extern ExchangeState Exchange;

// Runs call and district entry until a district is accepted (PaddedCall,
// DistrictText and Ui.Scratch hold the exchange, State of CurrentRecord is
// set) or until Ui.LastKey is Esc (nothing to log; the screen ends).
void EnterExchange();

// The entry field of the contest screen: EditField with the clock running
// while it waits, Space/Tab mapped, the screen's function keys served and a
// doubled "OE" removed. Result in Ui.Scratch, ending key in Ui.LastKey.
void EditEntryField(int col, int row, int width, const std::string& offered);

// Looks PaddedCall up in the whole log on CurBand and CurMode; sets
// RetryEntry on a duplicate and may fill DistrictText.
void CheckDuplicate();

// The window showing the earlier QSO in CurrentRecord; waits for a key.
void ShowDuplicate();

}  // namespace contest
