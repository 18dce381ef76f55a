// The ADIF and text export: the worked example byte for byte, the power
// and century rules, CW, long calls, typed times, the empty log, file
// names, a failing write, and the ADIF file read back by an independent
// ADIF parser.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>

#include "data/settings.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/files.h"
#include "kit/memory.h"
#include "kit/shared.h"
#include "post/export.h"
#include "post/post_fixture.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

const std::string kHeader =
    "ADIF Export from QUARNO-CONTEST LOG Programm 1.09\r\n\r\n<ADIF_VERS:3>0.5\r\n\r\nWritten by quarno\r\n\r\n<EOH>\r\n";

// The QSO of the worked example: 5 December 1998, 14:05:30, 80 m SSB.
QsoRecord Example() {
  QsoRecord r = MakeQso("OE1ABC", "IN", "80m", "SSB");
  r.Day.Set("05");
  r.Month.Set("12");
  r.Year.Set("98");
  r.Time.Set("14:05");
  r.Seconds.Set("30");
  r.Freq.Set("3.65");
  return r;
}

// Runs the export and closes its result window with one key; returns the
// window's rows as shown.
std::vector<std::string> Export() {
  std::vector<std::string> rows;
  hl::Then([&] {
    for (int row = 10; row <= 14; ++row) rows.push_back(kit::Cp437ToUtf8(hl::TextAt(13, row, 58)));
  });
  hl::TypeText("x");
  RunResult r = RunScreen(post::ExportLog);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  return rows;
}

}  // namespace

class ExportTest : public PostTest {
 protected:
  void SetUp() override {
    PostTest::SetUp();
    data::Log.LogFileName = "OE1XYZ26.LOG";
    data::Settings.Power = "100 W";
  }
};

TEST_F(ExportTest, WorkedExampleGivesTheseBytes) {
  OpenLog({Example()});
  auto rows = Export();
  EXPECT_EQ(ReadFile("OE1XYZ26.ADI"), kHeader +
                                          "<CALL:6>OE1ABC <QSO_DATE:8:D>19981205 <TIME_ON:6>140530 <TIME_OFF:6>140530 \r\n"
                                          "<FREQ:4>3.65 <BAND:3>80M <MODE:3>SSB <TX_PWR:3>100\r\n"
                                          "<RST_SENT:6>59 -AA <RST_RCVD:6>59 -IN \r\n"
                                          "<EOR>\r\n");
  EXPECT_EQ(ReadFile("OE1XYZ26.TXT"), "OE1ABC  05.12.98  14:05:30  3.6  SSB  59 -AA  59 -IN  \r\n");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(kit::TrimRight(rows[0]), "                 Alle Daten exportiert!");
  EXPECT_EQ(kit::TrimRight(rows[1]), "        Filename im ADIF-Format : OE1XYZ26.ADI");
  EXPECT_EQ(kit::TrimRight(rows[2]), "        Filename im ASCII-Format: OE1XYZ26.TXT");
  EXPECT_EQ(kit::TrimRight(rows[4]), "                     Eine Taste!");
  EXPECT_EQ(kit::Ui.LastKey, ' ');
  EXPECT_EQ(data::Log.CurrentRecord, Example());
}

