// build/quarno in a real terminal (tmux): the main menu on the screen, keys
// from the terminal, the ways out and what they leave behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "data/qso_record.h"
#include "support/test_support.h"
#include "terminal/tmux_session.h"

using namespace term_test;

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Writes text over a row, from a column on (both counted in characters).
std::string Overlay(const std::string& rowUtf8, int col, const std::string& text) {
  std::u32string row, add;
  auto decode = [](const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      char32_t cp = len == 1 ? c : c & (0x7F >> len);
      for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
      out += cp;
      i += size_t(len);
    }
    return out;
  };
  row = decode(rowUtf8);
  add = decode(text);
  for (size_t i = 0; i < add.size(); ++i) row[size_t(col - 1) + i] = add[i];
  std::string out;
  for (char32_t cp : row) {
    if (cp < 0x80) out += char(cp);
    else if (cp < 0x800) { out += char(0xC0 | (cp >> 6)); out += char(0x80 | (cp & 0x3F)); }
    else {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The main menu's rows 2 to 20 as the terminal shows them (trailing blanks
// are not captured).
std::vector<std::pair<int, std::string>> MenuRows(const std::string& call, const std::string& logName) {
  const std::string pad(17, ' ');
  const std::string empty = " ║                                      │                                     ║";
  return {
      {2, pad + "╔" + Repeat("═", 44) + "╗"},
      {3, pad + "║               QUARNO CONTEST               ║"},
      {4, pad + "║      V 1.09 von Xaver Quendl - QQ0XQX      ║"},
      {5, pad + "╚" + Repeat("═", 44) + "╝"},
      {8, " ╔" + Repeat("═", 76) + "╗"},
      {9, empty},
      {10, " ║ F1: S T A R T  -  Contestmodus       │  F6 : HILFE-Fenster                 ║"},
      {11, empty},
      {12, Overlay(" ║ F2: Rufzeichen  :                    │  F7 : Deckblatt Daten               ║", 22, call)},
      {13, empty},
      {14, Overlay(" ║ F3: Logdatei    :                    │  F8 : LOG ändern, suchen, sortieren ║", 22, logName)},
      {15, empty},
      {16, " ║ F4:                                  │  F9 : Contest Nachbearbeitung       ║"},
      {17, empty},
      {18, " ║ F5: SETUP - Einstellungen            │  ALT-X : E N D E                    ║"},
      {19, empty},
      {20, " ╚" + Repeat("═", 76) + "╝"},
  };
}

void ExpectMenu(TmuxSession& s, const std::string& call, const std::string& logName) {
  auto rows = s.Rows();
  for (const auto& [row, text] : MenuRows(call, logName)) {
    ASSERT_LT(size_t(row), rows.size());
    EXPECT_EQ(rows[size_t(row)], text) << "row " << row;
  }
}

// What the pane's shell found after quarno ended: its exit code and the
// terminal's line settings.
void ExpectEndedWith(TmuxSession& s, int code) {
  ASSERT_TRUE(s.WaitForText("TTY=", 5000)) << s.Screen();
  std::string screen = s.Screen();
  EXPECT_NE(screen.find("EXIT=" + std::to_string(code) + "\n"), std::string::npos) << screen;
  ExpectTerminalRestored(screen);
}

std::string DefaultLogName() { return "NOCALL" + YearDigits() + ".LOG"; }

class RealTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    s = std::make_unique<TmuxSession>();
  }
  // The menu is up and waits for a key at (44, 18).
  void StartAndWaitForMenu(int cols = 80, int rows = 25, const std::string& term = "") {
    s->Start(cols, rows, term);
    ASSERT_TRUE(s->WaitForText("ALT-X : E N D E")) << s->Screen();
    ASSERT_TRUE(s->WaitForCursor(44, 18)) << s->Cursor().first << "," << s->Cursor().second;
  }
  // F2 opens the call field; typing starts only once it is open, because
  // the field drops keys typed ahead.
  void OpenCallField(int cursorCol) {
    s->Keys("F2");
    ASSERT_TRUE(s->WaitForCursor(cursorCol, 12));
  }
  std::unique_ptr<TmuxSession> s;
};

