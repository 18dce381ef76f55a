// A short contest day through a real terminal (tmux, the real binary): the
// first start with only BEZIRKE.DAT, own call and setup, three QSOs, the
// log browser from the contest screen, the export and the end; then the
// files the day left behind.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/qso_record.h"
#include "support/test_support.h"
#include "terminal/tmux_session.h"

using namespace term_test;

namespace {

// The PC clock as hour:minute and the date as day.month.yy (the program
// runs with the UTC difference set to 0, so these are the times it logs).
struct ClockReading {
  std::string time, date;
};
ClockReading ReadClock() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char time[16], date[32];
  std::snprintf(time, sizeof time, "%02d:%02d", tm.tm_hour, tm.tm_min);
  std::snprintf(date, sizeof date, "%02d.%02d.%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
  return {time, date};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) {
    EXPECT_FALSE(line.empty() || line.back() != '\r') << "line without CR LF: " << line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

class ContestDayTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    s = std::make_unique<TmuxSession>();
  }
  // Each field drops keys typed before it opened: type only once the
  // cursor stands in it.
  void At(int col, int row) {
    ASSERT_TRUE(s->WaitForCursor(col, row)) << s->Cursor().first << "," << s->Cursor().second << "\n"
                                            << s->Screen();
  }
  // A QSO: the call after the "OE" the field opens with, then the district
  // (empty: take the pre-filled one). Returns the clock around the Enter.
  std::set<std::string> Qso(const std::string& afterOE, const std::string& district, ClockReading& when) {
    At(28, 17);
    s->Text(afterOE);
    s->Keys("Enter");
    At(district.empty() ? 54 : 52, 17);
    if (!district.empty()) s->Text(district);
    ClockReading before = ReadClock();
    s->Keys("Enter");
    At(28, 17);
    when = ReadClock();
    return {before.time, when.time};
  }
  std::unique_ptr<TmuxSession> s;
};

