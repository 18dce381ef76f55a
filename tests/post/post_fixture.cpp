// Shared set-up of the post-processing tests.
#include "post/post_fixture.h"

#include "contest/district_table.h"
#include "kit/cp437.h"
#include "kit/files.h"

namespace post_test {

using namespace testing_support;

// The district table is loaded only after the sample districts are in place. The log gets its name
// here but is not opened: a test calls OpenLog with its own records.
void PostTest::SetUp() {
  ProgramTest::SetUp();
  UseSampleDistricts();
  contest::LoadDistrictTable();
  data::Log.LogFileName = "NOCALL26.LOG";
}

void PostTest::OpenLog(const std::vector<data::QsoRecord>& records) {
  OpenTestLog(data::Log.LogFileName, records);
}

// Lines come in as UTF-8 and are stored in code page 437, each ended by CR LF; loading last makes
// the new file count.
void PostTest::UseDistricts(const std::vector<std::string>& lines) {
  std::string data;
  for (const auto& l : lines) data += kit::Utf8ToCp437(l) + "\r\n";
  WriteFile("BEZIRKE.DAT", data);
  contest::LoadDistrictTable();
}

std::string Printed() {
  std::string all = ReadFile("LPT1.PRN");
  // Each job starts with the printer test: a space taken back by a backspace.
  std::string out;
  for (size_t i = 0; i < all.size(); ++i) {
    // Only the pair is dropped: space, backspace, "A" gives "A", while a space before anything
    // else or at the very end stays.
    if (all[i] == ' ' && i + 1 < all.size() && all[i + 1] == '\b') {
      ++i;
      continue;
    }
    out += all[i];
  }
  return out;
}

std::vector<std::string> PrintedLines() {
  std::string all = Printed();
  std::vector<std::string> lines;
  size_t pos = 0;
  // "a CR LF b" gives "a" and "b"; "a CR LF" gives just "a", with no empty line after it. Empty
  // output gives no lines at all.
  for (;;) {
    size_t end = all.find("\r\n", pos);
    if (end == std::string::npos) {
      if (pos < all.size()) lines.push_back(all.substr(pos));
      return lines;
    }
    lines.push_back(all.substr(pos, end - pos));
    pos = end + 2;
  }
}

std::vector<std::string> PrintedUtf8Lines() {
  std::vector<std::string> out;
  for (const auto& l : PrintedLines()) {
    std::string u;
    // Control characters (the form feed) stay as they are.
    for (char c : l) u += uint8_t(c) < 32 ? std::string(1, c) : kit::Cp437ToUtf8(std::string(1, c));
    out.push_back(u);
  }
  return out;
}

// A differing line count is reported but does not stop the comparison, which runs over the common
// length. The limit of five keeps one inserted line, which shifts all that follow, from flooding
// the report.
void ExpectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  EXPECT_EQ(actual.size(), expected.size());
  int shown = 0;
  for (size_t i = 0; i < std::min(actual.size(), expected.size()) && shown < 5; ++i) {
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << "line " << i + 1 << "\n  printed:  " << actual[i] << "\n  expected: " << expected[i];
      ++shown;
    }
  }
}

}  // namespace post_test
