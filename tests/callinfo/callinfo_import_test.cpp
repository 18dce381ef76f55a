// Importing the open log into callinfo.dat: one record per station, the
// area suffix matched, nothing already there touched, and the same bytes as
// the search from the file's start for every log entry would give.
#include "support/test_support.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <unordered_set>

#include "callinfo/callinfo_editor.h"
#include "callinfo/callinfo_file.h"
#include "data/qso_record.h"
#include "frame/startup.h"

using namespace testing_support;

namespace {

constexpr const char* kLog = "NOCALL26.LOG";

// One 54-byte record laid out by hand: text fields are a length byte and
// their capacity.
std::string RawInfo(const std::string& call, const std::string& district, const std::string& name = "",
                    const std::string& year = "", char reservedFill = 0) {
  std::string b(54, '\0');
  auto put = [&](size_t off, size_t cap, const std::string& s) {
    b[off] = char(std::min(s.size(), cap));
    for (size_t i = 0; i < s.size() && i < cap; ++i) b[off + 1 + i] = s[i];
  };
  put(0, 13, call);
  put(14, 2, district);
  for (size_t i = 17; i < 38; ++i) b[i] = reservedFill;
  put(38, 12, name);
  put(51, 2, year);
  return b;
}

std::string Padded(std::string call) {
  call.resize(13, ' ');
  return call;
}

void OpenLog(const std::vector<data::QsoRecord>& qsos) {
  WriteLog(kLog, qsos);
  data::Log.LogFileName = kLog;
  frame::OpenLogFile();
}

void Import() {
  RunResult r = RunScreen(callinfo::ImportCallInfo);
  ASSERT_FALSE(r.scriptEnded || r.runtimeError);
}

data::QsoRecord Qso(const std::string& call, const std::string& district, const std::string& band = "80m",
                       const std::string& year = "26") {
  data::QsoRecord q = MakeQso(call, district, band);
  q.Year.Set(year);
  return q;
}

// Look-alike calls and the damage an import reads through, drawn from one
// generator: calls of up to 14 characters from the alphabet, callinfo.dat
// of such stations (one in eight with a damaged length byte), and a QSO's
// district and year texts of odd lengths.
struct LookAlikes {
  std::mt19937& rng;
  std::string alphabet;

  std::string Call() {
    std::string c;
    const int len = int(rng() % 15);
    for (int i = 0; i < len; ++i) c += alphabet[rng() % alphabet.size()];
    return c;
  }
  std::string InfoFile(int stations) {
    std::string file;
    for (int i = 0; i < stations; ++i) {
      std::string rec = RawInfo(Call(), "AA", "N", "24", char(rng()));
      if (rng() % 8 == 0) rec[0] = char(14 + rng() % 200);  // a damaged length byte
      file += rec;
    }
    return file;
  }
  // Each text is read to its capacity, never past it, and a new station's
  // record takes it so.
  void DamageTexts(data::QsoRecord& q) {
    q.District.Chars = {uint8_t(alphabet[rng() % alphabet.size()]), uint8_t(alphabet[rng() % alphabet.size()])};
    q.District.Length = uint8_t(rng() % 4 == 0 ? 3 + rng() % 200 : rng() % 3);
    if (rng() % 4 == 0) q.Year.Length = uint8_t(rng() % 2 ? 0 : 3 + rng() % 200);
  }
};

}  // namespace

class ImportCallInfoTest : public ProgramTest {};

TEST_F(ImportCallInfoTest, CreatesTheFileWithOneRecordPerStationAndASecondRunAddsNothing) {
  OpenLog({Qso("OE1ABC", "WI", "80m", "25"), Qso("OE3XYZ", "KR"), Qso("OE1ABC", "ZZ", "40m"),
           Qso("OE1ABC", "YY", "80m"), Qso("OE6QQ", "GR", "40m")});
  ASSERT_FALSE(Exists("callinfo.dat"));
  Import();
  // in log order, district and year of the first QSO with the station
  const std::string expected = RawInfo(Padded("OE1ABC"), "WI", "", "25") + RawInfo(Padded("OE3XYZ"), "KR", "", "26") +
                               RawInfo(Padded("OE6QQ"), "GR", "", "26");
  EXPECT_EQ(ReadFile("callinfo.dat"), expected);
  Import();
  EXPECT_EQ(ReadFile("callinfo.dat"), expected);
}

