// The in-memory index of callinfo.dat against the plain reading of the
// file record by record, on random files full of damaged and look-alike
// records, and an index kept while other programs change the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "callinfo/callinfo_file.h"
#include "callinfo/callinfo_index.h"
#include "kit/headless.h"
#include "kit/screen.h"
#include "support/test_support.h"

using namespace testing_support;
namespace hl = kit::headless;
using callinfo::CallInfoRecord;

namespace {

class CallInfoIndexTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    callinfo::ForgetCallInfoIndex();
  }
};

constexpr size_t kSize = callinfo::kCallInfoRecordSize;

// What a look-up shows, worked out from the file's bytes the plain way:
// every record decoded, its key compared.
struct Outcome {
  std::string district, name, year, line;
  bool operator==(const Outcome&) const = default;
};

Outcome PlainLookup(const std::string& bytes, const std::string& paddedCall, std::string district) {
  Outcome o;
  const std::string wanted = callinfo::CallKey(paddedCall);
  CallInfoRecord rec;
  for (size_t at = 0; at + kSize <= bytes.size(); at += kSize) {
    callinfo::DecodeCallInfo(reinterpret_cast<const uint8_t*>(bytes.data() + at), rec);
    if (callinfo::CallKey(rec.Call.Str()) != wanted) continue;
    if (district.empty()) district = rec.District.Str();
    o.name = rec.Name.Str();
    o.year = rec.Year.Str();
    if (!o.name.empty()) o.line = "Name:" + o.name + " Kenner:" + district + " Daten vom Jahr:" + o.year;
  }
  o.district = district;
  o.line.resize(50, ' ');
  return o;
}

Outcome ProgramLookup(const std::string& paddedCall, const std::string& district) {
  const callinfo::CallInfoFound found = callinfo::LookupCallInfo(paddedCall, district);
  std::string line = found.Line;
  line.resize(50, ' ');
  return {found.District, callinfo::Lookup.InfoName, callinfo::Lookup.InfoYear, line};
}

std::string Padded(std::string call) {
  call.resize(13, ' ');
  return call;
}

// Calls built from a few stems so that stations repeat, share prefixes,
// carry area suffixes ("/3", "-1"), portable suffixes ("/P", which are other
// stations), trailing blanks, and 12- and 13-character forms.
std::string RandomCall(std::mt19937& rng) {
  static const std::vector<std::string> stems = {"OE1ABC", "OE1AB", "OE1ABCD", "OE3XYZ", "OE9A", "DL1QQ",
                                                 "OE1ABCDEFGHI", "OE1ABCDEFGHIJ", "", " ", "OE1ABC "};
  static const std::vector<std::string> tails = {"", "", "", "/3", "/P", "-1", "/", "3", " ", "/33", "\x8e"};
  std::string c = stems[rng() % stems.size()] + tails[rng() % tails.size()];
  if (rng() % 3 == 0) c.resize(13, ' ');
  return c.substr(0, 13);
}

