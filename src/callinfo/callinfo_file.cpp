// The 54-byte records of "callinfo.dat", the station key of a call sign,
// and the lookup of the call being logged.
#include "callinfo/callinfo_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "callinfo/callinfo_index.h"
#include "kit/console.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace callinfo {

using data::Holds;

LookupValues Lookup;

namespace at = data::callinfo_field;
// The record and its layout must agree field by field.
static_assert(Holds<decltype(CallInfoRecord::Call)>(at::kCall) &&
              Holds<decltype(CallInfoRecord::District)>(at::kDistrict) &&
              std::tuple_size_v<decltype(CallInfoRecord::Reserved)> == at::kReservedBytes &&
              Holds<decltype(CallInfoRecord::Name)>(at::kName) && Holds<decltype(CallInfoRecord::Year)>(at::kYear));

void DecodeCallInfo(const uint8_t* p, CallInfoRecord& r) {
  r.Call.Decode(p + at::kCall.offset);
  r.District.Decode(p + at::kDistrict.offset);
  std::copy_n(p + at::kReserved, r.Reserved.size(), r.Reserved.begin());
  r.Name.Decode(p + at::kName.offset);
  r.Year.Decode(p + at::kYear.offset);
}

void EncodeCallInfo(const CallInfoRecord& r, uint8_t* p) {
  r.Call.Encode(p + at::kCall.offset);
  r.District.Encode(p + at::kDistrict.offset);
  std::copy_n(r.Reserved.begin(), r.Reserved.size(), p + at::kReserved);
  r.Name.Encode(p + at::kName.offset);
  r.Year.Encode(p + at::kYear.offset);
}

std::string_view CallKeyView(std::string_view call) {
  std::string_view key = call.substr(0, 12);
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  if (key.empty()) return key;
  auto code = [](char c) { return static_cast<unsigned char>(c); };
  unsigned char last = code(key.back());
  unsigned char before = code(key.size() >= 2 ? key[key.size() - 2] : key.back());
  // "/3" and the like name the same station in another call area.
  if (last < 'A' && before < '0') key = key.substr(0, key.size() >= 2 ? key.size() - 2 : 0);
  return key;
}

std::string CallKey(std::string_view call) { return std::string(CallKeyView(call)); }

namespace {

// The hash of a key given as its first 16 bytes in two words (bytes past
// the key zero) and its length.
uint32_t HashWords(uint64_t a, uint64_t b, size_t n) {
  uint64_t h = (a ^ 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
  h ^= (b + n) * 0x94D049BB133111EBull;
  h ^= h >> 31;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return uint32_t(h);
}

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The low `bytes` bytes of a word (0..8).
uint64_t LowBytes(uint64_t v, size_t bytes) { return bytes >= 8 ? v : v & ((uint64_t(1) << (8 * bytes)) - 1); }

}  // namespace

uint32_t StationKeyHash(std::string_view key) {
  // The key's bytes in two words, mixed by multiplication: no loop over
  // the characters, for the passes that key every record of a log.
  uint8_t bytes[16] = {};
  std::memcpy(bytes, key.data(), std::min<size_t>(key.size(), sizeof bytes));
  return HashWords(Load64(bytes), Load64(bytes + 8), key.size());
}

uint32_t StoredCallKeyHash(const uint8_t* storedCall) {
  // CallKeyView on the bytes in place, without a loop: the key's first 12
  // characters in two words, the trailing blanks found by a bit test.
  const uint8_t* chars = storedCall + 1;
  const size_t shown = std::min<size_t>(std::min<size_t>(storedCall[0], data::callinfo_field::kCall.capacity), 12);
  const uint64_t a = Load64(chars), b = Load64(chars + 8);
  constexpr uint64_t kBlanks = 0x2020202020202020ull, kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
  // A high bit in every byte of the shown characters that is no blank.
  auto nonBlank = [&](uint64_t word, size_t bytes) {
    const uint64_t x = LowBytes(word ^ kBlanks, bytes);
    return (((x & kLow7) + kLow7) | x) & kHigh;
  };
  const uint64_t nonBlankA = nonBlank(a, std::min<size_t>(shown, 8));
  const uint64_t nonBlankB = nonBlank(b, shown > 8 ? shown - 8 : 0);
  size_t n = nonBlankB ? 8 + size_t(63 - std::countl_zero(nonBlankB)) / 8 + 1
             : nonBlankA ? size_t(63 - std::countl_zero(nonBlankA)) / 8 + 1
                         : 0;
  if (n > 0) {
    // "/3" and the like name the same station in another call area.
    const uint8_t last = chars[n - 1], before = n >= 2 ? chars[n - 2] : last;
    if (last < 'A' && before < '0') n = n >= 2 ? n - 2 : 0;
  }
  return HashWords(LowBytes(a, std::min<size_t>(n, 8)), n > 8 ? LowBytes(b, n - 8) : 0, n);
}

namespace {
// Row 9 from column 2, up to the grid: wider than the longest line
// (name 12, district 2, year 2 with their labels).
constexpr int kInfoLineWidth = 50;

}  // namespace

void ShowInfoLine(std::string_view text) {
  // Laid out on the stack: the line is wider than a string holds without
  // the heap, and it is written and blanked several times for every QSO.
  char line[kInfoLineWidth];
  const size_t shown = std::min<size_t>(text.size(), kInfoLineWidth);
  std::copy_n(text.begin(), shown, line);
  std::fill(line + shown, line + kInfoLineWidth, ' ');
  kit::WriteAt(2, 9, std::string_view(line, kInfoLineWidth));
}

void ClearInfoLine() { ShowInfoLine(""); }

CallInfoFound LookupCallInfo(const std::string& paddedCall, const std::string& given) {
  Lookup.InfoName.clear();
  Lookup.InfoYear.clear();
  CallInfoFound found{given, {}};
  std::string& district = found.District;
  const CallInfoIndex* index = LookupIndex();
  if (!index) return found;
  const std::string_view wanted = CallKeyView(paddedCall);
  CallInfoRecord rec;
  for (uint32_t pos : index->Matches(wanted)) {
    DecodeCallInfo(index->Record(pos), rec);
    if (district.empty()) district = rec.District.Str();
    Lookup.InfoName = rec.Name.Str();
    Lookup.InfoYear = rec.Year.Str();
    if (!Lookup.InfoName.empty())
      found.Line = "Name:" + Lookup.InfoName + " Kenner:" + district + " Daten vom Jahr:" + Lookup.InfoYear;
  }
  return found;
}

}  // namespace callinfo