TEST_F(ImportCallInfoTest, EmptyLogCreatesAnEmptyFile) {
  OpenLog({});
  Import();
  ASSERT_TRUE(Exists("callinfo.dat"));
  EXPECT_EQ(ReadFile("callinfo.dat"), "");
}

TEST_F(ImportCallInfoTest, StationsAlreadyKnownAreLeftAsTheyAre) {
  // a record from elsewhere: short call, reserved bytes set, a name
  const std::string known = RawInfo("OE1ABC", "XX", "HANS", "19", '\x5a');
  WriteFile("callinfo.dat", known);
  OpenLog({Qso("OE1ABC", "WI"), Qso("OE2NEW", "SA")});
  Import();
  EXPECT_EQ(ReadFile("callinfo.dat"), known + RawInfo(Padded("OE2NEW"), "SA", "", "26"));
}

TEST_F(ImportCallInfoTest, AreaSuffixMatchesThePlainCallButPortableDoesNot) {
  struct Case {
    const char* name;
    std::vector<std::string> fileCalls;  // records before the import
    std::vector<std::string> logCalls;
    std::vector<std::string> added;      // calls of the records appended
  };
  const Case cases[] = {
      {"suffix in the log, plain call known", {"OE1ABC"}, {"OE1ABC/1"}, {}},
      {"plain call in the log, suffix known", {"OE1ABC/3"}, {"OE1ABC"}, {}},
      {"suffix first in the log", {}, {"OE1ABC/1", "OE1ABC", "OE1ABC-2"}, {"OE1ABC/1"}},
      {"portable is another station", {"OE1ABC"}, {"OE1ABC/P"}, {"OE1ABC/P"}},
      {"longer suffix is another station", {"OE1ABC"}, {"OE1ABC/12"}, {"OE1ABC/12"}},
      {"compared on 12 characters", {"OE1ABCDEFGHIJ"}, {"OE1ABCDEFGHIK"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before;
    for (const auto& call : c.fileCalls) before += RawInfo(Padded(call), "AA");
    WriteFile("callinfo.dat", before);
    std::vector<data::QsoRecord> qsos;
    for (const auto& call : c.logCalls) qsos.push_back(Qso(call, "BB"));
    if (kit::IsOpen(data::Log.LogFile)) kit::CloseRecordFile(data::Log.LogFile);
    OpenLog(qsos);
    Import();
    std::string expected = before;
    for (const auto& call : c.added) expected += RawInfo(Padded(call), "BB", "", "26");
    EXPECT_EQ(ReadFile("callinfo.dat"), expected);
  }
}

TEST_F(ImportCallInfoTest, FileThatCannotBeCreatedIsReportedAndNothingElseHappens) {
  OpenLog({Qso("OE1ABC", "WI")});
  kit::SetFaultHook([](std::string_view op, const std::string& name) {
    return op == "create" && name == "callinfo.dat" ? EACCES : 0;
  });
  std::string line;
  kit::headless::Then([&] { line = kit::headless::RowUtf8(8); });
  kit::headless::TypeKey(' ');
  RunResult r = RunScreen(callinfo::ImportCallInfo);
  kit::SetFaultHook(nullptr);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  EXPECT_NE(line.find("Callinfo.dat Zugriff verweigert"), std::string::npos) << line;
  EXPECT_FALSE(Exists("callinfo.dat"));
}

// The search of the file from its start for each log entry, as a plain
// reference: what the import must give, byte for byte.
std::string ReferenceImport(std::string file, const std::vector<data::QsoRecord>& log) {
  std::vector<std::string> keys;  // CallKey of each record of the file, in file order
  for (size_t off = 0; off + 54 <= file.size(); off += 54)
    keys.push_back(callinfo::CallKey(file.substr(off + 1, std::min<size_t>(uint8_t(file[off]), 13))));
  for (const auto& qso : log) {
    const std::string key = callinfo::CallKey(qso.Call.Str());
    bool found = false;
    for (size_t i = 0; i < keys.size() && !found; ++i) found = keys[i] == key;
    if (found) continue;
    file += RawInfo(Padded(qso.Call.Str()), qso.District.Str(), "", qso.Year.Str());  // a new record's call: 13 wide
    keys.push_back(key);
  }
  return file;
}

// The same reference with the keys in a set, for logs too long for the
// search from the start; `stations` gets the number of keys at the end.
std::string ReferenceImportOfLongLog(std::string file, const std::vector<data::QsoRecord>& log,
                                     size_t* stations = nullptr) {
  std::unordered_set<std::string> keys;
  for (size_t off = 0; off + 54 <= file.size(); off += 54)
    keys.insert(callinfo::CallKey(file.substr(off + 1, std::min<size_t>(uint8_t(file[off]), 13))));
  for (const auto& qso : log)
    if (keys.insert(callinfo::CallKey(qso.Call.Str())).second)
      file += RawInfo(Padded(qso.Call.Str()), qso.District.Str(), "", qso.Year.Str());
  if (stations) *stations = keys.size();
  return file;
}

TEST_F(ImportCallInfoTest, FiveThousandEntriesIntoFiveThousandStationsIsFastAndExact) {
  std::mt19937 rng(4711);
  auto call = [&](int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "OE%d%c%c%c", i % 10, 'A' + i % 26, 'A' + (i / 26) % 26, 'A' + (i / 676) % 26);
    return std::string(buf);
  };
  std::string file;
  for (int i = 0; i < 5000; ++i) file += RawInfo(Padded(call(2 * i)), "AA", "NAME", "24", char(i));
  std::vector<data::QsoRecord> log;
  for (int i = 0; i < 5000; ++i) {
    int station = int(rng() % 10000);  // about half of them known already
    std::string c = call(station);
    if (rng() % 10 == 0) c += "/" + std::to_string(rng() % 10);
    log.push_back(Qso(c, rng() % 2 ? "WI" : "KR", rng() % 2 ? "80m" : "40m"));
  }
  WriteFile("callinfo.dat", file);
  OpenLog(log);
  auto start = std::chrono::steady_clock::now();
  Import();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string result = ReadFile("callinfo.dat");
  RecordProperty("import_seconds", std::to_string(seconds));
  std::printf("import of 5000 entries into 5000 stations: %.3f s, %zu records added\n", seconds,
              (result.size() - file.size()) / 54);
  EXPECT_GT(result.size(), file.size());
  EXPECT_EQ(result, ReferenceImport(file, log));
  EXPECT_LT(seconds, 1.0);
}

// Random files and logs of look-alike calls: zero bytes, bytes above 0x7f,
// blanks, area suffixes, twelve characters alike and the thirteenth not,
// empty calls and length bytes past the field: the file gets exactly what
// the search from its start gives, over enough stations that the key
// table grows several times.
TEST_F(ImportCallInfoTest, RandomLookAlikeCallsGiveThePlainSearchsBytes) {
  std::mt19937 rng(18);
  LookAlikes make{rng, std::string("OE1A/3 ") + '\0' + "\x8e\xff"};
  for (int round = 0; round < 8; ++round) {
    const std::string file = make.InfoFile(int(rng() % 3000));
    std::vector<data::QsoRecord> log;
    const int entries = 1 + int(rng() % 6000);
    for (int i = 0; i < entries; ++i) {
      log.push_back(Qso(Padded(make.Call()), rng() % 2 ? "WI" : "", "80m"));
      // Damaged length bytes in the log too.
      data::QsoRecord& q = log.back();
      if (rng() % 8 == 0) q.Call.Length = uint8_t(14 + rng() % 200);
      make.DamageTexts(q);
    }
    WriteFile("callinfo.dat", file);
    OpenLog(log);
    Import();
    ASSERT_EQ(ReadFile("callinfo.dat"), ReferenceImport(file, log)) << "round " << round;
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

// Calls that share their beginning and differ only in their last bytes,
// where the key cuts (the twelfth character, trailing blanks, an area
// suffix of a digit or a letter after a slash, blanks or zero bytes after
// it), in the file and in the log: the file gets the bytes of the plain
// search for each entry.
TEST_F(ImportCallInfoTest, CallsDifferingOnlyWhereTheKeyIsCutGiveThePlainSearchsBytes) {
  std::mt19937 rng(1812);
  const std::string tails = std::string("A0/ 9@Z.") + '\0' + "\x8e";
  for (int round = 0; round < 40; ++round) {
    std::string base;
    const int baseLength = int(rng() % 13);
    for (int i = 0; i < baseLength; ++i) base += "OE1AB/ 3"[rng() % 8];
    auto variant = [&] {
      std::string c = base;
      const int extra = int(rng() % 5);
      for (int i = 0; i < extra; ++i) c += tails[rng() % tails.size()];
      return c.substr(0, 13);
    };
    std::string file;
    for (int i = 0; i < int(rng() % 8); ++i) file += RawInfo(variant(), "AA", "N", "24");
    std::vector<data::QsoRecord> log;
    for (int i = 0; i < 30; ++i) {
      log.push_back(Qso(rng() % 2 ? Padded(variant()) : variant(), "WI", "80m"));
      if (rng() % 6 == 0) log.back().Call.Length = uint8_t(rng() % 14);  // a length byte cutting the call short
    }
    WriteFile("callinfo.dat", file);
    OpenLog(log);
    Import();
    ASSERT_EQ(ReadFile("callinfo.dat"), ReferenceImport(file, log)) << "round " << round << " base '" << base << "'";
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

// A log of a quarter of a million entries, nearly all of them new
// stations, some of them known, some with a damaged length byte or an
// area suffix: the key table outgrows the room it starts with, and the
// file gets what the search from its start gives (a key is found exactly
// when an earlier record has it, so the keys seen so far stand for it).
TEST_F(ImportCallInfoTest, ALogOfMoreNewStationsThanTheTableStartsWithGivesThePlainSearchsBytes) {
  std::mt19937 rng(250);
  auto randomCall = [&] {
    std::string c = "OE";
    const int len = 3 + int(rng() % 8);
    for (int i = 0; i < len; ++i) c += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[rng() % 36];
    if (rng() % 16 == 0) c += "/" + std::to_string(rng() % 10);
    return c.substr(0, 13);
  };
  std::vector<std::string> calls(240000);
  for (auto& c : calls) c = randomCall();
  std::string file;
  for (int i = 0; i < 3000; ++i) file += RawInfo(Padded(calls[rng() % calls.size()]), "AA", "N", "24");
  std::vector<data::QsoRecord> log;
  log.reserve(250000);
  for (int i = 0; i < 250000; ++i) {
    log.push_back(Qso(Padded(calls[i < 240000 ? i : rng() % calls.size()]), "WI", "80m"));
    if (rng() % 32 == 0) log.back().Call.Length = uint8_t(rng() % 16);
  }
  size_t stations = 0;
  const std::string expected = ReferenceImportOfLongLog(file, log, &stations);
  ASSERT_GT(stations, 200000u);
  WriteFile("callinfo.dat", file);
  OpenLog(log);
  Import();
  EXPECT_TRUE(ReadFile("callinfo.dat") == expected);
  EXPECT_EQ(ReadFile("callinfo.dat").size(), expected.size());
}

// A log long enough to be looked at on the system's pages, stretch after
// stretch, of look-alike calls full of edge cases (zero bytes, bytes above
// 0x7f, blanks, area suffixes, damaged length bytes, stations worked again
// and again), into a file of such calls: the file gets the same bytes as
// when a fault hook makes the import read the log block by block, and as
// the search from the file's start gives, and the current record is the
// log's last either way.
TEST_F(ImportCallInfoTest, ALongLogOnTheSystemsPagesGivesTheBytesOfTheBlockByBlockImport) {
  std::mt19937 rng(2112);
  LookAlikes make{rng, std::string("OE1A/3 K") + '\0' + "\x8e\xff"};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string file = make.InfoFile(2000);
    // Entries for a log of more than the 16 MiB the import looks at in one
    // stretch, a third of them a station worked before.
    std::vector<data::QsoRecord> log;
    std::vector<std::string> worked;
    for (int i = 0; i < 240000 + int(rng() % 10000); ++i) {
      const std::string call = !worked.empty() && rng() % 3 == 0 ? worked[rng() % worked.size()] : make.Call();
      worked.push_back(call);
      log.push_back(Qso(rng() % 2 ? Padded(call) : call, rng() % 2 ? "WI" : "", "80m"));
      data::QsoRecord& q = log.back();
      if (rng() % 8 == 0) q.Call.Length = uint8_t(rng() % 2 ? 14 + rng() % 200 : rng() % 14);
      make.DamageTexts(q);
    }
    const std::string expected = ReferenceImportOfLongLog(file, log);
    OpenLog(log);
    ASSERT_GT(ReadFile(kLog).size(), size_t(16) << 20);
    const data::QsoRecord last = data::Log.CurrentRecord = data::QsoRecord{};
    std::string byBlocks, onPages;
    data::QsoRecord lastByBlocks, lastOnPages;
    for (bool hooked : {true, false}) {
      WriteFile("callinfo.dat", file);
      data::Log.CurrentRecord = last;
      // A hook that fails nothing still makes the import read block by block.
      if (hooked) kit::SetFaultHook([](std::string_view, const std::string&) { return 0; });
      Import();
      kit::SetFaultHook(nullptr);
      (hooked ? byBlocks : onPages) = ReadFile("callinfo.dat");
      (hooked ? lastByBlocks : lastOnPages) = data::Log.CurrentRecord;
    }
    EXPECT_TRUE(onPages == byBlocks) << onPages.size() << " bytes against " << byBlocks.size();
    EXPECT_TRUE(onPages == expected) << onPages.size() << " bytes against " << expected.size();
    const std::string logBytes = ReadFile(kLog);
    data::QsoRecord fromFile;
    data::DecodeQso(reinterpret_cast<const uint8_t*>(logBytes.data()) + logBytes.size() - data::kQsoRecordSize, fromFile);
    EXPECT_TRUE(lastOnPages == fromFile);
    EXPECT_TRUE(lastByBlocks == fromFile);
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

// A write into callinfo.dat that fails part way (the disk full, say) ends
// the program with the run-time error, as the search's unchecked appends
// do: every record the file held is still there, what was appended is the
// first of the new records, whole and in order, and an import run again
// afterwards gives exactly the file an undisturbed import gives.
TEST_F(ImportCallInfoTest, AWriteFailingPartWayLosesNoRecordAndARunAgainCompletesTheFile) {
  std::mt19937 rng(2412);
  std::string file;
  for (int i = 0; i < 500; ++i) file += RawInfo(Padded("OE" + std::to_string(i)), "AA", "N", "24", char(i));
  std::vector<data::QsoRecord> log;
  for (int i = 0; i < 90000; ++i) {
    const int station = i < 80000 ? i : int(rng() % 80000);
    log.push_back(Qso(Padded("OE" + std::to_string(station) + "X"), i % 3 ? "WI" : "K", "80m"));
  }
  // The reference: each station first worked, in log order, after the file.
  std::unordered_set<std::string> keys;
  for (size_t off = 0; off < file.size(); off += 54)
    keys.insert(callinfo::CallKey(file.substr(off + 1, std::min<size_t>(uint8_t(file[off]), 13))));
  std::string expected = file;
  for (const auto& qso : log)
    if (keys.insert(callinfo::CallKey(qso.Call.Str())).second)
      expected += RawInfo(Padded(qso.Call.Str()), qso.District.Str(), "", qso.Year.Str());
  ASSERT_EQ((expected.size() - file.size()) / 54, 80000u);
  OpenLog(log);
  for (int failing : {1, 2}) {
    SCOPED_TRACE("write " + std::to_string(failing) + " fails");
    WriteFile("callinfo.dat", file);
    int writes = 0;
    kit::SetFaultHook([&](std::string_view op, const std::string& name) {
      return op == "write" && name == "callinfo.dat" && ++writes == failing ? ENOSPC : 0;
    });
    RunResult r = RunScreen(callinfo::ImportCallInfo);
    kit::SetFaultHook(nullptr);
    const std::string cut = ReadFile("callinfo.dat");
    if (failing > 1 && !r.runtimeError) {
      // All of it went in fewer writes than that.
      EXPECT_TRUE(cut == expected);
      continue;
    }
    EXPECT_TRUE(r.runtimeError);
    EXPECT_EQ(cut.size() % 54, 0u);
    EXPECT_TRUE(cut.size() < expected.size() && expected.compare(0, cut.size(), cut) == 0)
        << cut.size() << " bytes are not the first of the " << expected.size() << " expected";
    if (failing == 1) EXPECT_EQ(cut, file);
    else EXPECT_GT(cut.size(), file.size());
    Import();
    EXPECT_TRUE(ReadFile("callinfo.dat") == expected);
  }
}
