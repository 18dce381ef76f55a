// Sorting the log: the keys, the quicksort's order of equal keys, every
// kind on small logs, agreement with the in-file procedure on random logs,
// and the time for a full log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>

#include "kit/files.h"
#include "logedit/sort_log.h"
#include "logedit_fixture.h"

using namespace logedit_test;
using namespace testing_support;

namespace {

class SortLogTest : public LogEditTest {};

// The sort as the old program did it, record exchanges in the "file"
// itself, keys built fresh from the records just read.
void ReferenceSortRange(std::vector<QsoRecord>& file, int kind, int32_t l, int32_t r) {
  int32_t i = l, j = r;
  std::string pivot = logedit::SortKey(file[size_t((l + r) / 2)], kind);
  do {
    while (logedit::SortKey(file[size_t(i)], kind) < pivot) ++i;
    while (pivot < logedit::SortKey(file[size_t(j)], kind)) --j;
    if (i <= j) {
      QsoRecord a = file[size_t(i)], b = file[size_t(j)];
      file[size_t(j)] = a;
      file[size_t(i)] = b;
      ++i;
      --j;
    }
  } while (i <= j);
  if (l < j) ReferenceSortRange(file, kind, l, j);
  if (i < r) ReferenceSortRange(file, kind, i, r);
}

std::vector<uint32_t> OrderOf(std::vector<std::string> keys) { return logedit::SortOrder(keys); }

TEST(SortOrderTest, EqualKeysComeOutInTheQuicksortsOrder) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<uint32_t> order;  // old positions, 0-based
  };
  const Case cases[] = {
      {{"A", "A"}, {1, 0}},
      {{"A", "A", "A"}, {2, 1, 0}},              // 3, 2, 1
      {{"A", "A", "A", "A"}, {2, 3, 0, 1}},      // 3, 4, 1, 2
      {{"A", "A", "A", "A", "A"}, {3, 4, 2, 0, 1}},  // 4, 5, 3, 1, 2
      {{"B", "A", "B", "A"}, {3, 1, 0, 2}},      // A(4), A(2), B(1), B(3)
      {{"A", "B", "C"}, {0, 1, 2}},
      {{"C", "B", "A"}, {2, 1, 0}},
      {{}, {}},
      {{"X"}, {0}},
  };
  for (const Case& c : cases) EXPECT_EQ(OrderOf(c.keys), c.order) << ::testing::PrintToString(c.keys);
}

TEST(SortOrderTest, BytesCompareUnsignedAndShorterPrefixFirst) {
  // 0x81 (u umlaut) after 'Z'; a blank before letters; "OE1" before "OE1A".
  EXPECT_EQ(OrderOf({"\x81", "Z", "OE1A", "OE1", " Z", "a"}), (std::vector<uint32_t>{4, 3, 2, 1, 5, 0}));
}

TEST(SortKeyTest, EveryKindCutAtThirteenCharacters) {
  QsoRecord r = MakeQso("OE1ABCDEFGHIJ", "WI", "40m", "CW ", "12:34");
  r.Day.Set("14");
  r.Month.Set("03");
  r.Year.Set("26");
  r.Seconds.Set("56");
  EXPECT_EQ(logedit::SortKey(r, 1), "260314123456");
  EXPECT_EQ(logedit::SortKey(r, 2), "40mOE1ABCDEFG");
  EXPECT_EQ(logedit::SortKey(r, 3), "CW OE1ABCDEFG");
  EXPECT_EQ(logedit::SortKey(r, 4), "OE1ABCDEFGHIJ");
  EXPECT_EQ(logedit::SortKey(r, 5), "WIOE1ABCDEFGH");
  r.Time.Set("9:5");  // a typed time is taken as it stands
  r.Seconds.Set("00");
  EXPECT_EQ(logedit::SortKey(r, 1), "2603149:00");
  r.District.Set("");
  EXPECT_EQ(logedit::SortKey(r, 5), "OE1ABCDEFGHIJ");
}