TEST_F(ExportTest, PowerIsTheTextBeforeTheFirstBlankWhenItHasOneToFourCharacters) {
  OpenLog({Example()});
  const struct {
    const char* power;
    const char* lineTwoEnd;
  } cases[] = {
      {"100 W", "<MODE:3>SSB <TX_PWR:3>100\r\n"},    {"1000 W", "<MODE:3>SSB <TX_PWR:4>1000\r\n"},
      {"100", "<MODE:3>SSB <TX_PWR:3>100\r\n"},      {"100W", "<MODE:3>SSB <TX_PWR:4>100W\r\n"},
      {"5 W", "<MODE:3>SSB <TX_PWR:1>5\r\n"},        {"10000 W", "<MODE:3>SSB \r\n"},
      {"1000W", "<MODE:3>SSB \r\n"},                 {" 100 W", "<MODE:3>SSB \r\n"},
      {"", "<MODE:3>SSB \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.power);
    data::Settings.Power = c.power;
    Export();
    std::string adif = ReadFile("OE1XYZ26.ADI");
    size_t line2 = adif.find("<FREQ:");
    ASSERT_NE(line2, std::string::npos);
    EXPECT_EQ(adif.substr(line2, adif.find("<RST_SENT") - line2), std::string("<FREQ:4>3.65 <BAND:3>80M ") + c.lineTwoEnd);
  }
}

TEST_F(ExportTest, CenturyCwLongCallsAndTypedTimes) {
  QsoRecord y90 = Example(), y91 = Example(), y00 = Example(), cw = Example(), longCall = Example();
  y90.Year.Set("90");
  y91.Year.Set("91");
  y00.Year.Set("00");
  cw = MakeQso("OE3ZZZ", "KR", "40m", "CW ", "07:59");  // typed time: seconds "00"
  longCall.Call.Set("OE1ABCDEFGHIJ");                    // 13 characters, no blank
  OpenLog({y90, y91, y00, cw, longCall});
  Export();
  std::string adif = ReadFile("OE1XYZ26.ADI");
  EXPECT_NE(adif.find("<QSO_DATE:8:D>20901205 "), std::string::npos);
  EXPECT_NE(adif.find("<QSO_DATE:8:D>19911205 "), std::string::npos);
  EXPECT_NE(adif.find("<QSO_DATE:8:D>20001205 "), std::string::npos);
  EXPECT_NE(adif.find("<CALL:6>OE3ZZZ <QSO_DATE:8:D>20260314 <TIME_ON:6>075900 <TIME_OFF:6>075900 \r\n"
                      "<FREQ:4>7.0  <BAND:3>40M <MODE:2>CW <TX_PWR:3>100\r\n"
                      "<RST_SENT:6>599-AA <RST_RCVD:6>599-KR \r\n<EOR>\r\n"),
            std::string::npos)
      << adif;
  EXPECT_NE(adif.find("<CALL:13>OE1ABCDEFGHIJ <QSO_DATE:8:D>19981205 "), std::string::npos);
  std::string text = ReadFile("OE1XYZ26.TXT");
  EXPECT_NE(text.find("OE3ZZZ  14.03.26  07:59:00  7.0  CW   599-AA  599-KR  \r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("OE1ABCDEFGHIJ  05.12.98  14:05:30  3.6  SSB  "), std::string::npos);
}

TEST_F(ExportTest, EmptyLogGivesTheHeaderOnlyAndAnEmptyTextFile) {
  data::Log.LogFileName = "NOCALL26.LOG";
  OpenLog({});
  Export();
  EXPECT_EQ(ReadFile("NOCALL26.ADI"), kHeader);
  EXPECT_TRUE(Exists("NOCALL26.TXT"));
  EXPECT_EQ(ReadFile("NOCALL26.TXT"), "");
}

TEST_F(ExportTest, FileNamesTakeThePartBeforeTheFirstDot) {
  EXPECT_EQ(post::ExportFileName("OE1XYZ26.LOG", ".ADI"), "OE1XYZ26.ADI");
  EXPECT_EQ(post::ExportFileName("A.B.LOG", ".TXT"), "A.TXT");
  EXPECT_EQ(post::ExportFileName("CONTESTLOG12", ".ADI"), "CONTESTLOG12.");  // cut to 13
}

TEST_F(ExportTest, FailedWriteKeepsTheOldFileAndClaimsNoSuccess) {
  WriteFile("OE1XYZ26.TXT", "old list\r\n");
  OpenLog({Example()});
  kit::SetFaultHook([](std::string_view op, const std::string& name) {
    return op == "writefile" && name == "OE1XYZ26.TXT" ? EACCES : 0;
  });
  std::string screen;
  hl::Then([&] { screen = hl::ScreenUtf8(); });
  hl::TypeText("x");
  RunResult r = RunScreen(post::ExportLog);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  EXPECT_NE(screen.find("DISK  ERROR"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Dos ERROR Nr.: 5  -  OE1XYZ26.TXT Zugriff verweigert"), std::string::npos);
  EXPECT_EQ(screen.find("Alle Daten exportiert!"), std::string::npos);
  EXPECT_EQ(hl::KeysLeft(), 0);  // no success window waits for a key
  EXPECT_EQ(ReadFile("OE1XYZ26.TXT"), "old list\r\n");
  EXPECT_TRUE(Exists("OE1XYZ26.ADI"));  // complete: it was written before the failure
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
  EXPECT_EQ(kit::Ui.LastKey, ' ');
}

TEST_F(ExportTest, IndependentAdifReaderReadsEveryField) {
  if (std::system("node --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "node is missing: the ADIF file is not checked by an independent reader";
  const std::string reader = std::string(QUARNO_SOURCE_DIR) + "/tests/post/adif_reader";
  if (!Exists(reader + "/node_modules/adif-parser-ts"))
    GTEST_SKIP() << "adif-parser-ts is not installed (tools/install-deps installs it)";

  QsoRecord cw = MakeQso("OE3ZZZ", "KR", "40m", "CW ", "07:59");
  QsoRecord y91 = Example();
  y91.Year.Set("91");
  OpenLog({Example(), cw, y91});
  Export();
  std::string cmd = "node " + reader + "/read.js OE1XYZ26.ADI";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string json;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) json.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << json;
  auto record = [](const char* call, const char* date, const char* time, const char* freq, const char* band,
                   const char* mode, const char* sent, const char* rcvd) {
    return std::string("{\"call\":\"") + call + "\",\"qso_date\":\"" + date + "\",\"time_on\":\"" + time +
           "\",\"time_off\":\"" + time + "\",\"freq\":\"" + freq + "\",\"band\":\"" + band + "\",\"mode\":\"" +
           mode + "\",\"tx_pwr\":\"100\",\"rst_sent\":\"" + sent + "\",\"rst_rcvd\":\"" + rcvd + "\"}";
  };
  EXPECT_EQ(json, "{\"header\":{\"text\":\"ADIF Export from QUARNO-CONTEST LOG Programm 1.09\",\"adif_vers\":\"0.5\"},"
                  "\"records\":[" +
                      record("OE1ABC", "19981205", "140530", "3.65", "80M", "SSB", "59 -AA", "59 -IN") + "," +
                      record("OE3ZZZ", "20260314", "075900", "7.0 ", "40M", "CW", "599-AA", "599-KR") + "," +
                      record("OE1ABC", "19911205", "140530", "3.65", "80M", "SSB", "59 -AA", "59 -IN") + "]}\n");
}

// A log far larger than one chunk of output: each file is the header and
// the lines of every record in log order, the same lines the record gives
// when it is exported alone.
TEST_F(ExportTest, ALargeLogIsExportedRecordByRecord) {
  QsoRecord cw = MakeQso("OE3ZZZ", "KR", "40m", "CW ", "07:59");
  QsoRecord longCall = MakeQso("OE1ABCDEFGHIJ", "WI", "30m", "SSB", "23:59");
  QsoRecord typed = Example();
  typed.Seconds.Set("00");
  typed.Year.Set("91");
  QsoRecord shortFields = MakeQso("OE5X", "L", "80m", "CW ", "1:2");
  shortFields.RstRcvd.Set("5");
  const std::vector<QsoRecord> kinds = {Example(), cw, longCall, typed, shortFields};
  std::vector<std::string> adifOf, textOf;
  for (const QsoRecord& k : kinds) {
    OpenLog({k});
    Export();
    adifOf.push_back(ReadFile("OE1XYZ26.ADI").substr(kHeader.size()));
    textOf.push_back(ReadFile("OE1XYZ26.TXT"));
  }
  std::mt19937 rng(11);
  std::vector<QsoRecord> log;
  std::string adif = kHeader, text;
  // Past two megabytes of ADIF: written from a buffer of its own, a piece
  // at a time.
  for (int i = 0; i < 12000; ++i) {
    size_t k = rng() % kinds.size();
    log.push_back(kinds[k]);
    adif += adifOf[k];
    text += textOf[k];
  }
  ASSERT_GT(adif.size(), 32 * kit::kReplaceChunk);
  OpenLog(log);
  Export();
  EXPECT_TRUE(ReadFile("OE1XYZ26.ADI") == adif);
  EXPECT_TRUE(ReadFile("OE1XYZ26.TXT") == text);
  EXPECT_EQ(data::Log.CurrentRecord, log.back());
}

TEST_F(ExportTest, FullLogOf32767QsosExportsQuickly) {
  std::vector<QsoRecord> log(32767, Example());
  OpenLog(log);
  auto start = std::chrono::steady_clock::now();
  Export();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  size_t adif = ReadFile("OE1XYZ26.ADI").size(), text = ReadFile("OE1XYZ26.TXT").size();
  std::cout << "ExportLog, 32767 records: " << seconds << " s, ADIF " << adif << " bytes, text " << text
            << " bytes\n";
  EXPECT_EQ(text, size_t(32767) * 56);
  if (kTimingsCount) {
    EXPECT_LT(seconds, 1.0);
  }
}

// The export's buffers (megabytes for a full log) are handed back when it
// ends, not kept for the rest of the session. An export of one QSO runs
// first, so that what is set up once does not count; kept, the full log's
// buffers would add some 2 MiB.
TEST_F(ExportTest, ExportGivesItsBuffersBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "built with AddressSanitizer: its allocator keeps freed memory by design";
#endif
  OpenLog({Example()});
  Export();
  OpenLog(std::vector<QsoRecord>(32767, Example()));
  const size_t before = kit::ResidentBytes();
  Export();
  const size_t after = kit::ResidentBytes();
  ASSERT_GT(before, 0u) << "the resident size cannot be read";
  EXPECT_LT(after, before + 384 * 1024) << "before " << before << " bytes, after " << after;
}

// A log opened under an export name would be replaced by its own export,
// and a twelve-character name without a dot gives both exports the same
// name, the list then replacing the ADIF file: refused before anything is
// written, and no success is claimed.
TEST_F(ExportTest, ExportThatWouldReplaceTheLogOrItselfIsRefused) {
  const struct {
    const char* log;
    const char* refused;  // the name the dialog reports
  } cases[] = {
      {"OE1XYZ26.ADI", "OE1XYZ26.ADI"},
      {"OE1XYZ26.TXT", "OE1XYZ26.TXT"},
      {"OE1XYZ2026LG", "OE1XYZ2026LG."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove(e.path());
    data::Log.LogFileName = c.log;
    OpenLog({Example()});
    const std::string before = ReadFile(c.log);
    std::string screen;
    hl::Then([&] { screen = hl::ScreenUtf8(); });
    hl::TypeText("x");
    RunResult r = RunScreen(post::ExportLog);
    EXPECT_FALSE(r.scriptEnded || r.runtimeError);
    EXPECT_NE(screen.find(std::string("Dos ERROR Nr.: 5  -  ") + c.refused + " Zugriff verweigert"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("Alle Daten exportiert!"), std::string::npos);
    EXPECT_EQ(hl::KeysLeft(), 0);
    EXPECT_EQ(ReadFile(c.log), before);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(".")) files += e.path().filename() != "BEZIRKE.DAT";
    EXPECT_EQ(files, 1u);  // the log alone
    EXPECT_EQ(kit::Ui.LastKey, ' ');
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

namespace {

// The export's lines worked out the plain way, one string per piece, as a
// reference for the formatting the export does in place.
std::string PlainPart(const std::string& s, size_t from, size_t len) {
  return from < s.size() ? s.substr(from, len) : std::string();
}
std::string PlainValue(std::string s) {
  if (s.size() > 13) s.resize(13);
  return s;
}
std::string PlainField(const char* name, const std::string& value) {
  return "<" + std::string(name) + ":" + std::to_string(value.size()) + ">" + value;
}
void PlainQso(const QsoRecord& r, const std::string& power, std::string& adif, std::string& text) {
  std::string call = r.Call.Str();
  call = PlainValue(call.substr(0, call.find(' ')));
  std::string year = r.Year.Str();
  std::string date = PlainValue((year <= "90" ? "20" : "19") + year + r.Month.Str() + r.Day.Str());
  std::string time = r.Time.Str();
  time = PlainValue(PlainPart(time, 0, 2) + PlainPart(time, 3, 2) + r.Seconds.Str());
  std::string freq = PlainValue(r.Freq.Str());
  std::string band = PlainValue(PlainPart(r.Band.Str(), 0, 2) + "M");
  std::string mode = PlainValue(r.Mode.Str() == "CW " ? "CW" : r.Mode.Str());
  std::string sent = PlainValue(r.RstSent.Str());
  std::string rcvd = PlainValue(r.RstRcvd.Str() + r.District.Str());
  adif += PlainField("CALL", call) + " ";
  adif += "<QSO_DATE:" + std::to_string(date.size()) + ":D>" + date + " ";
  adif += PlainField("TIME_ON", time) + " " + PlainField("TIME_OFF", time) + " \r\n";
  adif += PlainField("FREQ", freq) + " " + PlainField("BAND", band) + " " + PlainField("MODE", mode) + " ";
  if (!power.empty()) adif += PlainField("TX_PWR", power);
  adif += "\r\n" + PlainField("RST_SENT", sent) + " " + PlainField("RST_RCVD", rcvd) + " \r\n<EOR>\r\n";
  text += call + "  " + r.Day.Str() + "." + r.Month.Str() + "." + r.Year.Str() + "  " + r.Time.Str() + ":" +
          r.Seconds.Str() + "  " + PlainPart(r.Freq.Str(), 0, 3) + "  " + r.Mode.Str() + "  " + sent + "  " + rcvd +
          "  \r\n";
}

}  // namespace

// Random logs full of odd fields (blanks inside calls, empty and overlong
// length bytes, years around the century's turn, "CW " and other modes,
// code page 437 bytes): both files equal the plain formatting record by
// record, at every power text.
TEST_F(ExportTest, RandomLogsGiveThePlainFormattingsBytes) {
  std::mt19937 rng(18);
  const std::string calls = "OE1ABCZ/ P\x8e";
  const std::string digits = "0123456789 :.-A\x81";
  const std::vector<std::string> modes = {"CW ", "SSB", "CW", "C", "", "FM  "};
  for (const std::string setPower : {"100 W", "5W", "", "12345", "1 kW"}) {
    SCOPED_TRACE("power '" + setPower + "'");
    data::Settings.Power = setPower;
    const std::string power = setPower == "100 W" ? "100" : setPower == "5W" ? "5W" : setPower == "1 kW" ? "1" : "";
    std::vector<QsoRecord> log;
    std::string adif = kHeader, text;
    const int records = 2000 + int(rng() % 1000);
    for (int i = 0; i < records; ++i) {
      QsoRecord r = MakeQso("OE1ABC", "IN", "80m", "SSB");
      RandomText(r.Call, rng, calls);
      RandomText(r.Day, rng, digits);
      RandomText(r.Month, rng, digits);
      RandomText(r.Year, rng, digits);
      RandomText(r.Time, rng, digits);
      RandomText(r.Seconds, rng, digits);
      RandomText(r.Freq, rng, digits);
      RandomText(r.Band, rng, "84m3 0");
      if (rng() % 2) r.Mode.Set(modes[rng() % modes.size()]); else RandomText(r.Mode, rng, "CWSB ");
      RandomText(r.RstSent, rng, digits);
      RandomText(r.RstRcvd, rng, digits);
      RandomText(r.District, rng, calls);
      log.push_back(r);
      PlainQso(r, power, adif, text);
    }
    OpenLog(log);
    Export();
    EXPECT_TRUE(ReadFile("OE1XYZ26.ADI") == adif);
    EXPECT_TRUE(ReadFile("OE1XYZ26.TXT") == text);
  }
}
