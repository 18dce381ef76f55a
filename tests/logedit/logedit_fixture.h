// A fixture for log maintenance tests: an open log of given records, and
// readers for what the browser shows.
#pragma once
#include <string>
#include <vector>

#include "data/qso_record.h"
#include "kit/files.h"
#include "kit/headless.h"
#include "logedit/browse_log.h"
#include "support/test_support.h"

namespace logedit_test {

using data::QsoRecord;
using testing_support::MakeQso;

constexpr const char* kLogName = "OE1XYZ26.LOG";

class LogEditTest : public testing_support::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    logedit::Browser = logedit::BrowserState{};
  }
  // Writes the log and opens it as the program's log file.
  void OpenLog(const std::vector<QsoRecord>& records) {
    testing_support::OpenTestLog(kLogName, records);
  }
  std::vector<QsoRecord> Log() const { return testing_support::ReadLog(kLogName); }
};

// n QSOs with the calls OE1X001, OE1X002, ... (QSO number in the call).
inline std::vector<data::QsoRecord> NumberedLog(int n) {
  std::vector<data::QsoRecord> out;
  for (int i = 1; i <= n; ++i) {
    std::string num = std::to_string(i);
    out.push_back(MakeQso("OE1X" + std::string(3 - std::min<size_t>(3, num.size()), '0') + num, "AB"));
  }
  return out;
}

// The call as typed (stored call without its padding).
inline std::string CallOf(const data::QsoRecord& r) {
  std::string c = r.Call.Str();
  return c.substr(0, c.find_last_not_of(' ') + 1);
}

inline std::vector<std::string> Calls(const std::vector<data::QsoRecord>& log) {
  std::vector<std::string> out;
  for (const auto& r : log) out.push_back(CallOf(r));
  return out;
}

// The QSO numbers in the browser's table rows 5..19 (0 for a blank row).
inline std::vector<int> ShownNumbers() {
  std::vector<int> out;
  for (int row = 5; row <= 19; ++row) {
    std::string t = kit::headless::TextAt(3, row, 6);
    size_t a = t.find_first_not_of(' ');
    out.push_back(a == std::string::npos ? 0 : std::stoi(t.substr(a)));
  }
  return out;
}

// first .. last, padded with blank rows to 15.
inline std::vector<int> Rows(int first, int last) {
  std::vector<int> out;
  for (int n = first; n <= last; ++n) out.push_back(n);
  out.resize(15, 0);
  return out;
}

// The QSO number of the row drawn in white (the cursor), 0 when none.
inline int CursorNumber() {
  for (int row = 5; row <= 19; ++row)
    if (kit::headless::Fg(31, row) == 15) {
      std::string t = kit::headless::TextAt(3, row, 6);
      size_t a = t.find_first_not_of(' ');
      return a == std::string::npos ? 0 : std::stoi(t.substr(a));
    }
  return 0;
}

}  // namespace logedit_test
