// Fuzz target: callinfo.dat through LookupCallInfo.
//
// Input: one byte with the length of the call sign being entered (mod 32),
// the call sign (blank-padded to 13 when shorter), one byte whose low two
// bits give the length (mod 3) of a district already filled and whose bit 2
// means "no callinfo.dat at all", that district, then the file's bytes.
// The lookup must return without a run-time error or a dialog; its results
// must equal a record-by-record walk of the file written down from the rules
// of the lookup (station key, first non-empty district, last match's name and
// year, the information line); every record must encode back to its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "callinfo/callinfo_file.h"
#include "fuzz_support.h"
#include "kit/headless.h"

namespace {

using callinfo::kCallInfoRecordSize;

// The station key as the rules state it, kept apart from the program's.
std::string ModelKey(std::string_view call) {
  std::string key(call.substr(0, 12));
  while (!key.empty() && key.back() == ' ') key.pop_back();
  if (key.empty()) return key;
  unsigned char last = static_cast<unsigned char>(key.back());
  unsigned char before = static_cast<unsigned char>(key.size() > 1 ? key[key.size() - 2] : key.back());
  if (last < 'A' && before < '0') key.erase(key.size() >= 2 ? key.size() - 2 : 0);
  return key;
}

std::string FieldText(const uint8_t* p, int capacity) {
  return std::string(reinterpret_cast<const char*>(p) + 1, size_t(std::min<int>(p[0], capacity)));
}

struct Model {
  std::string district, name, year;
  std::string line;  // the information line written last, empty if none
};

Model Walk(std::string_view file, const std::string& call, std::string district) {
  Model m;
  const std::string wanted = ModelKey(call);
  for (size_t at = 0; at + kCallInfoRecordSize <= file.size(); at += kCallInfoRecordSize) {
    const uint8_t* r = reinterpret_cast<const uint8_t*>(file.data()) + at;
    if (ModelKey(FieldText(r, 13)) != wanted) continue;
    if (district.empty()) district = FieldText(r + 14, 2);
    m.name = FieldText(r + 38, 12);
    m.year = FieldText(r + 51, 2);
    if (!m.name.empty()) m.line = "Name:" + m.name + " Kenner:" + district + " Daten vom Jahr:" + m.year;
  }
  m.district = district;
  return m;
}

void RequireRecordsRoundTrip(std::string_view file) {
  for (size_t at = 0; at + kCallInfoRecordSize <= file.size(); at += kCallInfoRecordSize) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data()) + at;
    callinfo::CallInfoRecord rec;
    callinfo::DecodeCallInfo(bytes, rec);
    fuzz::Require(rec.Call.Str() == FieldText(bytes, 13) && rec.District.Str() == FieldText(bytes + 14, 2) &&
                      rec.Name.Str() == FieldText(bytes + 38, 12) && rec.Year.Str() == FieldText(bytes + 51, 2),
                  "a callinfo text differs from its bytes");
    uint8_t out[kCallInfoRecordSize];
    callinfo::EncodeCallInfo(rec, out);
    fuzz::Require(std::memcmp(out, bytes, kCallInfoRecordSize) == 0, "a callinfo record does not encode back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), data ? size : 0);
  auto take = [&](size_t n) {
    std::string_view part = in.substr(0, std::min(n, in.size()));
    in.remove_prefix(part.size());
    return std::string(part);
  };
  std::string lenByte = take(1);
  std::string call = take(lenByte.empty() ? 0 : uint8_t(lenByte[0]) % 32);
  if (call.size() < 13) call.resize(13, ' ');
  std::string flagByte = take(1);
  int flags = flagByte.empty() ? 0 : uint8_t(flagByte[0]);
  std::string district = take(size_t(flags & 3) % 3);
  const bool noFile = flags & 4;
  const std::string file(in);

  std::string key = callinfo::CallKey(call);
  fuzz::Require(key.size() <= 12 && call.compare(0, key.size(), key) == 0, "CallKey is no prefix of the call");
  fuzz::Require(key == ModelKey(call), "CallKey differs from the rules");

  fuzz::FreshProgram();
  if (!noFile) fuzz::PutFile(callinfo::kCallInfoFileName, file);
  std::string row9Before = kit::headless::TextAt(1, 9, 80);

  callinfo::CallInfoFound looked{district, {}};
  fuzz::Outcome o = fuzz::Run([&] { looked = callinfo::LookupCallInfo(call, district); });
  const std::string& result = looked.District;
  fuzz::Require(o.how == fuzz::Ended::Returned, "the lookup did not return on a readable file");

  const auto& found = callinfo::Lookup;
  fuzz::Require(found.InfoName.size() <= 12 && found.InfoYear.size() <= 2 && result.size() <= 2,
                "a lookup result longer than its field");
  if (!district.empty()) fuzz::Require(result == district, "the lookup changed a district already filled");

  Model m = noFile ? Model{district, "", "", ""} : Walk(file, call, district);
  fuzz::Require(result == m.district, "district differs from the record-by-record walk");
  fuzz::Require(found.InfoName == m.name && found.InfoYear == m.year, "name or year differs from the walk");
  fuzz::Require(kit::headless::TextAt(1, 9, 80) == row9Before, "the lookup drew the information line");
  fuzz::Require(looked.Line == m.line, "the information line differs from the walk");
  if (!noFile) RequireRecordsRoundTrip(file);
  return 0;
}