TEST_F(RealTerminalTest, MainMenuAppearsAsDrawn) {
  StartAndWaitForMenu();
  ExpectMenu(*s, "NOCALL", DefaultLogName());
  EXPECT_EQ(s->Row(1), "");
  EXPECT_EQ(s->Row(21), "");
  EXPECT_TRUE(s->HasFile(DefaultLogName()));
}

TEST_F(RealTerminalTest, ColoursReachTheTerminalWith16And8Colours) {
  // tmux-256color has the bright colours itself; screen has 8 and shows the
  // bright ones in bold.
  for (const char* term : {"tmux-256color", "screen"}) {
    SCOPED_TRACE(term);
    s = std::make_unique<TmuxSession>();
    StartAndWaitForMenu(80, 25, term);
    auto cells = s->Cells();
    ASSERT_GE(cells.size(), 25u);
    auto at = [&](int col, int row) { return cells[size_t(row - 1)][size_t(col - 1)]; };
    struct { int col, row; const char* ch; int fg, bg; } expect[] = {
        {18, 2, "╔", 10, 1},  // colour pair 1
        {4, 10, "F", 7, 1},   // F1 dimmed: pair 0
        {22, 12, "N", 14, 1}, // the call sign: pair 2
        {44, 14, "F", 10, 1}, // F8 available: the log file exists
        {1, 1, " ", 10, 1},   // the cleared screen
        {80, 25, " ", 10, 1},
    };
    for (const auto& e : expect) {
      auto c = at(e.col, e.row);
      EXPECT_EQ(c.ch, e.ch) << e.col << "," << e.row;
      EXPECT_EQ(c.fg, e.fg) << e.col << "," << e.row;
      EXPECT_EQ(c.bg, e.bg) << e.col << "," << e.row;
      EXPECT_FALSE(c.blink);
    }
  }
}

TEST_F(RealTerminalTest, F2ChangesTheCallSignAndTheLogFile) {
  StartAndWaitForMenu();
  OpenCallField(28);
  s->Keys(Repeat("BSpace ", 6));
  s->Text("oe3xyz");
  s->Keys("Enter");
  const std::string logName = "OE3XYZ" + YearDigits() + ".LOG";
  ASSERT_TRUE(s->WaitForText(logName)) << s->Screen();
  ASSERT_TRUE(s->WaitForCursor(44, 18));
  ExpectMenu(*s, "OE3XYZ", logName);
  EXPECT_TRUE(s->HasFile(logName));
  EXPECT_FALSE(s->HasFile(DefaultLogName()));  // the empty old log is gone

  s->Keys("M-x");
  ExpectEndedWith(*s, 0);
  EXPECT_EQ(s->File("QUARNOC.DAT").substr(0, 8), "OE3XYZ\r\n");
}

TEST_F(RealTerminalTest, CursorAndEditingKeysReachTheField) {
  StartAndWaitForMenu();
  OpenCallField(28);
  // "NOCALL": Home, overwrite N, End, Left, Del the L, Left, Ins, insert Q,
  // Right, insert Z.
  s->Keys("Home x End Left DC Left IC q Right z Enter");
  ASSERT_TRUE(s->WaitForText("XOCAQL" + YearDigits() + ".LOG")) << s->Screen();
  EXPECT_NE(s->Row(12).find(": XOCAQLZ "), std::string::npos) << s->Row(12);

  // Esc gives the old call back, and is seen at once.
  OpenCallField(29);
  s->Text("abc");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(12).find("XOCAQLZABC") != std::string::npos; }));
  auto t0 = std::chrono::steady_clock::now();
  s->Keys("Escape");
  ASSERT_TRUE(s->WaitForCursor(44, 18));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 500) << "Esc took " << ms << " ms";
  EXPECT_NE(s->Row(12).find(": XOCAQLZ "), std::string::npos) << s->Row(12);
}