// Sorts a log of these records by kind and returns the old QSO numbers in
// their new order (each record carries its number in Freq).
std::vector<int> SortedNumbers(std::vector<QsoRecord> log, int kind) {
  for (size_t i = 0; i < log.size(); ++i) log[i].Freq.Set(std::to_string(i + 1));
  testing_support::WriteLog(kLogName, log);
  data::Log.LogFileName = kLogName;
  logedit::SortLog(kind);
  std::vector<int> out;
  for (const auto& r : testing_support::ReadLog(kLogName)) out.push_back(std::stoi(r.Freq.Str()));
  return out;
}

QsoRecord At(const std::string& call, const std::string& day, const std::string& time, const std::string& year = "26") {
  QsoRecord r = MakeQso(call, "WI", "80m", "SSB", time);
  r.Day.Set(day);
  r.Year.Set(year);
  return r;
}

TEST_F(SortLogTest, EachKindOnSmallLogs) {
  struct Case {
    const char* what;
    int kind;
    std::vector<QsoRecord> log;
    std::vector<int> order;
  };
  const Case cases[] = {
      {"date and time across midnight", 1,
       {At("A", "15", "00:01"), At("B", "14", "23:59"), At("C", "14", "12:00"), At("D", "15", "00:00")},
       {3, 2, 4, 1}},
      {"year 00 before 99", 1, {At("A", "01", "00:00", "99"), At("B", "01", "00:00", "00")}, {2, 1}},
      {"seconds decide", 1,
       [] {
         auto a = At("A", "14", "12:00"), b = At("B", "14", "12:00");
         a.Seconds.Set("30");
         b.Seconds.Set("05");
         return std::vector<QsoRecord>{a, b};
       }(),
       {2, 1}},
      {"band: 30m, 40m, 80m, by call within", 2,
       {MakeQso("OE3C", "WI", "80m"), MakeQso("OE1A", "WI", "30m"), MakeQso("OE2B", "WI", "40m"),
        MakeQso("OE1A", "WI", "80m"), MakeQso("OE9Z", "WI", "30m")},
       {2, 5, 3, 4, 1}},
      {"band: calls equal in 10 characters are equal keys", 2,
       {MakeQso("OE1ABCDEFGX", "WI"), MakeQso("OE1ABCDEFGA", "WI")}, {2, 1}},
      {"mode: CW before SSB", 3,
       {MakeQso("OE1A", "WI", "80m", "SSB"), MakeQso("OE9Z", "WI", "80m", "CW "), MakeQso("OE5M", "WI", "40m", "CW ")},
       {3, 2, 1}},
      {"call: B A B A", 4, {MakeQso("B", "WI"), MakeQso("A", "WI"), MakeQso("B", "WI"), MakeQso("A", "WI")},
       {4, 2, 1, 3}},
      {"call: three equal", 4, {MakeQso("OE1A", "WI"), MakeQso("OE1A", "NO"), MakeQso("OE1A", "SA")}, {3, 2, 1}},
      {"call: same station twice swaps", 4, {MakeQso("OE1A", "WI", "80m"), MakeQso("OE1A", "WI", "40m")}, {2, 1}},
      {"district, an empty one by its call", 5,
       {MakeQso("OE1A", "WI"), MakeQso("OE2B", "BA"), MakeQso("NA1X", ""), MakeQso("OE3C", "ZZ")},
       {2, 3, 1, 4}},
      {"one entry untouched", 4, {MakeQso("OE1A", "WI")}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SortedNumbers(c.log, c.kind), c.order);
  }
}

TEST_F(SortLogTest, SortingTwiceSwapsEqualKeysBack) {
  std::vector<QsoRecord> log = {MakeQso("OE1A", "WI", "80m"), MakeQso("OE1A", "WI", "40m")};
  OpenLog(log);
  logedit::SortLog(4);
  EXPECT_EQ(Log()[0].Band.Str(), "40m");
  logedit::SortLog(4);
  EXPECT_EQ(Log()[0].Band.Str(), "80m");
}

