// Duplicate evaluation: the marks and the number of matching pairs, on
// small fixtures, against a literal pairwise comparison on random logs,
// on a full log of 32 767 QSOs, and the file operations and their faults
// of a log large enough for helper threads.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/files.h"
#include "kit/shared.h"
#include "post/duplicate_eval.h"
#include "post/post_fixture.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

// Runs the evaluation, closing its result window with one key; returns the
// result line of the window.
std::string Evaluate() {
  std::string result;
  hl::Then([&] { result = hl::TextAt(21, 12, 45); });
  hl::TypeText("x");
  RunResult r = RunScreen(post::EvaluateDuplicates);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  return kit::TrimRight(result);
}

std::vector<bool> Marks(const std::vector<QsoRecord>& log) {
  std::vector<bool> m;
  for (const auto& r : log) m.push_back(r.Dupe);
  return m;
}

QsoRecord WithCall(QsoRecord r, const std::string& storedCall) {
  r.Call.Set(storedCall);
  return r;
}

// The threads of this process now.
size_t ThreadsNow() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace

class DuplicateEvalTest : public PostTest {};

TEST_F(DuplicateEvalTest, MarksRepeatsAndCountsPairsOnSmallLogs) {
  struct Case {
    const char* what;
    std::vector<QsoRecord> log;
    std::vector<bool> marks;
    int pairs;
  };
  const std::vector<Case> cases = {
      {"no repeats; a stale mark is cleared",
       {MakeQso("OE1AAA", "IN"), MakeQso("OE3BBB", "KR", "80m", "SSB", "12:00", 3, true),
        MakeQso("OE1AAA", "IN", "80m", "CW "), MakeQso("OE1AAA", "IN", "40m", "SSB")},
       {false, false, false, false},
       0},
      {"three times on 40 m CW",
       {MakeQso("OE5XYZ", "LI", "40m", "CW "), MakeQso("OE6AB", "GR"), MakeQso("OE5XYZ", "LI", "40m", "CW "),
        MakeQso("OE5XYZ", "LI", "40m", "CW ")},
       {false, false, true, true},
       3},
      {"case and trailing blanks make different calls",
       {MakeQso("OE1AAA", "IN"), WithCall(MakeQso("", "IN"), "OE1AAA"), WithCall(MakeQso("", "IN"), "oe1aaa       "),
        WithCall(MakeQso("", "IN"), "OE1AAA ")},
       {false, false, false, false},
       0},
      {"a mark whose twin was deleted is cleared, a real one kept",
       {MakeQso("OE2CCC", "SA", "80m", "SSB", "12:00", 5, true), MakeQso("OE4DDD", "EI"),
        MakeQso("OE4DDD", "EI", "80m", "SSB", "12:05", 2, true)},
       {false, false, true},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenLog(c.log);
    std::string result = Evaluate();
    EXPECT_EQ(result, "  Alle Daten durchsucht! - " + std::to_string(c.pairs) + " gefunden!");
    auto after = ReadLog("NOCALL26.LOG");
    EXPECT_EQ(Marks(after), c.marks);
    // Nothing but the mark changes.
    for (size_t i = 0; i < after.size(); ++i) {
      QsoRecord expected = c.log[i];
      expected.Dupe = c.marks[i];
      expected.DupeByte = c.marks[i] ? 1 : 0;
      EXPECT_EQ(after[i], expected) << "record " << i;
    }
    EXPECT_EQ(kit::Ui.LastKey, ' ');
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

TEST_F(DuplicateEvalTest, EmptyLogShowsZeroAndRestoresTheScreen) {
  OpenLog({});
  kit::WriteAt(1, 12, "under the window");
  std::string result = Evaluate();
  EXPECT_EQ(result, "  Alle Daten durchsucht! - 0 gefunden!");
  EXPECT_EQ(ReadFile("NOCALL26.LOG"), "");
  EXPECT_EQ(hl::TextAt(1, 12, 16), "under the window");
  EXPECT_EQ(hl::Utf8At(19, 11, 1), " ");  // the frame is gone again
  EXPECT_EQ(kit::CurrentWindow().right, 80);
}

// The evaluation exactly as a pairwise procedure: clear every set mark,
// then compare every record with every earlier one and mark (and count)
// each match. Works on the stored bytes.
static int64_t PairwiseEvaluation(std::string& bytes) {
  const size_t n = bytes.size() / data::kQsoRecordSize;
  auto rec = [&](size_t i) {
    QsoRecord r;
    data::DecodeQso(reinterpret_cast<const uint8_t*>(&bytes[i * data::kQsoRecordSize]), r);
    return r;
  };
  auto setMark = [&](size_t i, uint8_t v) { bytes[i * data::kQsoRecordSize + 70] = char(v); };
  for (size_t i = 0; i < n; ++i)
    if (rec(i).Dupe) setMark(i, 0);
  int64_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    QsoRecord ri = rec(i);
    for (size_t j = 0; j < i; ++j) {
      QsoRecord rj = rec(j);
      if (rj.Call.Str() == ri.Call.Str() && rj.Mode.Str() == ri.Mode.Str() && rj.Band.Str() == ri.Band.Str()) {
        ++count;
        setMark(i, 1);
      }
    }
  }
  return count;
}

TEST_F(DuplicateEvalTest, AgreesWithPairwiseComparisonOnRandomLogs) {
  std::mt19937 rng(4711);
  const char* calls[] = {"OE1AAA", "OE1AAA ", "oe1aaa", "OE3XYZ", "OE5B", "OEA12"};
  const char* bands[] = {"80m", "40m", "30m"};
  const char* modes[] = {"SSB", "CW ", "CW"};
  for (int round = 0; round < 40; ++round) {
    std::vector<QsoRecord> log;
    int n = int(rng() % 40);
    for (int i = 0; i < n; ++i) {
      QsoRecord r = MakeQso(calls[rng() % 6], "IN", bands[rng() % 3], modes[rng() % 3]);
      if (rng() % 3 == 0) r.Call.Set(calls[rng() % 6]);  // stored shorter than 13
      // Some stored marks, including bytes another program may have left.
      uint8_t b = uint8_t(rng() % 4 == 0 ? rng() % 3 : 0);
      r.DupeByte = b;
      r.Dupe = b != 0;
      log.push_back(r);
    }
    std::string expected = EncodeLog(log);
    int64_t pairs = PairwiseEvaluation(expected);
    OpenLog(log);
    std::string result = Evaluate();
    EXPECT_EQ(result, "  Alle Daten durchsucht! - " + std::to_string(pairs) + " gefunden!") << "round " << round;
    EXPECT_EQ(ReadFile("NOCALL26.LOG"), expected) << "round " << round;
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

// Logs that span several read blocks and grow the table of keys many
// times, with fields as a damaged log holds them: random bytes past the
// length, length bytes past the capacity, zero bytes and bytes from 0x80
// in the texts, few and many distinct keys. Each log is evaluated as read
// by the pass itself and, with a fault hook watching, as read block by
// block on the calling thread; some with hashes cut to a few bits, so that
// many different keys share one and only their texts tell them apart.
TEST_F(DuplicateEvalTest, AgreesWithPairwiseComparisonOnLargeDamagedLogs) {
  std::mt19937 rng(1813);
  struct Round {
    int records;
    int calls;                // distinct call characters to draw from
    unsigned hashBits = 64;   // of each key's hash kept
  };
  const std::string odd("OE\0\x80\xFF" "1", 6);  // characters of damaged texts
  // From 65 536 records the evaluation runs on helper threads and fills
  // several partitions; the last round 64 of them, with most of its keys
  // seen once.
  const size_t threadsAtStart = ThreadsNow();
  for (const Round round : {Round{9000, 3}, Round{9000, 3000}, Round{4097, 40}, Round{12289, 20000},
                            Round{9000, 3000, 6}, Round{40000, 30000}, Round{70001, 500}, Round{70001, 500, 5},
                            Round{300007, 150000}}) {
    std::vector<QsoRecord> log;
    for (int i = 0; i < round.records; ++i) {
      QsoRecord r = MakeQso("OE" + std::to_string(rng() % round.calls), "IN", i % 3 ? "80m" : "40m",
                            i % 5 ? "SSB" : "CW ");
      if (rng() % 4 == 0) RandomText(r.Call, rng, "OE1A ");
      if (rng() % 8 == 0) RandomText(r.Band, rng, "804m");
      if (rng() % 8 == 0) RandomText(r.Mode, rng, "SCW ");
      if (rng() % 16 == 0) RandomText(r.Call, rng, odd);
      if (rng() % 32 == 0) RandomText(r.Band, rng, odd);
      if (rng() % 32 == 0) RandomText(r.Mode, rng, odd);
      // Bytes past the length: they must not tell two equal texts apart.
      for (size_t c = std::min<size_t>(r.Call.Length, 13); c < 13; ++c) r.Call.Chars[c] = uint8_t(rng());
      const uint8_t b = uint8_t(rng() % 3 == 0 ? rng() % 3 : 0);
      r.DupeByte = b;
      r.Dupe = b != 0;
      log.push_back(r);
    }
    SCOPED_TRACE(std::to_string(round.records) + " records, " + std::to_string(round.calls) + " calls, " +
                 std::to_string(round.hashBits) + " bits of hash");
    std::string expected = EncodeLog(log);
    // The pairwise rule on the texts as read, each record decoded once.
    std::vector<std::string> keys;
    for (const QsoRecord& r : log) keys.push_back(r.Call.Str() + '\x01' + r.Band.Str() + '\x01' + r.Mode.Str());
    // (In the largest logs each record's earlier records of its key are
    // counted as they pass instead.)
    int64_t pairs = 0;
    std::map<std::string, int64_t> earlier;
    for (size_t i = 0; i < keys.size(); ++i) {
      int64_t matches = 0;
      if (keys.size() <= 13000) {
        for (size_t j = 0; j < i; ++j) matches += keys[j] == keys[i];
      } else {
        matches = earlier[keys[i]]++;
      }
      pairs += matches;
      expected[i * data::kQsoRecordSize + 70] = char(matches > 0 ? 1 : 0);
    }
    post::SetDuplicateHashBits(round.hashBits);
    for (const bool watched : {false, true}) {
      SCOPED_TRACE(watched ? "read on the calling thread" : "read by the pass");
      OpenLog(log);
      if (watched) kit::SetFaultHook([](std::string_view, const std::string&) { return 0; });
      const std::string result = Evaluate();
      kit::SetFaultHook(nullptr);
      EXPECT_EQ(result, "  Alle Daten durchsucht! - " + std::to_string(pairs) + " gefunden!");
      EXPECT_TRUE(ReadFile("NOCALL26.LOG") == expected);
      EXPECT_EQ(data::Log.CurrentRecord.Call, log.back().Call);  // the last record read
      kit::CloseRecordFile(data::Log.LogFile);
    }
    post::SetDuplicateHashBits(64);
    // The largest rounds ran on helper threads where the machine has a
    // processor to spare: they stay parked for the next pass.
    if (round.records >= 65536 && std::thread::hardware_concurrency() > 1) {
      EXPECT_GT(ThreadsNow(), threadsAtStart) << "no helper thread was started";
    }
  }
}

// A log of 100 003 records (25 blocks of 4096, the last one short) whose
// marks are right but for one record in each of a few blocks.
struct StaleLog {
  std::vector<QsoRecord> records;
  std::vector<uint8_t> rightMarks;  // one a record
  std::vector<uint32_t> staleBlocks;
};

StaleLog MakeStaleLog(const std::vector<uint32_t>& staleBlocks) {
  constexpr uint32_t kN = 100003, kBlock = 4096;
  StaleLog s;
  s.staleBlocks = staleBlocks;
  std::map<std::string, int> seen;
  for (uint32_t i = 0; i < kN; ++i) {
    const std::string call = "OE" + std::to_string(i * 7919u % 30011u);
    QsoRecord r = MakeQso(call, "IN", i % 3 ? "80m" : "40m", "SSB");
    const bool dupe = seen[call + (i % 3 ? "8" : "4")]++ > 0;
    s.rightMarks.push_back(dupe ? 1 : 0);
    r.Dupe = dupe;
    r.DupeByte = dupe ? 1 : 0;
    s.records.push_back(r);
  }
  for (const uint32_t b : staleBlocks) {
    QsoRecord& r = s.records[b * kBlock + 1000 > kN ? kN - 1 : b * kBlock + 1000];
    r.Dupe = !r.Dupe;
    r.DupeByte = r.Dupe ? 2 : 0;  // a mark another program may have set
  }
  return s;
}

// Every file operation of the evaluation is made on the calling thread, in
// the order of a pass on one thread: the log read block by block, then
// each block with a changed mark read again and its record written.
TEST_F(DuplicateEvalTest, LargeLogIsReadAndWrittenOnTheCallingThreadInFileOrder) {
  const StaleLog log = MakeStaleLog({3, 17, 24});
  OpenLog(log.records);
  std::vector<std::string> ops;
  bool elsewhere = false;
  const std::thread::id caller = std::this_thread::get_id();
  kit::SetFaultHook([&](std::string_view op, const std::string& name) {
    if (name == "NOCALL26.LOG") ops.emplace_back(op);
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    return 0;
  });
  const std::string result = Evaluate();
  kit::SetFaultHook(nullptr);
  std::vector<std::string> expected = {"open"};
  for (int b = 0; b < 25; ++b) expected.push_back("read");
  for (size_t b = 0; b < log.staleBlocks.size(); ++b) {
    expected.push_back("read");
    expected.push_back("write");
  }
  expected.push_back("close");
  EXPECT_EQ(ops, expected);
  EXPECT_FALSE(elsewhere);
  auto after = ReadLog("NOCALL26.LOG");
  ASSERT_EQ(after.size(), log.records.size());
  for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i].DupeByte, log.rightMarks[i]) << "record " << i;
  EXPECT_NE(result.find("gefunden!"), std::string::npos) << result;
}

// A read that fails partway through ends the program before any mark is
// written; so does a failing write before it changes a byte.
TEST_F(DuplicateEvalTest, LargeLogWhoseReadOrWriteFailsKeepsItsBytes) {
  struct Case {
    const char* what;
    const char* op;
    int failAt;  // the how-manieth such operation fails
  };
  for (const Case c : {Case{"the 13th read", "read", 13}, Case{"the last read", "read", 25},
                       Case{"the first write", "write", 1}}) {
    SCOPED_TRACE(c.what);
    const StaleLog log = MakeStaleLog({0, 12, 24});
    OpenLog(log.records);
    const std::string before = ReadFile("NOCALL26.LOG");
    int seen = 0;
    kit::SetFaultHook([&](std::string_view op, const std::string& name) {
      return name == "NOCALL26.LOG" && op == c.op && ++seen == c.failAt ? EIO : 0;
    });
    hl::TypeText("x");
    RunResult r = RunScreen(post::EvaluateDuplicates);
    kit::SetFaultHook(nullptr);
    EXPECT_TRUE(r.runtimeError);
    EXPECT_NE(r.place.find("NOCALL26.LOG"), std::string::npos) << r.place;
    EXPECT_EQ(seen, c.failAt);
    EXPECT_TRUE(ReadFile("NOCALL26.LOG") == before);
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

// A count of up to eight digits stands in the usual window; a longer one
// widens the window to the right so that the whole line fits inside the
// frame, and the screen under it comes back whole.
TEST_F(DuplicateEvalTest, ResultWindowWidensOnlyForCountsOfNineOrMoreDigits) {
  struct Case {
    int records;  // all of one station, band and mode: n(n-1)/2 pairs
    int frameColumn;
  };
  for (const Case c : {Case{14142, 66}, Case{14143, 67}, Case{32767, 67}}) {
    const int64_t pairs = int64_t(c.records) * (c.records - 1) / 2;
    SCOPED_TRACE(std::to_string(pairs));
    OpenLog(std::vector<QsoRecord>(size_t(c.records), MakeQso("OE1AAA", "IN")));
    kit::ClearWindow();
    kit::WriteAt(1, 12, std::string(80, '.'));
    std::string row12, corner, after;
    hl::Then([&] {
      row12 = hl::RowText(12);
      corner = hl::Utf8At(c.frameColumn, 11, 1);
    });
    hl::TypeText("x");
    RunResult r = RunScreen(post::EvaluateDuplicates);
    EXPECT_FALSE(r.scriptEnded || r.runtimeError);
    const std::string line = "  Alle Daten durchsucht! - " + std::to_string(pairs) + " gefunden!";
    EXPECT_EQ(row12.substr(20, line.size()), line);
    EXPECT_EQ(row12.substr(size_t(c.frameColumn - 1), 1), "\xBA");  // the frame's right edge
    EXPECT_EQ(row12.substr(20 + line.size(), size_t(c.frameColumn - 21) - line.size()),
              std::string(size_t(c.frameColumn - 21) - line.size(), ' '));
    EXPECT_EQ(corner, "╗");
    EXPECT_EQ(hl::RowText(12), std::string(80, '.'));  // restored
    EXPECT_EQ(kit::CurrentWindow().right, 80);
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

TEST_F(DuplicateEvalTest, FullLogOf32767QsosTakesWellUnderASecond) {
  // Record i has key i mod 1000: the first 1000 stand alone, every later
  // one repeats them; key k occurs c_k times and gives c_k(c_k-1)/2 pairs.
  constexpr int kN = 32767, kKeys = 1000;
  std::vector<QsoRecord> log;
  log.reserve(kN);
  for (int i = 0; i < kN; ++i) {
    int k = i % kKeys;
    QsoRecord r = MakeQso("OE" + std::to_string(k / 4) + "X", "IN", k % 2 ? "80m" : "40m", (k / 2) % 2 ? "SSB" : "CW ");
    r.Dupe = (i % 7 == 0);  // stale marks all over
    log.push_back(r);
  }
  int64_t pairs = 0;
  for (int k = 0; k < kKeys; ++k) {
    int64_t c = kN / kKeys + (k < kN % kKeys);
    pairs += c * (c - 1) / 2;
  }
  OpenLog(log);
  auto start = std::chrono::steady_clock::now();
  std::string result = Evaluate();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "EvaluateDuplicates, 32767 records: " << seconds << " s\n";
  EXPECT_EQ(result, "  Alle Daten durchsucht! - " + std::to_string(pairs) + " gefunden!");
  auto after = ReadLog("NOCALL26.LOG");
  ASSERT_EQ(after.size(), size_t(kN));
  for (int i = 0; i < kN; ++i) ASSERT_EQ(after[i].Dupe, i >= kKeys) << "record " << i;
  if (kTimingsCount) {
    EXPECT_LT(seconds, 1.0);
  }
}

TEST_F(DuplicateEvalTest, SecondHandleThatCannotOpenIsReportedThenEndsTheProgram) {
  OpenLog({MakeQso("OE1AAA", "IN")});
  kit::SetFaultHook([](std::string_view op, const std::string&) { return op == "open" ? EACCES : 0; });
  std::string dialog;
  hl::Then([&] { dialog = kit::TrimRight(hl::TextAt(21, 12, 45)) + kit::TrimRight(hl::TextAt(21, 13, 45)); });
  hl::TypeText("x");
  RunResult r = RunScreen(post::EvaluateDuplicates);
  EXPECT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 103);
  EXPECT_NE(dialog.find("NOCALL26.LOG"), std::string::npos) << dialog;
}
