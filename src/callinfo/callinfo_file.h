// The station-information file "callinfo.dat" and its lookup while logging.
// The byte layout of its records is in contest/record_layout.h.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "contest/fixed_text.h"
#include "contest/record_layout.h"

namespace callinfo {

constexpr int kCallInfoRecordSize = contest::callinfo_field::kSize;
constexpr const char* kCallInfoFileName = "callinfo.dat";

struct CallInfoRecord {
  contest::FixedText<13> Call;
  contest::FixedText<2> District;
  std::array<uint8_t, 21> Reserved{};
  contest::FixedText<12> Name;
  contest::FixedText<2> Year;
  bool operator==(const CallInfoRecord&) const = default;
};

void DecodeCallInfo(const uint8_t* bytes, CallInfoRecord& rec);
void EncodeCallInfo(const CallInfoRecord& rec, uint8_t* bytes);

// The text that decides whether two call signs denote the same station.
std::string CallKey(std::string_view call);

// What the last lookup found.
struct LookupValues {
  std::string InfoName;  // Name of the station found, max 12, else empty
  std::string InfoYear;  // its Year, max 2, else empty
};
extern LookupValues Lookup;

// Looks the call being entered (blank-padded to 13) up in callinfo.dat;
// fills an empty district text and writes the information line (row 9),
// which shows nothing but what this look-up found.
void LookupCallInfo(const std::string& paddedCall, std::string& district);
// Blanks the information line: its call has left the entry row.
void ClearInfoLine();

}  // namespace callinfo
