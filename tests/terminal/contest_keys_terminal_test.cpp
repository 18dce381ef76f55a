// The contest screen's keys through a real terminal (tmux, the real
// binary): band and mode, both reports, the time typed with F7 and Alt-Z,
// the district window, the statistics window, the help window, Tab
// between the fields, the blinking DUPE warning, Alt-W, the log browser,
// and keys the PC keyboard has no code for; then the records the session
// left in the log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/qso_record.h"
#include "terminal/tmux_session.h"

using namespace term_test;

namespace {

class ContestKeysTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    s = std::make_unique<TmuxSession>();
    // Own district WI, so that F1 opens the contest screen.
    s->PutFile("QUARNOC.DAT", "OE1XYZ\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n");
  }
  // Each field drops keys typed before it opened: type only once the
  // cursor stands in it and the screen is complete.
  void At(int col, int row) {
    ASSERT_TRUE(s->WaitForCursor(col, row)) << s->Cursor().first << "," << s->Cursor().second << "\n"
                                            << s->Screen();
  }
  // Waits until the row holds the text.
  void RowHas(int row, const std::string& text) {
    ASSERT_TRUE(s->WaitUntil([&] { return s->Row(row).find(text) != std::string::npos; }))
        << "row " << row << " without \"" << text << "\":\n" << s->Screen();
  }
  void Gone(const std::string& text) {
    ASSERT_TRUE(s->WaitUntil([&] { return s->Screen().find(text) == std::string::npos; }))
        << "still there: " << text << "\n" << s->Screen();
  }
  std::unique_ptr<TmuxSession> s;
};

