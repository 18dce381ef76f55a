// The callinfo record layout, the station key of a call sign and the
// lookup while logging.
#include <algorithm>
#include <cerrno>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "callinfo/callinfo_file.h"
#include "kit/cp437.h"
#include "kit/files.h"
#include "kit/shared.h"
#include "support/test_support.h"

using namespace testing_support;
namespace hl = kit::headless;
using callinfo::CallInfoRecord;

namespace {

class CallInfoTest : public ProgramTest {};

CallInfoRecord Info(const std::string& call, const std::string& district, const std::string& name,
                    const std::string& year = "25") {
  CallInfoRecord r;
  r.Call.Set(call);
  r.District.Set(district);
  r.Name.Set(name);
  r.Year.Set(year);
  return r;
}

void WriteInfoFile(const std::vector<CallInfoRecord>& records) {
  std::string bytes(records.size() * callinfo::kCallInfoRecordSize, '\0');
  for (size_t i = 0; i < records.size(); ++i)
    callinfo::EncodeCallInfo(records[i], reinterpret_cast<uint8_t*>(&bytes[i * callinfo::kCallInfoRecordSize]));
  WriteFile("callinfo.dat", bytes);
}

// A record as a damaged file may hold it: the call's length byte says more
// than the field's 13 characters.
CallInfoRecord WithCallLength(CallInfoRecord r, uint8_t length) {
  r.Call.Length = length;
  return r;
}

std::string Padded(std::string call) {
  call.resize(13, ' ');
  return call;
}

}  // namespace

TEST_F(CallInfoTest, RecordLayoutAndUnusedBytesSurviveARoundTrip) {
  uint8_t bytes[callinfo::kCallInfoRecordSize];
  for (int i = 0; i < callinfo::kCallInfoRecordSize; ++i) bytes[i] = uint8_t(0xA0 + i);
  bytes[0] = 6;
  std::copy_n("OE1ABC", 6, bytes + 1);
  bytes[14] = 2;
  bytes[15] = 'I', bytes[16] = 'N';
  bytes[38] = 4;
  std::copy_n("Hans", 4, bytes + 39);
  bytes[51] = 2;
  bytes[52] = '9', bytes[53] = '8';
  CallInfoRecord r;
  callinfo::DecodeCallInfo(bytes, r);
  EXPECT_EQ(r.Call.Str(), "OE1ABC");
  EXPECT_EQ(r.District.Str(), "IN");
  EXPECT_EQ(r.Name.Str(), "Hans");
  EXPECT_EQ(r.Year.Str(), "98");
  EXPECT_EQ(r.Reserved[0], 0xA0 + 17);
  uint8_t again[callinfo::kCallInfoRecordSize] = {};
  callinfo::EncodeCallInfo(r, again);
  EXPECT_TRUE(std::equal(bytes, bytes + callinfo::kCallInfoRecordSize, again));

  // A record made here has zero reserved bytes.
  callinfo::EncodeCallInfo(Info("OE3XYZ", "AM", "Eva"), again);
  for (int i = 17; i < 38; ++i) EXPECT_EQ(again[i], 0) << i;
  EXPECT_EQ(again[38], 3);
}