TEST_F(RealTerminalTest, TypedUmlautArrivesAsItsCodePage437Code) {
  StartAndWaitForMenu();
  OpenCallField(28);
  s->Keys(Repeat("BSpace ", 6));
  s->Text("OE1Äß");
  s->Keys("Enter");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(12).find(": OE1Äß ") != std::string::npos; })) << s->Screen();
  ASSERT_TRUE(s->WaitForCursor(44, 18));
  s->Keys("M-x");
  ExpectEndedWith(*s, 0);
  EXPECT_EQ(s->File("QUARNOC.DAT").substr(0, 7), "OE1\x8E\xE1\r\n");
}

TEST_F(RealTerminalTest, AltXEndsWithTheFarewellAboveThePrompt) {
  StartAndWaitForMenu();
  s->Keys("M-x");
  ExpectEndedWith(*s, 0);
  auto rows = s->Rows();
  size_t farewell = 0;
  for (size_t i = 1; i < rows.size(); ++i)
    if (rows[i] == "Good luck in Contest, de QQ0XQX") farewell = i;
  ASSERT_NE(farewell, 0u) << s->Screen();
  ASSERT_LT(farewell + 1, rows.size());
  EXPECT_EQ(rows[farewell + 1], "EXIT=0");  // what the shell prints next
  EXPECT_FALSE(s->HasFile(DefaultLogName()));
  EXPECT_TRUE(s->HasFile("QUARNOC.DAT"));
}

TEST_F(RealTerminalTest, SigtermAndSighupEndAtOnceAndKeepTheLog) {
  using testing_support::MakeQso;
  const std::string log = testing_support::EncodeLog({MakeQso("OE1ABC", "AB"), MakeQso("OE3XYZ", "CD", "40m", "CW ")});
  for (auto [sig, code] : {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    SCOPED_TRACE(sig);
    s = std::make_unique<TmuxSession>();
    s->PutFile(DefaultLogName(), log);
    StartAndWaitForMenu();
    int pid = s->ProgramPid();
    ASSERT_GT(pid, 0);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, sig), 0);
    ASSERT_TRUE(s->WaitForText("EXIT=", 2000)) << s->Screen();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 1000) << "ending took " << ms << " ms";
    ExpectEndedWith(*s, code);
    EXPECT_EQ(s->File(DefaultLogName()), log);
  }
}

TEST_F(RealTerminalTest, RuntimeErrorLineFollowsTheRestoredTerminal) {
  // A settings file whose UTC offset is no number ends the start-up.
  s->PutFile("QUARNOC.DAT", "OE1ABC\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n1\r\nabc\r\n");
  s->Start();
  ExpectEndedWith(*s, 106);
  EXPECT_NE(s->Screen().find("Runtime error 106 at Lesen von QUARNOC.DAT.\nEXIT=106"), std::string::npos)
      << s->Screen();
}