TEST_F(ContestKeysTerminalTest, FunctionKeysTabDupeAndAltW) {
  s->Start();
  At(44, 18);
  s->Keys("F1");
  At(28, 17);
  RowHas(17, "║      │ 80m   │ SSB  │ OE           │59 -WI │59 -   ║  │SSB │   a   │       │");

  // F1: band; F2: mode with both reports. The "a" marks band and mode.
  s->Keys("F1");
  RowHas(17, "│ 40m   │ SSB  │ OE           │59 -WI │59 -   ║  │SSB │       │   a   │");
  s->Keys("F2");
  RowHas(17, "│ 40m   │ CW   │ OE           │599-WI │599-   ║  │SSB │       │       │");
  RowHas(19, "│CW  │       │   a   │");

  // F4 and F5: the reports, each edited in its own field.
  At(28, 17);
  s->Keys("F4");
  At(42, 17);
  s->Keys("BSpace BSpace BSpace");
  At(40, 17);
  s->Text("57");
  s->Keys("Enter");
  At(28, 17);
  s->Keys("F5");
  At(50, 17);
  s->Keys("BSpace BSpace BSpace");
  At(48, 17);
  s->Text("56");
  s->Keys("Enter");
  At(28, 17);
  RowHas(17, "│57 -WI │56 -   ║");

  // F7: the time of this QSO, typed.
  s->Keys("F7");
  At(3, 17);
  s->Text("08:15");
  s->Keys("Enter");
  At(28, 17);
  RowHas(17, "║08:15 │ 40m");

  // Tab: from the call field to the district field, and back with the
  // call kept; Enter returns to the district field.
  s->Text("1abc");
  s->Keys("Tab");
  At(52, 17);
  s->Keys("Tab");
  At(32, 17);
  s->Keys("Enter");
  At(52, 17);
  s->Text("am");
  s->Keys("Enter");
  At(28, 17);
  RowHas(18, "║08:15 │ 40m   │ CW   │ OE1ABC       │57 -WI │56 -AM ║");
  RowHas(17, "║      │ 40m   │ CW   │ OE           │599-WI │599-   ║");

  // Alt-Z is F7: the field offers the last QSO's time.
  s->Keys("M-z");
  At(8, 17);
  RowHas(17, "║08:15 │");
  s->Keys("BSpace BSpace BSpace BSpace BSpace");
  At(3, 17);
  s->Text("09:30");
  s->Keys("Enter");
  At(28, 17);

  // F9: the district window lists the districts of a state; Esc closes it
  // and the call field goes on with the time still shown.
  s->Keys("F9");
  ASSERT_TRUE(s->WaitForText("Bitte Geben Sie den Anfangsbuchstaben des Bezirks")) << s->Screen();
  s->Text("1");
  ASSERT_TRUE(s->WaitForText("WI 1 Wieden")) << s->Screen();
  s->Keys("Escape");
  Gone("Anfangsbuchstaben");
  At(28, 17);
  RowHas(17, "║09:30 │ 40m   │ CW   │ OE");

  // F8: the statistics window; PgDn leads to the districts not yet
  // worked, any other key closes it and the call field goes on.
  s->Keys("F8");
  ASSERT_TRUE(s->WaitForText("STATISTIK")) << s->Screen();
  ASSERT_TRUE(s->WaitForText("QSOs pro Stunde:")) << s->Screen();
  s->Keys("PgDn");
  ASSERT_TRUE(s->WaitForText("Noch nicht gearbeitete Bezirke auf 80m")) << s->Screen();
  s->Keys("Space");
  Gone("STATISTIK");
  At(28, 17);
  RowHas(17, "║09:30 │ 40m   │ CW   │ OE");

  // F6: the help window, with the down arrow of code page 437 (31).
  s->Keys("F6");
  ASSERT_TRUE(s->WaitForText("HILFE - Fenster")) << s->Screen();
  RowHas(15, "║     ▼      : Wie F3 - Editiermodus");
  s->Keys("Space");
  Gone("HILFE - Fenster");
  At(28, 17);

  // Keys without a PC code do nothing and take no other key with them:
  // Ctrl-Space before a digit, a sequence no terminfo entry names (it is
  // not an Esc that would leave the screen).
  s->Keys("C-Space");
  s->Text("3");
  s->Keys("-H 1b 5b 39 39 3b 35 7e");
  s->Text("xyz");
  At(32, 17);
  RowHas(17, "│ OE3XYZ       │");
  s->Keys("Enter");
  At(52, 17);
  s->Text("in");
  s->Keys("Enter");
  At(28, 17);
  RowHas(18, "║09:30 │ 40m   │ CW   │ OE3XYZ       │599-WI │599-IN ║");
  RowHas(5, "QSO Nr.: 3");

  // The first station again on 40 m CW: "DUPE" blinks white on red in the
  // 40 m cell of the CW row, and the window shows the earlier QSO.
  s->Text("1abc");
  s->Keys("Enter");
  auto dupeBlinks = [&] {
    auto cells = s->Cells();
    if (cells.size() < 19 || cells[18].size() < 77) return false;
    const auto& row = cells[18];
    for (int col = 73; col <= 76; ++col) {
      const PaneCell& c = row[size_t(col - 1)];
      if (c.ch != std::string(1, "DUPE"[col - 73]) || !c.blink || c.fg != 15 || c.bg != 4) return false;
    }
    return !row[71].blink && !row[76].blink && row[76].bg == 1;  // the marks around it keep pair 1
  };
  ASSERT_TRUE(s->WaitUntil(dupeBlinks)) << s->Screen();
  ASSERT_TRUE(s->WaitForText("STATION      OE1ABC       DOPPELT!")) << s->Screen();
  EXPECT_TRUE(dupeBlinks());
  s->Keys("Space");
  Gone("DOPPELT!");
  At(28, 17);
  RowHas(19, "│CW  │       │   a   │");

  // Alt-W while typing a call: the screen starts afresh, nothing logged.
  s->Text("9qq");
  At(31, 17);
  s->Keys("M-w");
  At(28, 17);
  RowHas(17, "│ OE           │599-WI │599-   ║");
  RowHas(5, "QSO Nr.: 3");
  RowHas(18, "│ OE3XYZ       │");

  // F3: the log browser from the call field; F10 returns to a new screen.
  s->Keys("F3");
  ASSERT_TRUE(s->WaitForText("Suche Rufzeich.")) << s->Screen();
  s->Keys("F10");
  Gone("Suche Rufzeich.");
  At(28, 17);
  RowHas(5, "QSO Nr.: 3");

  // F10 leaves to the main menu, Alt-X ends the program.
  s->Keys("F10");
  At(44, 18);
  s->Keys("M-x");
  ASSERT_TRUE(s->WaitForText("TTY=")) << s->Screen();
  EXPECT_NE(s->Screen().find("EXIT=0\n"), std::string::npos) << s->Screen();
  ExpectTerminalRestored(s->Screen());

  std::string bytes = s->File("OE1XYZ" + YearDigits() + ".LOG");
  ASSERT_EQ(bytes.size(), 2u * data::kQsoRecordSize);
  struct Want {
    const char *call, *time, *sent, *rcvd, *district;
  };
  const Want want[] = {
      {"OE1ABC       ", "08:15", "57 -WI", "56 -", "AM"},
      {"OE3XYZ       ", "09:30", "599-WI", "599-", "IN"},
  };
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("QSO " + std::to_string(i + 1));
    data::QsoRecord r;
    data::DecodeQso(reinterpret_cast<const uint8_t*>(bytes.data() + i * data::kQsoRecordSize), r);
    EXPECT_EQ(r.Call.Str(), want[i].call);
    EXPECT_EQ(r.Time.Str(), want[i].time);
    EXPECT_EQ(r.Seconds.Str(), "00");
    EXPECT_EQ(r.Band.Str(), "40m");
    EXPECT_EQ(r.Freq.Str(), "7.0 ");
    EXPECT_EQ(r.Mode.Str(), "CW ");
    EXPECT_EQ(r.RstSent.Str(), want[i].sent);
    EXPECT_EQ(r.RstRcvd.Str(), want[i].rcvd);
    EXPECT_EQ(r.District.Str(), want[i].district);
    EXPECT_FALSE(r.Dupe);
  }
}

}  // namespace
