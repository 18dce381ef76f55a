// Class evaluation: the class check texts, the split files, and the two
// single-mode scores, for MIX, SSB-only, CW-only and empty logs, and a
// split file that cannot be written.
#include <filesystem>

#include "contest/district_table.h"
#include "contest/stats.h"
#include "data/settings.h"
#include "kit/edit_field.h"
#include "kit/files.h"
#include "kit/shared.h"
#include "post/class_eval.h"
#include "post/post_fixture.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

// Runs the evaluation and closes its result screen with key; returns the
// screen rows 1..25 as they stood (UTF-8, trailing blanks cut).
std::vector<std::string> Evaluate(int key = 'x') {
  std::vector<std::string> rows;
  hl::Then([&] {
    rows.push_back("");
    for (int row = 1; row <= 25; ++row) rows.push_back(kit::TrimRight(hl::RowUtf8(row)));
  });
  hl::TypeKey(key);
  RunResult r = RunScreen(post::EvaluateClass);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  if (rows.empty()) rows.assign(26, "");
  return rows;
}

// The rows that hold text, by number.
std::map<int, std::string> TextRows(const std::vector<std::string>& rows) {
  std::map<int, std::string> out;
  for (int row = 1; row < int(rows.size()); ++row)
    if (!rows[size_t(row)].empty()) out[row] = rows[size_t(row)];
  return out;
}

const QsoRecord kSsb1 = MakeQso("OE1AAA", "IN", "80m", "SSB", "12:00", 1);
const QsoRecord kCw1 = MakeQso("OE1AAA", "IN", "80m", "CW ", "12:01", 1);
const QsoRecord kSsb2 = MakeQso("OE3BBB", "AM", "40m", "SSB", "12:02", 3);
const QsoRecord kSsb2Dupe = MakeQso("OE3BBB", "AM", "40m", "SSB", "12:03", 3, true);
const QsoRecord kCw2 = MakeQso("OE2CCC", "EI", "80m", "CW ", "12:04", 2);
const QsoRecord kCw3 = MakeQso("OE3DDD", "KR", "40m", "CW ", "12:05", 3);

}  // namespace

class ClassEvalTest : public PostTest {};

TEST_F(ClassEvalTest, MixedLogWithClassMixShowsBothScoresAndSplitsTheLog) {
  data::Settings.ScoringClass = 3;
  OpenLog({kSsb1, kCw1, kSsb2, kSsb2Dupe, kCw2, kCw3});
  const std::string before = ReadFile("NOCALL26.LOG");
  auto rows = Evaluate();
  // SSB: 3 QSOs, one of them a duplicate; BEZ 2 (IN 80 m, AM 40 m), BLD 2:
  // 2 x (2 + 4) = 12. CW: 3 QSOs; BEZ 3, BLD 3: 3 x (3 + 6) = 27.
  std::map<int, std::string> expected = {
      {4, " Ihre Wertungsklasse (MIX) ist richtig eingestellt!"},
      {10, " Singelmodeauswertung:"},
      {12, " Dies sind ihre SSB-Punkte: 12   bei 3 QSO's in SSB"},
      {13, " Dies sind ihre CW -Punkte: 27   bei 3 QSO's in CW"},
      {15, " Ihr LOG wurde jetzt nochmals getrennt in SSB-LOG.LOG und in CW-LOG.LOG"},
      {16, " angelegt. Wenn Sie sich für eine andere Wertungsklasse entscheiden,"},
      {17, " müssen Sie nur noch das ensprechende File umbenennen."},
      {22, " Eine Taste!"},
  };
  EXPECT_EQ(TextRows(rows), expected);
  EXPECT_EQ(ReadFile("SSB-LOG.LOG"), EncodeLog({kSsb1, kSsb2, kSsb2Dupe}));
  EXPECT_EQ(ReadFile("CW-LOG.LOG"), EncodeLog({kCw1, kCw2, kCw3}));
  EXPECT_EQ(ReadFile("NOCALL26.LOG"), before);
  // The split scores are the evaluation's own: the program's figures stay
  // as the last recount of the log left them, and the log stays open.
  EXPECT_EQ(contest::Stats.Score, 0);
  EXPECT_TRUE(kit::IsOpen(data::Log.LogFile));
  EXPECT_EQ(data::Log.LogFile.name, "NOCALL26.LOG");
  EXPECT_EQ(data::LogRecordCount(), 6u);
  EXPECT_EQ(kit::Ui.LastKey, 'x');  // the closing key stays for the menu
}