TEST_F(RealTerminalTest, UnexpectedFailureGivesTheTerminalBackAndKeepsTheFiles) {
  // A failure no run-time error stands for: memory runs out when the
  // contest screen indexes a log of two million records under a small
  // address-space limit. The limit leaves the program (with its PDF
  // libraries) room to start and to grow a little, and is far below what
  // the figures of two million records take.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start under an address-space limit";
#endif
  const std::string settings = "OE1XYZ\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n";
  s->PutFile("QUARNOC.DAT", settings);
  const std::string log = s->Dir() + "/OE1XYZ" + YearDigits() + ".LOG";
  const uintmax_t size = 2000000ull * data::kQsoRecordSize;
  s->PutFile("OE1XYZ" + YearDigits() + ".LOG", "");
  std::filesystem::resize_file(log, size);  // sparse: no block written yet
  auto blocks = [&] {
    struct stat st {};
    return stat(log.c_str(), &st) == 0 ? long(st.st_blocks) : -1L;
  };
  const long blocksBefore = blocks();
  s->Start(80, 25, "", "ulimit -v 24000");
  ASSERT_TRUE(s->WaitForText("ALT-X : E N D E")) << s->Screen();
  ASSERT_TRUE(s->WaitForCursor(44, 18));
  s->Keys("F1");
  ExpectEndedWith(*s, 1);
  // The message follows the restored terminal, just above the shell's line.
  EXPECT_NE(s->Screen().find("quarno: std::bad_alloc\nEXIT=1"), std::string::npos) << s->Screen();
  EXPECT_EQ(std::filesystem::file_size(log), size);
  EXPECT_EQ(blocks(), blocksBefore);  // not one record written
  EXPECT_EQ(s->File("QUARNOC.DAT"), settings);
}

TEST_F(RealTerminalTest, LargerWindowShowsTheScreenAtItsTopLeft) {
  StartAndWaitForMenu(100, 30);
  ExpectMenu(*s, "NOCALL", DefaultLogName());
  auto cells = s->Cells();
  ASSERT_GE(cells.size(), 30u);
  for (int row = 1; row <= 30; ++row) {
    const auto& r = cells[size_t(row - 1)];
    ASSERT_EQ(r.size(), 100u) << row;
    if (row <= 25) {
      EXPECT_EQ(r[79].bg, 1) << "row " << row;  // the program's last column
    }
    for (int col = row <= 25 ? 81 : 1; col <= 100; ++col) {
      EXPECT_EQ(r[size_t(col - 1)].ch, " ") << col << "," << row;
      EXPECT_NE(r[size_t(col - 1)].bg, 1) << col << "," << row;
    }
  }
}

TEST_F(RealTerminalTest, SmallWindowWaitsUntilItIsLargeEnough) {
  // The notice's two lines reach the terminal in two writes: wait for both.
  auto notice = [&] {
    std::string screen = s->Screen();
    return screen.find("zu klein") != std::string::npos && screen.find("mindestens 80 x 25") != std::string::npos;
  };
  s->Start(60, 20);
  ASSERT_TRUE(s->WaitUntil(notice)) << s->Screen();
  EXPECT_NE(s->Screen().find("(60 x 20)"), std::string::npos) << s->Screen();
  EXPECT_EQ(s->Screen().find("QUARNO"), std::string::npos);

  s->Resize(80, 25);
  ASSERT_TRUE(s->WaitForText("QUARNO CONTEST")) << s->Screen();
  ASSERT_TRUE(s->WaitForCursor(44, 18));
  ExpectMenu(*s, "NOCALL", DefaultLogName());

  // Shrunk again while running: the notice comes back, and a key typed now
  // stays unread in the terminal until the screen can be seen again.
  s->Resize(79, 25);
  ASSERT_TRUE(s->WaitUntil(notice)) << s->Screen();
  s->Keys("M-x");
  ASSERT_TRUE(s->WaitUntil([&] { return s->InputQueued() == 2; })) << s->InputQueued();  // ESC x
  // A program that read keys it cannot show would take them at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(s->InputQueued(), 2);
  EXPECT_GT(s->ProgramPid(), 0);
  EXPECT_TRUE(notice()) << s->Screen();
  s->Resize(90, 26);
  ExpectEndedWith(*s, 0);
}