TEST_F(SortLogTest, RecordsMoveWholeWithBytesPastTheirTextsAndTheLogStaysOpen) {
  auto log = NumberedLog(5);
  std::reverse(log.begin(), log.end());
  OpenLog(log);
  std::string bytes = ReadFile(kLogName);
  // Garbage after the texts and a foreign duplicate byte stay as they are.
  bytes[1 * 71 + 13] = 'q';
  bytes[3 * 71 + 70] = 7;
  WriteFile(kLogName, bytes + "tail");  // an incomplete record at the end is not part of the log
  logedit::SortLog(4);
  std::string sorted = ReadFile(kLogName);
  ASSERT_EQ(sorted.size(), 5u * 71);
  for (int p = 0; p < 5; ++p) EXPECT_EQ(sorted.substr(size_t(p) * 71, 71), bytes.substr(size_t(4 - p) * 71, 71)) << p;
  EXPECT_TRUE(kit::IsOpen(data::Log.LogFile));
  EXPECT_EQ(data::LogRecordCount(), 5u);
  EXPECT_FALSE(Exists("quarno.tmp"));
}

TEST_F(SortLogTest, EmptyAndSortedLogsAreNotRewritten) {
  int creates = 0;
  kit::SetFaultHook([&](std::string_view op, const std::string&) {
    creates += op == "create";
    return 0;
  });
  for (int n : {0, 1, 4}) {
    OpenLog(NumberedLog(n));
    creates = 0;
    logedit::SortLog(4);
    EXPECT_EQ(creates, 0) << n;
    EXPECT_EQ(Calls(Log()), Calls(NumberedLog(n)));
  }
  kit::SetFaultHook(nullptr);
}

TEST_F(SortLogTest, TempFileThatCannotBeCreatedLeavesTheLogAsItWas) {
  auto log = NumberedLog(4);
  std::reverse(log.begin(), log.end());
  OpenLog(log);
  std::string before = ReadFile(kLogName);
  kit::SetFaultHook([](std::string_view op, const std::string& name) {
    return op == "create" && name == "quarno.tmp" ? EACCES : 0;
  });
  std::string dialog;
  kit::headless::Then([&] { dialog = kit::headless::RowText(8); });
  kit::headless::TypeKey(' ');
  RunResult r = RunScreen([] { logedit::SortLog(4); });
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_NE(dialog.find("QUARNO.TMP"), std::string::npos) << dialog;
  EXPECT_EQ(ReadFile(kLogName), before);
}

// Random logs with few distinct keys, so that ties are everywhere: the
// order must be exactly that of the in-file procedure.
TEST_F(SortLogTest, AgreesWithTheInFileProcedureOnRandomLogs) {
  std::mt19937 rng(4711);
  const char* calls[] = {"OE1A", "OE1B", "OE3XYZ", "OE1ABCDEFGHIJ", "OE1ABCDEFGHIK", "OE9Z"};
  const char* bands[] = {"80m", "40m", "30m"};
  const char* modes[] = {"SSB", "CW "};
  const char* districts[] = {"WI", "NO", "", "BA"};
  for (int round = 0; round < 60; ++round) {
    int n = 2 + int(rng() % 60);
    std::vector<QsoRecord> log;
    for (int i = 0; i < n; ++i) {
      QsoRecord r = MakeQso(calls[rng() % 6], districts[rng() % 4], bands[rng() % 3], modes[rng() % 2],
                            (rng() % 2 ? "12:0" : "23:5") + std::to_string(rng() % 3));
      r.Day.Set(rng() % 2 ? "14" : "15");
      r.Seconds.Set("0" + std::to_string(rng() % 2));
      r.Freq.Set(std::to_string(i));  // tells equal keys apart
      log.push_back(r);
    }
    for (int kind = 1; kind <= 5; ++kind) {
      std::vector<QsoRecord> expected = log;
      ReferenceSortRange(expected, kind, 0, int32_t(n) - 1);
      OpenLog(log);
      logedit::SortLog(kind);
      ASSERT_EQ(Log(), expected) << "round " << round << " kind " << kind;
    }
  }
}

