// Shared set-up of the post-processing tests: the sample district table
// loaded, a log file open as LogFile, and the printer output split into
// its lines.
#pragma once
#include <random>
#include <string>
#include <vector>

#include "data/qso_record.h"
#include "support/test_support.h"

namespace post_test {

// Timings are held to their bounds only in an optimised build without the
// sanitizers; elsewhere they are measured and shown.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr bool kTimingsCount = true;
#else
constexpr bool kTimingsCount = false;
#endif

class PostTest : public testing_support::ProgramTest {
 protected:
  void SetUp() override;
  // Writes records as the log file NOCALL26.LOG and opens it as LogFile.
  void OpenLog(const std::vector<data::QsoRecord>& records);
  // Replaces BEZIRKE.DAT with these lines and loads it.
  void UseDistricts(const std::vector<std::string>& lines);
};

// Bytes printed so far, without the space and backspace of the printer test.
std::string Printed();
// The printed bytes cut at every CR LF (a last piece without CR LF kept).
std::vector<std::string> PrintedLines();
// Lines as UTF-8, for readable comparisons.
std::vector<std::string> PrintedUtf8Lines();
// Compares line lists and reports the first few lines that differ.
void ExpectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected);

// A text field of random bytes and a random length byte, past the field's
// capacity too, as a damaged log may hold it.
template <int C>
void RandomText(data::FixedText<C>& t, std::mt19937& rng, const std::string& alphabet) {
  for (auto& c : t.Chars) c = uint8_t(alphabet[rng() % alphabet.size()]);
  const int pick = int(rng() % 6);
  t.Length = uint8_t(pick == 0 ? 0 : pick == 1 ? C + 1 + rng() % (255 - C) : rng() % (C + 1));
}

}  // namespace post_test