TEST(CallKey, DropsOnlyAOneCharacterAreaSuffix) {
  struct Case {
    const char* call;
    const char* key;
  };
  const Case cases[] = {
      {"OE1ABC", "OE1ABC"},
      {"OE1ABC       ", "OE1ABC"},
      {"OE1ABC/3", "OE1ABC"},
      {"OE1ABC/3     ", "OE1ABC"},
      {"OE1ABC-1", "OE1ABC"},
      {"OE1ABC/P", "OE1ABC/P"},     // portable stays another station
      {"OE1ABC/33", "OE1ABC/33"},   // a longer suffix stays
      {"OE1AB1", "OE1AB1"},         // a digit after a letter stays
      {"OE1ABCDEFGHIJ", "OE1ABCDEFGHI"},  // only 12 characters count
      {"OE1ABCDEFGH/3", "OE1ABCDEFGH/"},  // the 13th character is cut first
      {"oe1abc", "oe1abc"},         // case is significant
      {"/", ""},
      {"", ""},
      {"             ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(callinfo::CallKey(c.call), c.key) << '"' << c.call << '"';
    EXPECT_EQ(callinfo::CallKeyView(c.call), c.key) << '"' << c.call << '"';
  }
}

TEST_F(CallInfoTest, NoFileFillsNothing) {
  callinfo::Lookup.InfoName = "alt";
  const callinfo::CallInfoFound found = callinfo::LookupCallInfo(Padded("OE1ABC"), "");
  EXPECT_EQ(found.District, "");
  EXPECT_EQ(found.Line, "");
  EXPECT_EQ(callinfo::Lookup.InfoName, "");
  EXPECT_EQ(hl::RowText(9), std::string(80, ' '));
}

TEST_F(CallInfoTest, LookupCases) {
  struct Case {
    const char* what;
    std::vector<CallInfoRecord> file;
    const char* call;
    const char* districtBefore;
    const char* district;  // after the lookup
    const char* name;
    const char* line;      // the information line, "" for none
  };
  const std::vector<Case> cases = {
      {"plain match", {Info("OE1ABC       ", "IN", "Hans", "98")}, "OE1ABC", "", "IN", "Hans",
       "Name:Hans Kenner:IN Daten vom Jahr:98"},
      {"record with area suffix", {Info("OE1ABC/3     ", "AM", "Eva")}, "OE1ABC", "", "AM", "Eva",
       "Name:Eva Kenner:AM Daten vom Jahr:25"},
      {"call with area suffix", {Info("OE1ABC", "AM", "Eva")}, "OE1ABC/3", "", "AM", "Eva",
       "Name:Eva Kenner:AM Daten vom Jahr:25"},
      {"portable is another station", {Info("OE1ABC", "AM", "Eva")}, "OE1ABC/P", "", "", "", ""},
      {"empty name fills only the district", {Info("OE1ABC", "AM", "")}, "OE1ABC", "", "AM", "", ""},
      {"first district, last name",
       {Info("OE1ABC", "AB", "X"), Info("OE2ZZZ", "ZZ", "Z"), Info("OE1ABC", "CD", "Y", "24")}, "OE1ABC", "",
       "AB", "Y", "Name:Y Kenner:AB Daten vom Jahr:24"},
      {"district from the log stays", {Info("OE1ABC", "AM", "Eva")}, "OE1ABC", "IN", "IN", "Eva",
       "Name:Eva Kenner:IN Daten vom Jahr:25"},
      {"first 12 characters only", {Info("OE1ABCDEFGHIJ", "AM", "Lang")}, "OE1ABCDEFGHIK", "", "AM", "Lang",
       "Name:Lang Kenner:AM Daten vom Jahr:25"},
      {"length byte past the field", {WithCallLength(Info("OE1ABC       ", "AM", "Eva"), 200)}, "OE1ABC", "", "AM",
       "Eva", "Name:Eva Kenner:AM Daten vom Jahr:25"},
      {"shorter stored call is another station", {Info("OE1AB", "AM", "Eva"), Info("OE1ABCD", "AM", "Eva")},
       "OE1ABC", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteInfoFile(c.file);
    kit::ClearWindow();
    const callinfo::CallInfoFound found = callinfo::LookupCallInfo(Padded(c.call), c.districtBefore);
    EXPECT_EQ(found.District, c.district);
    EXPECT_EQ(callinfo::Lookup.InfoName, c.name);
    EXPECT_EQ(found.Line, c.line);
    EXPECT_EQ(hl::RowText(9), std::string(80, ' '));  // the look-up draws nothing
  }
}

TEST_F(CallInfoTest, ManyRecordsAreAllRead) {
  std::vector<CallInfoRecord> file;
  for (int i = 0; i < 1000; ++i) file.push_back(Info("OE9N" + std::to_string(i), "KL", "N"));
  file.push_back(Info("OE1ABC", "IN", "Letzter"));
  WriteInfoFile(file);
  EXPECT_EQ(callinfo::LookupCallInfo(Padded("OE1ABC"), "").District, "IN");
  EXPECT_EQ(callinfo::Lookup.InfoName, "Letzter");
}

TEST_F(CallInfoTest, FileThatCannotBeOpenedIsReported) {
  WriteInfoFile({Info("OE1ABC", "IN", "Hans")});
  kit::SetFaultHook([](std::string_view op, const std::string& name) {
    return op == "open" && name == "callinfo.dat" ? EACCES : 0;
  });
  std::string screen;
  hl::Then([&] { screen = hl::ScreenUtf8(); });
  hl::TypeKey(' ');
  const callinfo::CallInfoFound found = callinfo::LookupCallInfo(Padded("OE1ABC"), "");
  EXPECT_NE(screen.find("Dos ERROR Nr.: 5  -  Callinfo.dat Zugriff verweigert"), std::string::npos) << screen;
  EXPECT_EQ(found.District, "");
  EXPECT_EQ(found.Line, "");
  EXPECT_EQ(callinfo::Lookup.InfoName, "");
}

// The information line shows only what the look-up of this call found:
// a later, shorter record of the same station gives the line, the line is
// written over its whole width so that nothing of a longer one is left, and
// it is blanked when its call leaves the row.
TEST_F(CallInfoTest, TheInformationLineShowsOnlyThisLookUp) {
  WriteInfoFile({Info("OE1ABC", "IN", "Maximilian", "20"), Info("OE1ABC", "IN", "Max", "21")});
  kit::ClearWindow();
  const callinfo::CallInfoFound found = callinfo::LookupCallInfo(Padded("OE1ABC"), "");
  EXPECT_EQ(found.Line, "Name:Max Kenner:IN Daten vom Jahr:21");
  callinfo::ShowInfoLine("Name:Maximilian Kenner:IN Daten vom Jahr:20");
  callinfo::ShowInfoLine(found.Line);
  std::string line = found.Line;
  line.resize(50, ' ');
  EXPECT_EQ(hl::TextAt(2, 9, 50), line);
  callinfo::ClearInfoLine();
  EXPECT_EQ(hl::TextAt(2, 9, 50), std::string(50, ' '));
}

// The hash of a stored Call field, taken from the bytes in place, is the
// hash of its key, whatever the length byte says and whatever lies past it.
TEST(StationKeyHash, AStoredCallHashesLikeItsKey) {
  std::mt19937 rng(7);
  const std::vector<std::string> calls = {"OE1ABC", "OE1ABC/3", "OE1ABCDEFGH/3", "OE1ABCDEFGHIJ", "/", "", "OE1ABC/P",
                                          "\x81\xFF" "AB", "12345678", "123456789", "OE1 AB", "OE1AB/3  ",
                                          "OE1ABCDEFG/3", " ", "  /", "OE1ABCDEFGHI ", "OE1ABCDEFG  X",
                                          "OE1AB\xA0", "A/"};
  std::set<uint32_t> hashes;
  for (int i = 0; i < 4000; ++i) {
    uint8_t field[17];
    for (uint8_t& b : field) b = uint8_t(rng() % 256);
    std::string call = calls[rng() % calls.size()];
    if (rng() % 2) call.resize(13, ' ');
    call.resize(std::min<size_t>(call.size(), 13));
    std::copy(call.begin(), call.end(), field + 1);
    const uint8_t lengths[] = {uint8_t(call.size()), uint8_t(call.size() / 2), 13, 14, 200};
    field[0] = lengths[rng() % std::size(lengths)];
    const std::string_view stored(reinterpret_cast<const char*>(field) + 1, std::min<size_t>(field[0], 13));
    const std::string_view key = callinfo::CallKeyView(stored);
    ASSERT_EQ(callinfo::StoredCallKeyHash(field), callinfo::StationKeyHash(key)) << i;
    hashes.insert(callinfo::StationKeyHash(key));
  }
  // Keys that differ in any of their 12 bytes or in their length hash apart.
  EXPECT_NE(callinfo::StationKeyHash("OE1ABCDEFGHI"), callinfo::StationKeyHash("OE1ABCDEFGHJ"));
  EXPECT_NE(callinfo::StationKeyHash("OE1ABC"), callinfo::StationKeyHash(std::string_view("OE1ABC\0", 7)));
  EXPECT_GT(hashes.size(), 30u);
}

// The information line over its 50 columns whatever the length of its
// text: a shorter text padded with blanks, a longer one cut, every byte of
// the code page as it is, the columns on either side untouched, and the
// cursor where the whole width ends; blanking leaves the 50 blanks.
TEST_F(CallInfoTest, InfoLineCoversItsWidthForEveryLength) {
  std::string bytes;
  for (int b = 0; b < 256; ++b)
    if (b != 13 && b != 10) bytes += char(b);  // controls of the cursor are no text of a record
  for (size_t length : {size_t(0), size_t(1), size_t(49), size_t(50), size_t(51), size_t(120)}) {
    SCOPED_TRACE(length);
    kit::WriteAt(1, 9, std::string(80, '#'));
    const std::string text = bytes.substr(length % 7, length);
    callinfo::ShowInfoLine(text);
    std::string want = text.substr(0, 50);
    want.resize(50, ' ');
    EXPECT_EQ(hl::TextAt(2, 9, 50), want);
    EXPECT_EQ(hl::TextAt(1, 9, 1), "#");
    EXPECT_EQ(hl::TextAt(52, 9, 29), std::string(29, '#'));
    EXPECT_EQ(kit::WhereX(), 52);
    EXPECT_EQ(kit::WhereY(), 9);
    callinfo::ClearInfoLine();
    EXPECT_EQ(hl::TextAt(2, 9, 50), std::string(50, ' '));
    EXPECT_EQ(hl::TextAt(52, 9, 29), std::string(29, '#'));
  }
}