// A full log: every kind well under a second.
TEST_F(SortLogTest, FullLogSortsFast) {
  std::mt19937 rng(99);
  std::vector<QsoRecord> log;
  const char* bands[] = {"80m", "40m", "30m"};
  for (int i = 0; i < 32767; ++i) {
    std::string call = "OE" + std::to_string(rng() % 10);
    for (int k = 0; k < 3; ++k) call += char('A' + rng() % 26);
    char time[6];
    std::snprintf(time, sizeof time, "%02u:%02u", unsigned(rng() % 24), unsigned(rng() % 60));
    log.push_back(MakeQso(call, std::string(1, char('A' + rng() % 26)) + char('A' + rng() % 26), bands[rng() % 3],
                          rng() % 2 ? "SSB" : "CW ", time));
  }
  for (int kind = 1; kind <= 5; ++kind) {
    OpenLog(log);
    auto start = std::chrono::steady_clock::now();
    logedit::SortLog(kind);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("sort kind %d of 32767 records: %.1f ms\n", kind, ms);
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)  // times count only in the release build
    EXPECT_LT(ms, 500.0) << kind;
#endif
    std::vector<QsoRecord> expected = log;
    ReferenceSortRange(expected, kind, 0, int32_t(expected.size()) - 1);
    ASSERT_TRUE(Log() == expected) << kind;
  }
}

// A log long enough to be sorted on several threads while it is read, and
// written with each next block filled on a thread of its own: its bytes
// come out in the plain order of its keys, record by record.
TEST_F(SortLogTest, ALongLogSortedOnThreadsComesOutInThePlainOrder) {
  std::mt19937 rng(140);
  std::vector<QsoRecord> log;
  for (int i = 0; i < 140000; ++i) {
    QsoRecord r = MakeQso("OE" + std::to_string(rng() % 10) + char('A' + rng() % 26) + char('A' + rng() % 4), "WI",
                          "80m", "SSB", std::to_string(10 + rng() % 2) + ":" + std::to_string(10 + rng() % 50));
    r.Seconds.Set(std::to_string(10 + rng() % 50));
    r.Freq.Set(std::to_string(i));
    log.push_back(r);
  }
  for (int kind : {1, 4}) {
    OpenLog(log);
    const std::string before = ReadFile(kLogName);
    logedit::SortLog(kind);
    std::vector<std::string> keys;
    for (const QsoRecord& r : log) keys.push_back(logedit::SortKey(r, kind));
    std::string expected;
    for (uint32_t p : logedit::SortOrder(keys)) expected += before.substr(size_t(p) * 71, 71);
    ASSERT_TRUE(ReadFile(kLogName) == expected) << kind;
  }
  // Sorts typed one right after the other: the pages of the log the last
  // one looked at are let go of before the next maps the log again.
  kit::ResetMostRecordViewsAtOnce();
  for (int kind : {1, 4, 1, 4, 1, 4}) logedit::SortLog(kind);
  EXPECT_EQ(kit::MostRecordViewsAtOnce(), 1u);
}