// The keys that only screens below the menu use, through the log browser:
// its cursor row is the one written in white.
TEST_F(RealTerminalTest, CursorAndFunctionKeysMoveThroughTheLogBrowser) {
  std::vector<data::QsoRecord> log;
  for (int i = 1; i <= 20; ++i) {
    char call[8];
    std::snprintf(call, sizeof call, "OE1A%02d", i);
    log.push_back(testing_support::MakeQso(call, "AB"));
  }
  s->PutFile(DefaultLogName(), testing_support::EncodeLog(log));
  StartAndWaitForMenu();
  // (row of the cursor entry, its call sign, the call in the top row)
  auto browser = [&] {
    auto cells = s->Cells();
    std::string found = "none";
    for (int row = 5; row <= 19 && size_t(row) <= cells.size(); ++row) {
      const auto& r = cells[size_t(row - 1)];
      if (r.size() < 37 || r[30].fg != 15) continue;
      std::string call, top;
      for (int c = 31; c <= 36; ++c) call += r[size_t(c - 1)].ch;
      for (int c = 31; c <= 36; ++c) top += cells[4][size_t(c - 1)].ch;
      found = std::to_string(row) + " " + call + " " + top;
    }
    return found;
  };
  auto expectBrowser = [&](const char* keys, const std::string& want) {
    if (*keys) s->Keys(keys);
    EXPECT_TRUE(s->WaitUntil([&] { return browser() == want; }, 3000))
        << "after " << keys << ": " << browser();
  };
  s->Keys("F8");
  ASSERT_TRUE(s->WaitForText("QSO Nr")) << s->Screen();
  expectBrowser("", "19 OE1A20 OE1A06");      // starts on the last entry
  expectBrowser("Up", "18 OE1A19 OE1A06");
  expectBrowser("Home", "5 OE1A01 OE1A01");
  expectBrowser("Down", "6 OE1A02 OE1A01");
  expectBrowser("PgDn", "16 OE1A17 OE1A06");  // 2 + 15, last page
  expectBrowser("PgUp", "6 OE1A02 OE1A01");   // first page
  expectBrowser("End", "19 OE1A20 OE1A06");
  s->Keys("F10");
  ASSERT_TRUE(s->WaitForCursor(44, 18));
  EXPECT_NE(s->Screen().find("QUARNO CONTEST"), std::string::npos);

  // F1 without an own district shows its message; a key takes it away.
  s->Keys("F1");
  ASSERT_TRUE(s->WaitForText("Eigener Bezirkskenner unbedingt vorher eingeben!")) << s->Screen();
  s->Keys("Space");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Screen().find("Eigener Bezirkskenner") == std::string::npos; }));
  // Ctrl-J (line feed, not Enter) ends the program like Alt-X.
  s->Keys("C-j");
  ExpectEndedWith(*s, 0);
  EXPECT_EQ(s->File(DefaultLogName()), testing_support::EncodeLog(log));
}

// Figures for the report: start-up time and what waiting in the menu costs.
TEST_F(RealTerminalTest, MenuAppearsQuicklyAndWaitsWithoutCpu) {
  auto t0 = std::chrono::steady_clock::now();
  s->Start();
  ASSERT_TRUE(s->WaitUntil([&] { return s->Cursor() == std::make_pair(44, 18); }));
  auto startMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(s->WaitForCursor(44, 18));
  ExpectMenu(*s, "NOCALL", DefaultLogName());
  int pid = s->ProgramPid();
  ASSERT_GT(pid, 0);
  auto sample = [pid](long& ticks, long& wakeups) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    std::stringstream rest(content.substr(content.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    ticks = utime + stime;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) wakeups = std::stol(line.substr(24));
  };
  long ticks0 = 0, wake0 = 0, ticks1 = 0, wake1 = 0;
  sample(ticks0, wake0);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  sample(ticks1, wake1);
  std::cout << "[ figures  ] menu on screen " << startMs << " ms after starting tmux; in 3 s of waiting: "
            << (ticks1 - ticks0) << " CPU ticks, " << (wake1 - wake0) << " wake-ups\n";
  EXPECT_LT(startMs, 3000);
  EXPECT_LE(ticks1 - ticks0, 1);
  EXPECT_LE(wake1 - wake0, 2);  // a polling loop would wake many times a second
}

}  // namespace