std::string RandomRecord(std::mt19937& rng) {
  CallInfoRecord r;
  r.Call.Set(RandomCall(rng));
  static const std::vector<std::string> districts = {"", "IN", "AM", "W", "\x99\x81"};
  static const std::vector<std::string> names = {"", "Hans", "Eva", "Maximilian12", "\x84rger"};
  static const std::vector<std::string> years = {"", "98", "25", "1"};
  r.District.Set(districts[rng() % districts.size()]);
  r.Name.Set(names[rng() % names.size()]);
  r.Year.Set(years[rng() % years.size()]);
  for (auto& b : r.Reserved) b = uint8_t(rng());
  // Damaged length bytes: past the field's capacity, for every text.
  if (rng() % 8 == 0) r.Call.Length = uint8_t(14 + rng() % 242);
  if (rng() % 10 == 0) r.Name.Length = uint8_t(13 + rng() % 200);
  if (rng() % 10 == 0) r.District.Length = 3;
  std::string bytes(kSize, '\0');
  callinfo::EncodeCallInfo(r, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

std::string RandomFile(std::mt19937& rng) {
  const int records = int(rng() % 200);
  std::string bytes;
  for (int i = 0; i < records; ++i) bytes += RandomRecord(rng);
  // A tail shorter than a record does not count.
  if (rng() % 4 == 0) bytes += std::string(1 + rng() % (kSize - 1), 'x');
  return bytes;
}

// Another program's write: the file is aged past the time in which its
// timestamps could still move within one tick, so only the change itself
// can tell the index it is stale.
void SleepPastTimestampTick() { usleep(120'000); }

}  // namespace

TEST_F(CallInfoIndexTest, FindsWhatThePlainReadingFindsOnRandomFiles) {
  std::mt19937 rng(18);
  for (int file = 0; file < 60; ++file) {
    const std::string bytes = RandomFile(rng);
    WriteFile("callinfo.dat", bytes);
    // The index's own order: every record of a key, in file order.
    callinfo::CallInfoIndex index;
    const uint32_t count = uint32_t(bytes.size() / kSize);
    callinfo::BuildCallInfoIndex(index, reinterpret_cast<const uint8_t*>(bytes.data()), count);
    for (int q = 0; q < 40; ++q) {
      const std::string call = Padded(RandomCall(rng));
      const std::string before = rng() % 4 == 0 ? "IN" : "";
      SCOPED_TRACE("file " + std::to_string(file) + " call '" + call + "' district '" + before + "'");
      kit::ClearWindow();
      EXPECT_EQ(ProgramLookup(call, before), PlainLookup(bytes, call, before));

      std::vector<uint32_t> plain;
      const std::string key = callinfo::CallKey(call);
      CallInfoRecord rec;
      for (uint32_t i = 0; i < count; ++i) {
        callinfo::DecodeCallInfo(index.Record(i), rec);
        if (callinfo::CallKey(rec.Call.Str()) == key) plain.push_back(i);
      }
      auto found = index.Matches(key);
      EXPECT_EQ(std::vector<uint32_t>(found.begin(), found.end()), plain);
    }
  }
}

// An unchanged file is not read again; every kind of change another
// program can make is seen at the next look-up.
TEST_F(CallInfoIndexTest, ChangesBehindTheProgramsBackAreSeen) {
  auto record = [](const std::string& call, const std::string& district, const std::string& name) {
    CallInfoRecord r;
    r.Call.Set(call);
    r.District.Set(district);
    r.Name.Set(name);
    r.Year.Set("25");
    std::string b(kSize, '\0');
    callinfo::EncodeCallInfo(r, reinterpret_cast<uint8_t*>(b.data()));
    return b;
  };
  const std::string first = record("OE1ABC", "IN", "Hans") + record("OE3XYZ", "AM", "Eva");
  const std::string call = Padded("OE1ABC");

  struct Change {
    const char* what;
    bool aged;  // the change comes after the file's timestamps could no longer move within a tick
    std::function<std::string()> apply;  // changes the file, returns its new bytes
  };
  auto inPlace = [&](const std::string& bytes) {
    FILE* f = std::fopen("callinfo.dat", "r+b");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return bytes;
  };
  const std::vector<Change> changes = {
      {"record rewritten in place, same size", true,
       [&] { return inPlace(record("OE1ABC", "WI", "Otto") + record("OE3XYZ", "AM", "Eva")); }},
      {"record rewritten in place within the same tick", false,
       [&] { return inPlace(record("OE1ABC", "WI", "Otto") + record("OE3XYZ", "AM", "Eva")); }},
      {"modification time put back after the write", true,
       [&] {
         struct stat st {};
         stat("callinfo.dat", &st);
         std::string b = inPlace(record("OE1ABC", "KL", "Karl") + record("OE3XYZ", "AM", "Eva"));
         timespec times[2] = {st.st_atim, st.st_mtim};
         utimensat(AT_FDCWD, "callinfo.dat", times, 0);
         return b;
       }},
      {"record appended", true,
       [&] {
         std::string b = first + record("OE1ABC", "ZZ", "Neu");
         WriteFile("callinfo.dat", b);
         return b;
       }},
      {"cut to one record", true,
       [&] {
         std::string b = record("OE3XYZ", "AM", "Eva");
         WriteFile("callinfo.dat", b);
         return b;
       }},
      {"replaced by another file of the same size and times", true,
       [&] {
         struct stat st {};
         stat("callinfo.dat", &st);
         std::string b = record("OE3XYZ", "AM", "Eva") + record("OE1ABC", "ST", "Susi");
         WriteFile("callinfo.new", b);
         timespec times[2] = {st.st_atim, st.st_mtim};
         utimensat(AT_FDCWD, "callinfo.new", times, 0);
         std::rename("callinfo.new", "callinfo.dat");
         return b;
       }},
      {"removed", true,
       [&] {
         std::remove("callinfo.dat");
         return std::string();
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    callinfo::ForgetCallInfoIndex();
    WriteFile("callinfo.dat", first);
    SleepPastTimestampTick();
    EXPECT_EQ(ProgramLookup(call, ""), PlainLookup(first, call, ""));
    const uint64_t builds = callinfo::CallInfoIndexBuilds();
    // Unchanged: the index answers without reading the file.
    EXPECT_EQ(ProgramLookup(call, ""), PlainLookup(first, call, ""));
    EXPECT_EQ(ProgramLookup(Padded("OE3XYZ"), ""), PlainLookup(first, Padded("OE3XYZ"), ""));
    EXPECT_EQ(callinfo::CallInfoIndexBuilds(), builds);

    if (c.aged) SleepPastTimestampTick();
    const std::string now = c.apply();
    EXPECT_EQ(ProgramLookup(call, ""), PlainLookup(now, call, ""));
    EXPECT_EQ(ProgramLookup(Padded("OE3XYZ"), ""), PlainLookup(now, Padded("OE3XYZ"), ""));
  }
}

// A file written just before it was read is read again at the next look-up
// even when nothing about it seems to have changed: its timestamps could
// not have told a second write in the same tick apart.
TEST_F(CallInfoIndexTest, AFileWrittenJustBeforeItWasReadIsReadAgain) {
  CallInfoRecord r;
  r.Call.Set("OE1ABC");
  r.Name.Set("Hans");
  std::string b(kSize, '\0');
  callinfo::EncodeCallInfo(r, reinterpret_cast<uint8_t*>(b.data()));
  WriteFile("callinfo.dat", b);
  callinfo::LookupCallInfo(Padded("OE1ABC"), "");
  const uint64_t builds = callinfo::CallInfoIndexBuilds();
  callinfo::LookupCallInfo(Padded("OE1ABC"), "");
  EXPECT_EQ(callinfo::CallInfoIndexBuilds(), builds + 1);
  EXPECT_EQ(callinfo::Lookup.InfoName, "Hans");
}