// A log that is a symlink (to a stick, say) stays one through a sort: the
// file it leads to gets the sorted records and keeps its permissions, and
// the next QSO goes there too.
TEST_F(SortLogTest, ASymlinkedLogIsSortedWhereItLeads) {
  ASSERT_EQ(mkdir("STICK", 0755), 0);
  testing_support::WriteLog("STICK/REAL.LOG", {MakeQso("OE3B", "AB"), MakeQso("OE1A", "AB")});
  ASSERT_EQ(chmod("STICK/REAL.LOG", 0600), 0);
  ASSERT_EQ(symlink("STICK/REAL.LOG", kLogName), 0);
  data::Log.LogFileName = kLogName;
  kit::OpenRecordFile(data::Log.LogFile, kLogName, data::kQsoRecordSize);
  ASSERT_EQ(kit::TakeIoResult(), 0);
  logedit::SortLog(4);
  struct stat st {};
  ASSERT_EQ(lstat(kLogName, &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat("STICK/REAL.LOG", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Calls(testing_support::ReadLog("STICK/REAL.LOG")), (std::vector<std::string>{"OE1A", "OE3B"}));
  EXPECT_FALSE(testing_support::Exists("quarno.tmp"));
  EXPECT_FALSE(testing_support::Exists("STICK/quarno.tmp"));
  data::WriteLogRecord(data::LogRecordCount(), MakeQso("OE5C", "AB"));
  EXPECT_EQ(testing_support::ReadLog("STICK/REAL.LOG").size(), 3u);
}

// quarno.tmp is held locked while it is written: a sort that meets one in
// use (another copy rewriting a log of this directory through a path) is
// refused with the dialog and touches neither that file nor the log.
TEST_F(SortLogTest, ATemporaryLogInUseRefusesTheSort) {
  testing_support::WriteLog(kLogName, {MakeQso("OE3B", "AB"), MakeQso("OE1A", "AB")});
  const std::string before = testing_support::ReadFile(kLogName);
  testing_support::WriteFile("quarno.tmp", "another copy's records");
  int other = open("quarno.tmp", O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  data::Log.LogFileName = kLogName;
  kit::OpenRecordFile(data::Log.LogFile, kLogName, data::kQsoRecordSize);
  ASSERT_EQ(kit::TakeIoResult(), 0);
  std::string line8;
  kit::headless::Then([&] { line8 = kit::headless::RowUtf8(8); });
  kit::headless::TypeKey(' ');
  testing_support::RunResult r = testing_support::RunScreen([] { logedit::SortLog(4); });
  close(other);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  EXPECT_NE(line8.find("Dos ERROR Nr.: 33"), std::string::npos) << line8;
  EXPECT_EQ(testing_support::ReadFile(kLogName), before);
  EXPECT_EQ(testing_support::ReadFile("quarno.tmp"), "another copy's records");
}

}  // namespace

// The order the sort writes, taken from the log's bytes in one go, against
// the plain order of the keys as strings: random logs whose key fields
// hold zero bytes, bytes above 0x7f, blanks and every length byte (past
// the field's capacity too), with few distinct values so ties abound.
TEST(SortOrderTest, OrderFromTheLogsBytesEqualsThePlainOrderOfTheKeys) {
  std::mt19937 rng(18);
  const std::string alphabet = std::string("AB ") + '\0' + "\x81\xff" + "0";
  auto randomText = [&](auto& field) {
    for (auto& c : field.Chars) c = uint8_t(alphabet[rng() % alphabet.size()]);
    const int pick = int(rng() % 5);
    const int capacity = int(field.Chars.size());
    field.Length = uint8_t(pick == 0 ? 0 : pick == 1 ? capacity + 1 + int(rng() % 100) : int(rng() % (capacity + 1)));
  };
  for (int round = 0; round < 40; ++round) {
    const uint32_t n = round < 30 ? 2 + uint32_t(rng() % 200) : 5000 + uint32_t(rng() % 5000);
    std::vector<uint8_t> bytes(size_t(n) * data::kQsoRecordSize);
    std::vector<QsoRecord> records(n);
    for (uint32_t p = 0; p < n; ++p) {
      QsoRecord& r = records[p];
      randomText(r.Call);
      randomText(r.Year);
      randomText(r.Month);
      randomText(r.Day);
      randomText(r.Time);
      randomText(r.Seconds);
      randomText(r.Band);
      randomText(r.Mode);
      randomText(r.District);
      data::EncodeQso(r, bytes.data() + size_t(p) * data::kQsoRecordSize);
    }
    for (int kind = 1; kind <= 5; ++kind) {
      std::vector<std::string> keys;
      for (const QsoRecord& r : records) keys.push_back(logedit::SortKey(r, kind));
      const std::vector<uint32_t> plain = logedit::SortOrder(keys);
      ASSERT_EQ(logedit::SortOrderOfLog(bytes.data(), n, kind), plain) << "round " << round << " kind " << kind;
      ASSERT_EQ(logedit::SortOrderOfLog(bytes.data(), n, kind, logedit::KeyWidth::kWide), plain)
          << "wide keys, round " << round << " kind " << kind;
      ASSERT_EQ(logedit::SortOrderOfLog(bytes.data(), n, kind, logedit::KeyWidth::kCompact, 4), plain)
          << "four threads, round " << round << " kind " << kind;
    }
  }
}

// Logs made of the runs the sort treats on their own: keys that rise
// strictly (already sorted stretches), long runs of one key (shorter and
// longer than the runs whose order is worked out by length), and random
// keys between them, in ranges long enough to be handed between threads.
TEST(SortOrderTest, RisingRunsAndRunsOfOneKeyComeOutAsThePlainOrderHasThem) {
  std::mt19937 rng(1819);
  for (int round = 0; round < 12; ++round) {
    std::vector<QsoRecord> records;
    while (records.size() < 9000 + size_t(round) * 3000) {
      const int shape = int(rng() % 3);
      const int length = shape == 1 ? int(rng() % 600) : int(rng() % 400);
      const std::string one = "OE" + std::to_string(rng() % 50);
      const int start = int(rng() % 100000);
      for (int k = 0; k < length; ++k) {
        QsoRecord r;
        char call[16];
        if (shape == 0) std::snprintf(call, sizeof call, "R%07d", start + k * int(1 + rng() % 3));
        else if (shape == 1) std::snprintf(call, sizeof call, "%s", one.c_str());
        else std::snprintf(call, sizeof call, "X%u", unsigned(rng() % 40));
        r.Call.Set(call);
        r.Year.Set("26");
        r.Month.Set("03");
        r.Day.Set(shape == 1 ? "14" : "15");
        r.Time.Set(shape == 2 ? "12:00" : std::string(1, char('0' + k / 600)) + std::to_string(k % 10) + ":00");
        r.Seconds.Set(shape == 0 ? std::to_string(10 + k % 50) : "00");
        records.push_back(r);
      }
    }
    const uint32_t n = uint32_t(records.size());
    std::vector<uint8_t> bytes(size_t(n) * data::kQsoRecordSize);
    for (uint32_t p = 0; p < n; ++p) data::EncodeQso(records[p], bytes.data() + size_t(p) * data::kQsoRecordSize);
    for (int kind : {1, 4}) {
      std::vector<std::string> keys;
      for (const QsoRecord& r : records) keys.push_back(logedit::SortKey(r, kind));
      const std::vector<uint32_t> plain = logedit::SortOrder(keys);
      for (unsigned threads : {1u, 3u}) {
        ASSERT_EQ(logedit::SortOrderOfLog(bytes.data(), n, kind, logedit::KeyWidth::kCompact, threads), plain)
            << "round " << round << " kind " << kind << " threads " << threads;
        ASSERT_EQ(logedit::SortOrderOfLog(bytes.data(), n, kind, logedit::KeyWidth::kWide, threads), plain)
            << "wide keys, round " << round << " kind " << kind << " threads " << threads;
      }
    }
  }
}

namespace {

// The stored bytes of these records, one after the other.
std::vector<uint8_t> BytesOf(const std::vector<QsoRecord>& records) {
  std::vector<uint8_t> bytes(records.size() * data::kQsoRecordSize);
  for (size_t p = 0; p < records.size(); ++p) data::EncodeQso(records[p], bytes.data() + p * data::kQsoRecordSize);
  return bytes;
}

std::vector<uint32_t> PlainOrder(const std::vector<QsoRecord>& records, int kind) {
  std::vector<std::string> keys;
  for (const QsoRecord& r : records) keys.push_back(logedit::SortKey(r, kind));
  return logedit::SortOrder(keys);
}

}  // namespace

// Logs whose keys differ in few bits, so that the sort moves them in 8
// bytes: the last characters of the calls from zero bytes, bytes above
// 0x7f and 0xff, lengths that end a call on a zero byte or past the
// field, bands, modes and districts from a few values, so that ties
// abound. Every kind comes out in the plain order of its keys, on one
// thread and on three, as it does with 16-byte keys.
TEST(SortOrderTest, KeysPackedInEightBytesComeOutInThePlainOrder) {
  std::mt19937 rng(2018);
  const char tail[] = {'\0', '\x80', '\x81', '\xff'};
  const uint8_t lengths[] = {10, 11, 12, 13, 14, 200};
  const char* bands[] = {"80m", "40m", "30m"};
  const char* modes[] = {"SSB", "CW "};
  const char* districts[] = {"", "W", "WI", "WIX"};
  for (int round = 0; round < 16; ++round) {
    const uint32_t n = round < 12 ? 2 + uint32_t(rng() % 3000) : 20000 + uint32_t(rng() % 20000);
    std::vector<QsoRecord> records(n);
    for (QsoRecord& r : records) {
      std::string call = "XXXXXXXXXX";
      for (int k = 0; k < 3; ++k) call += tail[rng() % 4];
      r.Call.Set(call);
      r.Call.Length = lengths[rng() % 6];
      r.Band.Set(bands[rng() % 3]);
      r.Mode.Set(modes[rng() % 2]);
      r.District.Set(districts[rng() % 4]);
      r.Year.Set("26");
      r.Month.Set("03");
      r.Day.Set(rng() % 2 ? "14" : "15");
      r.Time.Set(std::string(rng() % 2 ? "12:0" : "13:0") + char('0' + rng() % 2));
      r.Seconds.Set(std::string("0") + char('0' + rng() % 4));
    }
    const std::vector<uint8_t> bytes = BytesOf(records);
    for (int kind = 1; kind <= 5; ++kind) {
      SCOPED_TRACE("round " + std::to_string(round) + " kind " + std::to_string(kind));
      ASSERT_EQ(logedit::SortKeyBytes(bytes.data(), n, kind), 8);
      const std::vector<uint32_t> plain = PlainOrder(records, kind);
      for (unsigned threads : {1u, 3u}) {
        ASSERT_EQ(logedit::SortOrderOfLog(bytes.data(), n, kind, logedit::KeyWidth::kCompact, threads), plain);
        ASSERT_EQ(logedit::SortOrderOfLog(bytes.data(), n, kind, logedit::KeyWidth::kNarrow, threads), plain);
      }
    }
  }
}

// Calls whose first eleven characters each take four bits to tell apart
// (44 bits, what an 8-byte key holds beside the position) are sorted in 8
// bytes; one more character that differs in one call takes the keys to 16
// bytes. Both come out in the plain order.
TEST(SortOrderTest, KeysNeedingMoreThanFortyFourBitsAreNotPackedInEight) {
  std::mt19937 rng(44);
  for (bool oneMore : {false, true}) {
    std::vector<QsoRecord> records(3000);
    for (size_t p = 0; p < records.size(); ++p) {
      std::string call;
      for (int k = 0; k < 11; ++k) call += char(p == 0 ? 'A' : p == 1 ? 'P' : 'A' + rng() % 16);
      call += p == 2 && oneMore ? "BA" : "AA";
      records[p].Call.Set(call);
    }
    const std::vector<uint8_t> bytes = BytesOf(records);
    const uint32_t n = uint32_t(records.size());
    EXPECT_EQ(logedit::SortKeyBytes(bytes.data(), n, 4), oneMore ? 16 : 8);
    EXPECT_EQ(logedit::SortOrderOfLog(bytes.data(), n, 4), PlainOrder(records, 4)) << oneMore;
  }
}