TEST_F(ClassEvalTest, SingleModeLogsExplainWhyThereIsNoSplitScore) {
  struct Case {
    const char* what;
    int scoringClass;
    std::vector<QsoRecord> log;
    std::map<int, std::string> rows;
    size_t ssbRecords, cwRecords;
  };
  const std::string notes8 = " Diese Option ermittelt die Punkteanzahl für die Einzelklassen CW und SSB";
  const std::string notes9 = " wenn man in der Klasse MIX gearbeitet hat!";
  const std::vector<Case> cases = {
      {"SSB only, class MIX",
       3,
       {kSsb1, kSsb2},
       {{4, " Ihre Wertungsklasse (MIX) ist FALSCH eingestellt."},
        {5, " Sie sollte eigentlich auf SSB eingestellt sein!"},
        {6, " Im Hauptmenü mit F5 (Setup-Einstellungen) berichtigen."},
        {8, notes8},
        {9, notes9},
        {11, " Sie haben allerdings nur SSB QSO's gelogt!"},
        {12, " Es ist daher nicht möglich eine Auswertung für CW zu erstellen!"},
        {22, " Eine Taste!"}},
       2,
       0},
      {"CW only, class CW",
       2,
       {kCw1, kCw2},
       {{4, " Ihre Wertungsklasse (CW ) ist richtig eingestellt!"},
        {8, notes8},
        {9, notes9},
        {11, " Sie haben allerdings nur CW QSO's gelogt!"},
        {12, " Es ist daher nicht möglich eine Auswertung für SSB zu erstellen!"},
        {22, " Eine Taste!"}},
       0,
       2},
      // An empty log expects CW; both notes are written, the one for a log
      // without CW last, over the other, whose last "!" stays.
      {"empty log, class SSB",
       1,
       {},
       {{4, " Ihre Wertungsklasse (SSB) ist FALSCH eingestellt."},
        {5, " Sie sollte eigentlich auf CW  eingestellt sein!"},
        {6, " Im Hauptmenü mit F5 (Setup-Einstellungen) berichtigen."},
        {8, notes8},
        {9, notes9},
        {11, " Sie haben allerdings nur SSB QSO's gelogt!"},
        {12, " Es ist daher nicht möglich eine Auswertung für CW zu erstellen!!"},
        {22, " Eine Taste!"}},
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    data::Settings.ScoringClass = c.scoringClass;
    OpenLog(c.log);
    auto rows = Evaluate();
    EXPECT_EQ(TextRows(rows), c.rows);
    ASSERT_TRUE(Exists("SSB-LOG.LOG") && Exists("CW-LOG.LOG"));
    EXPECT_EQ(ReadFile("SSB-LOG.LOG").size(), c.ssbRecords * data::kQsoRecordSize);
    EXPECT_EQ(ReadFile("CW-LOG.LOG").size(), c.cwRecords * data::kQsoRecordSize);
    EXPECT_TRUE(kit::IsOpen(data::Log.LogFile));
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

TEST_F(ClassEvalTest, SplitFileThatCannotBeWrittenIsReportedAndNothingClaimed) {
  data::Settings.ScoringClass = 3;
  WriteFile("SSB-LOG.LOG", "older split");
  OpenLog({kSsb1, kCw1});
  kit::SetFaultHook([](std::string_view op, const std::string& name) {
    return op == "writefile" && name == "SSB-LOG.LOG" ? EACCES : 0;
  });
  auto rows = Evaluate();
  std::string screen;
  for (const auto& r : rows) screen += r + "\n";
  EXPECT_NE(screen.find("Dos ERROR Nr.: 5  -  SSB-LOG.LOG Zugriff verweigert"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Singelmodeauswertung"), std::string::npos);
  EXPECT_EQ(hl::KeysLeft(), 0);
  EXPECT_EQ(ReadFile("SSB-LOG.LOG"), "older split");
  EXPECT_EQ(kit::Ui.LastKey, ' ');
  EXPECT_TRUE(kit::IsOpen(data::Log.LogFile));
}

// A log opened under the name of a split file (to print a split log, say)
// would be replaced by its own part: the evaluation refuses before it
// writes anything, and the log keeps every QSO.
TEST_F(ClassEvalTest, LogOpenedUnderASplitFileNameIsNotSplitIntoItself) {
  data::Settings.ScoringClass = 3;
  for (const char* name : {"CW-LOG.LOG", "SSB-LOG.LOG"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove("CW-LOG.LOG");
    std::filesystem::remove("SSB-LOG.LOG");
    data::Log.LogFileName = name;
    OpenLog({kSsb1, kCw1, kSsb2, kCw2});
    const std::string before = ReadFile(name);
    auto rows = Evaluate();
    std::string screen;
    for (const auto& r : rows) screen += r + "\n";
    EXPECT_NE(screen.find(std::string("Dos ERROR Nr.: 5  -  ") + name + " Zugriff verweigert"), std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("Singelmodeauswertung"), std::string::npos);
    EXPECT_EQ(hl::KeysLeft(), 0);
    EXPECT_EQ(ReadFile(name), before);
    EXPECT_FALSE(Exists(std::string(name) == "CW-LOG.LOG" ? "SSB-LOG.LOG" : "CW-LOG.LOG"));
    EXPECT_EQ(kit::Ui.LastKey, ' ');
    EXPECT_EQ(data::LogRecordCount(), 4u);
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

// The split files and both scores against the straightforward procedure:
// the log filtered by mode in memory, each part counted whole against the
// district table and its corrected States written back afterwards. Random
// logs long enough to span several read and count blocks, with damaged
// modes, districts, States and marks.
TEST_F(ClassEvalTest, AgreesWithSplittingInMemoryOnRandomLogs) {
  data::Settings.ScoringClass = 3;
  std::mt19937 rng(6303);
  const auto& table = contest::DistrictTable.Entries;
  for (const int records : {2, 700, 5000, 9001}) {
    std::vector<QsoRecord> log;
    for (int i = 0; i < records; ++i) {
      const auto& d = table[rng() % table.size()];
      QsoRecord r = MakeQso("OE" + std::to_string(rng() % 500), d.Code, i % 3 ? "80m" : "40m",
                            rng() % 2 ? "SSB" : "CW ", "12:00", int16_t(rng() % 11), rng() % 9 == 0);
      if (rng() % 10 == 0) RandomText(r.Mode, rng, "SBCW ");
      if (rng() % 10 == 0) RandomText(r.District, rng, "INAMWX");
      log.push_back(r);
    }
    log[0].Mode.Set("SSB");
    log[1].Mode.Set("CW ");  // both modes, so both are scored
    SCOPED_TRACE(std::to_string(records) + " records");
    const std::string logBytes = EncodeLog(log);

    std::string parts[2];  // SSB, every other mode
    for (const QsoRecord& r : log) {
      std::string one = EncodeLog({r});
      parts[r.Mode.Str() == "SSB" ? 0 : 1] += one;
    }
    int64_t scores[2];
    for (int k = 0; k < 2; ++k) {
      WriteFile("reference.log", parts[k]);
      kit::RecordFile f;
      kit::OpenRecordFile(f, "reference.log", data::kQsoRecordSize);
      const uint32_t count = kit::RecordCount(f, "reference");
      const contest::LogTally t = contest::CountLog(f, count, "reference", &table);
      contest::WriteStateFixes(f, t, "reference");
      kit::CloseRecordFile(f);
      scores[k] = t.Score();
      parts[k] = ReadFile("reference.log");
    }

    OpenLog(log);
    const auto rows = Evaluate();
    const long ssb = long(parts[0].size() / data::kQsoRecordSize), cw = long(parts[1].size() / data::kQsoRecordSize);
    EXPECT_EQ(rows[12], " Dies sind ihre SSB-Punkte: " + std::to_string(scores[0]) + "   bei " + std::to_string(ssb) +
                            " QSO's in SSB");
    EXPECT_EQ(rows[13], " Dies sind ihre CW -Punkte: " + std::to_string(scores[1]) + "   bei " + std::to_string(cw) +
                            " QSO's in CW");
    EXPECT_TRUE(ReadFile("SSB-LOG.LOG") == parts[0]);
    EXPECT_TRUE(ReadFile("CW-LOG.LOG") == parts[1]);
    EXPECT_TRUE(ReadFile("NOCALL26.LOG") == logBytes);
    EXPECT_EQ(data::Log.CurrentRecord.Call, log.back().Call);
    kit::CloseRecordFile(data::Log.LogFile);
  }
}
