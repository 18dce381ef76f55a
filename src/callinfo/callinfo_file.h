// The station-information file "callinfo.dat" and its lookup while logging.
// The byte layout of its records is in data/record_layout.h.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/fixed_text.h"
#include "data/record_layout.h"

namespace callinfo {

constexpr int kCallInfoRecordSize = data::callinfo_field::kSize;
constexpr const char* kCallInfoFileName = "callinfo.dat";

struct CallInfoRecord {
  data::FixedText<13> Call;
  data::FixedText<2> District;
  std::array<uint8_t, 21> Reserved{};
  data::FixedText<12> Name;
  data::FixedText<2> Year;
  bool operator==(const CallInfoRecord&) const = default;
};

void DecodeCallInfo(const uint8_t* bytes, CallInfoRecord& rec);
void EncodeCallInfo(const CallInfoRecord& rec, uint8_t* bytes);

// The text that decides whether two call signs denote the same station.
std::string CallKey(std::string_view call);
// The same key as the leading part of `call` it is, without a copy, for
// the passes that key every record of a log.
std::string_view CallKeyView(std::string_view call);
// A hash of a station key, for the in-memory indexes by station: equal
// keys give equal hashes; keys of the same hash are told apart by the key.
uint32_t StationKeyHash(std::string_view key);
// The same hash of the key of a stored Call field (its length byte, then
// 13 characters) inside a record of at least 17 bytes from there on,
// taken from the bytes in place.
uint32_t StoredCallKeyHash(const uint8_t* storedCall);

// What the last lookup found.
struct LookupValues {
  std::string InfoName;  // Name of the station found, max 12, else empty
  std::string InfoYear;  // its Year, max 2, else empty
};
extern LookupValues Lookup;

// What a look-up found for the call being entered.
struct CallInfoFound {
  std::string District;  // the district text given, or the station's first one when that was empty
  std::string Line;      // the information line of its last record with a name; empty when none
};
// Looks the call being entered (blank-padded to 13) up in callinfo.dat;
// sets Lookup to its last record. Draws nothing but a file error's dialog.
CallInfoFound LookupCallInfo(const std::string& paddedCall, const std::string& district);
// The information line (row 9) of the contest screen, written over its
// whole width so that a shorter one leaves nothing of the one before.
void ShowInfoLine(std::string_view text);
// Blanks the information line: its call has left the entry row.
void ClearInfoLine();

}  // namespace callinfo