TEST_F(ContestDayTerminalTest, SetupThreeQsosBrowserExportAndTheFiles) {
  const std::string yy = YearDigits();
  // The day is logged on the PC clock with the difference stepped to 0.
  s->PutFile("quarno.conf", "utc = offset\n");
  s->Start();
  At(44, 18);
  ASSERT_TRUE(s->WaitForText("NOCALL" + yy + ".LOG")) << s->Screen();

  // Own call: the field holds NOCALL, the cursor after it.
  s->Keys("F2");
  At(28, 12);
  s->Keys("BSpace BSpace BSpace BSpace BSpace BSpace");
  At(22, 12);
  s->Text("oe3abc");
  s->Keys("Enter");
  At(44, 18);
  ASSERT_TRUE(s->WaitForText("OE3ABC" + yy + ".LOG")) << s->Screen();
  EXPECT_FALSE(s->HasFile("NOCALL" + yy + ".LOG"));

  // Setup: own district, the PC clock taken as UTC.
  s->Keys("F5");
  ASSERT_TRUE(s->WaitForText("EINSTELLUNGEN")) << s->Screen();
  At(44, 18);
  s->Keys("F4");
  At(25, 16);
  s->Text("md");
  s->Keys("Enter");
  At(44, 18);
  s->Keys("F5");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(18).find("Zeit : -1") != std::string::npos; })) << s->Row(18);
  s->Keys("F5");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(18).find("Zeit : 0 ") != std::string::npos; })) << s->Row(18);
  EXPECT_NE(s->Row(16).find("Bezirk : MD"), std::string::npos) << s->Row(16);
  s->Keys("F10");
  ASSERT_TRUE(s->WaitForText("F1: S T A R T")) << s->Screen();
  At(44, 18);

  // Three QSOs: 80 m SSB, 80 m CW, the first station again on 40 m CW.
  s->Keys("F1");
  ASSERT_TRUE(s->WaitForText("QSO Nr.: 1")) << s->Screen();
  ClockReading w1, w2, w3;
  std::set<std::string> t1 = Qso("1abc", "in", w1);
  At(28, 17);
  s->Keys("F2");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(17).find("│ CW   │") != std::string::npos; })) << s->Row(17);
  std::set<std::string> t2 = Qso("3def", "am", w2);
  s->Keys("F1");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(17).find("│ 40m   │") != std::string::npos; })) << s->Row(17);
  std::set<std::string> t3 = Qso("1abc", "", w3);  // district pre-filled from the first QSO
  ASSERT_TRUE(s->WaitForText("QSO Nr.: 4")) << s->Screen();
  // 3 x (IN on both bands + AM, 2 x (OE1 on both bands + OE3)).
  EXPECT_NE(s->Row(7).find("W.QSO's: 3"), std::string::npos) << s->Row(7);
  EXPECT_NE(s->Row(8).find("Länder : 3"), std::string::npos) << s->Row(8);
  EXPECT_NE(s->Row(9).find("Bezirke: 3"), std::string::npos) << s->Row(9);
  EXPECT_NE(s->Row(11).find("Punkte : 27"), std::string::npos) << s->Row(11);
  EXPECT_NE(s->Row(18).find("│ 40m   │ CW   │ OE1ABC       │599-MD │599-IN ║"), std::string::npos) << s->Row(18);

  // The browser from the call field: search the first station; its first
  // QSO is the cursor entry (white) and its second one is found with F2.
  s->Keys("F3");
  ASSERT_TRUE(s->WaitForText("Suche Rufzeich.")) << s->Screen();
  At(64, 18);
  s->Keys("F1");
  At(18, 23);
  s->Text("1abc");
  s->Keys("Enter");
  auto cursorRow = [&] {
    auto cells = s->Cells();
    for (int row = 5; row <= 7 && size_t(row) <= cells.size(); ++row)
      if (cells[size_t(row - 1)].size() > 31 && cells[size_t(row - 1)][30].fg == 15) return row;
    return 0;
  };
  EXPECT_TRUE(s->WaitUntil([&] { return cursorRow() == 5; })) << cursorRow() << "\n" << s->Screen();
  EXPECT_EQ(s->Cells()[5][63].fg, 10);  // F2 offered: a second hit
  s->Keys("F2");
  EXPECT_TRUE(s->WaitUntil([&] { return cursorRow() == 7; })) << cursorRow() << "\n" << s->Screen();
  s->Keys("F10");
  // Back on the contest screen, started afresh with the score recounted.
  At(28, 17);
  ASSERT_TRUE(s->WaitForText("Punkte : 27")) << s->Screen();
  s->Keys("Escape");
  ASSERT_TRUE(s->WaitForText("F9 : Contest Nachbearbeitung")) << s->Screen();
  At(44, 18);

  // Export from the post-processing menu.
  s->Keys("F9");
  ASSERT_TRUE(s->WaitForText("NACHBEARBEITUNG")) << s->Screen();
  At(44, 18);
  s->Keys("F9");
  ASSERT_TRUE(s->WaitForText("Alle Daten exportiert!")) << s->Screen();
  EXPECT_NE(s->Screen().find("Filename im ADIF-Format : OE3ABC" + yy + ".ADI"), std::string::npos);
  s->Keys("Space");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Screen().find("Alle Daten exportiert!") == std::string::npos; }));
  At(44, 18);
  s->Keys("F10");
  ASSERT_TRUE(s->WaitForText("F1: S T A R T")) << s->Screen();
  At(44, 18);
  s->Keys("M-x");
  ASSERT_TRUE(s->WaitForText("EXIT=0")) << s->Screen();
  ExpectTerminalRestored(s->Screen());

  // The log: three records as logged.
  std::string bytes = s->File("OE3ABC" + yy + ".LOG");
  ASSERT_EQ(bytes.size(), 3u * data::kQsoRecordSize);
  std::vector<data::QsoRecord> log(3);
  for (size_t i = 0; i < 3; ++i)
    data::DecodeQso(reinterpret_cast<const uint8_t*>(bytes.data() + i * data::kQsoRecordSize), log[i]);
  struct Want {
    const char *call, *band, *mode, *freq, *sent, *rcvd, *district;
    int state;
    std::set<std::string> times;
    ClockReading when;
  };
  const Want want[] = {
      {"OE1ABC       ", "80m", "SSB", "3.5", "59 -MD", "59 -", "IN", 1, t1, w1},
      {"OE3DEF       ", "80m", "CW ", "3.5", "599-MD", "599-", "AM", 3, t2, w2},
      {"OE1ABC       ", "40m", "CW ", "7.0 ", "599-MD", "599-", "IN", 1, t3, w3},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("QSO " + std::to_string(i + 1));
    const data::QsoRecord& r = log[i];
    EXPECT_EQ(r.Call.Str(), want[i].call);
    EXPECT_EQ(r.Band.Str(), want[i].band);
    EXPECT_EQ(r.Mode.Str(), want[i].mode);
    EXPECT_EQ(r.Freq.Str(), want[i].freq);
    EXPECT_EQ(r.RstSent.Str(), want[i].sent);
    EXPECT_EQ(r.RstRcvd.Str(), want[i].rcvd);
    EXPECT_EQ(r.District.Str(), want[i].district);
    EXPECT_EQ(r.State, want[i].state);
    EXPECT_FALSE(r.Dupe);
    EXPECT_EQ(want[i].times.count(r.Time.Str()), 1u) << r.Time.Str();
    EXPECT_EQ(r.Day.Str() + "." + r.Month.Str() + "." + r.Year.Str(), want[i].when.date);
    EXPECT_EQ(r.Seconds.Str().size(), 2u);
  }

  // The settings: own call, district, class SSB, UTC difference 0.
  std::vector<std::string> settings = Lines(s->File("QUARNOC.DAT"));
  ASSERT_EQ(settings.size(), 14u);
  EXPECT_EQ(settings[0], "OE3ABC");
  EXPECT_EQ(settings[11], "MD");
  EXPECT_EQ(settings[12], "1");
  EXPECT_EQ(settings[13], "0");

  // The export: the ADIF records and the text lines follow the log.
  std::string adif = s->File("OE3ABC" + yy + ".ADI");
  std::string text = s->File("OE3ABC" + yy + ".TXT");
  std::vector<std::string> adifLines = Lines(adif), textLines = Lines(text);
  ASSERT_EQ(adifLines.size(), 7u + 4u * 3u) << adif;
  EXPECT_EQ(adifLines[6], "<EOH>");
  ASSERT_EQ(textLines.size(), 3u) << text;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("exported QSO " + std::to_string(i + 1));
    const data::QsoRecord& r = log[i];
    std::string call = r.Call.Str().substr(0, 6);
    std::string hms = r.Time.Str().substr(0, 2) + r.Time.Str().substr(3, 2) + r.Seconds.Str();
    std::string band = r.Band.Str().substr(0, 2) + "M", mode = r.Mode.Str() == "CW " ? "CW" : "SSB";
    EXPECT_EQ(adifLines[7 + 4 * i], "<CALL:6>" + call + " <QSO_DATE:8:D>20" + r.Year.Str() + r.Month.Str() +
                                        r.Day.Str() + " <TIME_ON:6>" + hms + " <TIME_OFF:6>" + hms + " ");
    EXPECT_EQ(adifLines[8 + 4 * i], "<FREQ:" + std::to_string(r.Freq.Str().size()) + ">" + r.Freq.Str() +
                                        " <BAND:3>" + band + " <MODE:" + std::to_string(mode.size()) + ">" + mode +
                                        " ");
    EXPECT_EQ(adifLines[9 + 4 * i], "<RST_SENT:6>" + r.RstSent.Str() + " <RST_RCVD:6>" + r.RstRcvd.Str() +
                                        r.District.Str() + " ");
    EXPECT_EQ(adifLines[10 + 4 * i], "<EOR>");
    EXPECT_EQ(textLines[i], call + "  " + r.Day.Str() + "." + r.Month.Str() + "." + r.Year.Str() + "  " +
                                r.Time.Str() + ":" + r.Seconds.Str() + "  " + r.Freq.Str().substr(0, 3) + "  " +
                                r.Mode.Str() + "  " + r.RstSent.Str() + "  " + r.RstRcvd.Str() + r.District.Str() +
                                "  ");
  }
}

}  // namespace
