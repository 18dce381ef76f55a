// The exchange of one QSO on the entry row: call field, duplicate check
// with its worked-before marks and window, district field and district
// check.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace contest {

struct QsoRecord;

// The contest screen's index of the log by station, so that the duplicate
// check reads only the records of the station being entered instead of
// the whole log. The screen builds it in the pass of its state recount and
// extends it with every QSO it appends; nothing else changes the log while
// the screen runs. It stands for exactly `Records` records: a log of any
// other length was changed behind the screen's back and is read whole.
struct CallIndexValues {
  bool Enabled = true;            // off: every check reads the whole log (to compare both ways)
  bool Built = false;             // Entries, and the screen's state counts, stand for Records records
  uint32_t Records = 0;           // records of the log the index holds
  std::vector<uint64_t> Entries;  // hash of the station key << 32 | position, ascending
};

struct ExchangeState {
  std::string CallText;      // the call sign as typed, trailing blanks removed (max 12)
  std::string PaddedCall;    // CallText blank-padded to 13; becomes Call; empty between QSOs
  std::string DistrictText;  // text of the district field: pre-filled, then as typed (max 2)
  bool RetryEntry = false;   // a duplicate or an unknown district: the field is entered again
  CallIndexValues Index;     // the log by station, while the contest screen runs
};
extern ExchangeState Exchange;

// Runs call and district entry until a district is accepted (PaddedCall,
// DistrictText and Ui.Scratch hold the exchange, State of CurrentRecord is
// set) or until Ui.LastKey is Esc (nothing to log; the screen ends).
void EnterExchange();

// The entry field of the contest screen: EditField with the clock running
// while it waits and keys typed ahead kept, Space/Tab mapped, the screen's
// function keys served and a doubled "OE" removed. Result in Ui.Scratch, ending key in Ui.LastKey.
void EditEntryField(int col, int row, int width, const std::string& offered);

// Looks PaddedCall up in the log on CurBand and CurMode (every record of
// the station, in file order: all records, or those the index names); sets
// RetryEntry on a duplicate and may fill DistrictText.
void CheckDuplicate();

// The window showing the earlier QSO in CurrentRecord; waits for a key.
void ShowDuplicate();

// The call index. A rebuild: ClearCallIndex, IndexCall for every record
// in file order, FinishCallIndex with the number of records.
void ClearCallIndex();
void IndexCall(uint32_t position, const uint8_t* storedCall);  // the Call field as stored
void FinishCallIndex(uint32_t records);
// True when the index is on and stands for a log of `records` records.
bool CallIndexHolds(uint32_t records);
// Adds the record just appended at position Records.
void AddToCallIndex(const QsoRecord& appended);

}  // namespace contest
