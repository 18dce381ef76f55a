// The disk and printer error dialogs: their texts, what they wait for, and
// what the printer receives.
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "kit/cp437.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/help_windows.h"
#include "kit/printer.h"
#include "kit/screen.h"
#include "kit/shared.h"

using namespace testing_support;
namespace hl = kit::headless;

class ErrorDialogsTest : public ProgramTest {};

// The context the disk error dialog of a case is shown with.
std::string gContext;
void ShowDiskError() { kit::DiskErrorDialog(gContext); }

// A help window of one line, as any screen may have.
void ShowOneLineHelp() {
  static const kit::HelpWindow kHelp{{3, 3, 78, 23}, 3, 21, {{3, 4, "F1: Eins"}}};
  kit::ShowHelpWindow(kHelp);
}

TEST_F(ErrorDialogsTest, DiskErrorAfterSuccessShowsNothingAndDoesNotWait) {
  kit::Ui.ErrorReported = true;
  kit::WriteAt(1, 1, "menu");
  kit::SetIoResult(0);
  gContext = "X.LOG";
  RunResult r = RunScreen(ShowDiskError);
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_FALSE(kit::Ui.ErrorReported);
  EXPECT_EQ(hl::TextAt(1, 1, 4), "menu");
  EXPECT_EQ(hl::WaitCalls(), 0);
}

TEST_F(ErrorDialogsTest, DiskErrorLineByNumberWithAndWithoutContext) {
  struct Case {
    int code;
    const char* context;
    const char* line8;
  };
  const Case cases[] = {
      {2, "BEZIRKE.DAT", "Dos ERROR Nr.: 2  -  BEZIRKE.DAT Datei nicht gefunden!"},
      {3, "X.LOG", "Dos ERROR Nr.: 3  -  X.LOG Pfad nicht gefunden"},
      {5, "QUARNOC.DAT", "Dos ERROR Nr.: 5  -  QUARNOC.DAT Zugriff verweigert"},
      {6, "X", "Dos ERROR Nr.: 6  -  X Ungültige Dateibehandlung"},
      {8, "X", "Dos ERROR Nr.: 8  -  Not enough memory"},
      {10, "X", "Dos ERROR Nr.: 10  -  Ungültige Environment-Variablen"},
      {11, "X", "Dos ERROR Nr.: 11  -  Ungültiges Befehlsformat"},
      {15, "X", "Dos ERROR Nr.: 15  -  Ungültige Laufwerksbezeichnung"},
      {18, "X", "Dos ERROR Nr.: 18  -  Keine weiteren Dateieinträge"},
      {19, "X", "Dos ERROR Nr.: 19  -  Diskette ist schreibgeschützt"},
      {20, "X", "Dos ERROR Nr.: 20  -  Fehlerhafte Platte"},
      {21, "X", "Dos ERROR Nr.: 21  -  Disk not ready"},
      {25, "X", "Dos ERROR Nr.: 25  -  X - Suchoperation erfolglos"},
      {26, "X", "Dos ERROR Nr.: 26  -  Keine DOS Diskette"},
      {29, "X", "Dos ERROR Nr.: 29  -  X - Schreibfehler"},
      {30, "X", "Dos ERROR Nr.: 30  -  X - Lesefehler"},
      {80, "X", "Dos ERROR Nr.: 80  -  X - Datei exestiert bereits"},
      {82, "X", "Dos ERROR Nr.: 82  -  X - Datei kann nicht erstellt werden"},
      {100, "altes Log", "Dos ERROR Nr.: 100  -  altes Log kann nicht geladen/gespeichert werden!"},
      {103, "altes Log", "Dos ERROR Nr.: 103  -  altes Log kann nicht geladen/gespeichert werden!"},
      {4, "X", "Dos ERROR Nr.: 4  -  Unbekannter IO Fehler"},
      {101, "CW-LOG.LOG", "Dos ERROR Nr.: 101  -  CW-LOG.LOG - Datenträger ist voll!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    hl::Install();
    kit::ResetConsole();
    kit::InitScreenKit();
    kit::WriteAt(1, 25, "old screen");
    kit::SetIoResult(c.code);
    std::string row8, row20;
    std::string box[3];
    hl::Then([&] {
      row8 = hl::RowUtf8(8);
      row20 = hl::RowUtf8(20);
      for (int i = 0; i < 3; ++i) box[i] = hl::RowUtf8(2 + i);
    });
    hl::TypeScan(kit::key::kF2);
    gContext = c.context;
    RunScreen(ShowDiskError);
    std::string want8 = " " + std::string(c.line8);
    want8.resize(want8.size() + 80 - kit::Utf8ToCp437(want8).size(), ' ');
    EXPECT_EQ(row8, want8);
    EXPECT_EQ(box[0], std::string(31, ' ') + "┌───────────────────┐" + std::string(28, ' '));
    EXPECT_EQ(box[1], std::string(31, ' ') + "│    DISK  ERROR    │" + std::string(28, ' '));
    EXPECT_EQ(box[2], std::string(31, ' ') + "└───────────────────┘" + std::string(28, ' '));
    EXPECT_EQ(row20, "Eine Taste!" + std::string(69, ' '));
    EXPECT_EQ(hl::RowText(25), std::string(80, ' '));  // the screen was cleared
    EXPECT_EQ(hl::Fg(2, 8), 10);  // in the colours of the caller
    EXPECT_TRUE(kit::Ui.ErrorReported);
    EXPECT_EQ(kit::Ui.LastKey, kit::key::kF2);
    EXPECT_EQ(kit::TakeIoResult(), 0);  // the error was taken
  }
}

TEST_F(ErrorDialogsTest, ReadyPrinterGetsASpaceAndABackspaceAndNothingIsShown) {
  WriteFile("LPT1.PRN", "before");
  kit::WriteAt(1, 1, "menu");
  kit::Ui.ErrorReported = true;
  RunResult r = RunScreen(kit::PrinterErrorDialog);
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_FALSE(kit::Ui.ErrorReported);
  kit::ClosePrinter();
  EXPECT_EQ(ReadFile("LPT1.PRN"), "before \b");
  EXPECT_EQ(hl::TextAt(1, 1, 4), "menu");
  EXPECT_EQ(hl::RowText(18), std::string(80, ' '));
}

TEST_F(ErrorDialogsTest, PrinterNotReadyShowsItsStatusAndRestoresTheScreen) {
  struct Case {
    const char* what;
    std::string path;
    bool scrollLock;
    const char* line;  // window row 1 of the dialog
    const char* printed;  // what reached LPT1.PRN
  };
  std::filesystem::create_directory("adir");
  const Case cases[] = {
      {"Scroll Lock held over a ready printer", "LPT1.PRN", true,
       "Druckerfehler Code Nr.:16 - Drucker ist nicht eingeschaltet!", " "},
      {"a full device", "/dev/full", false, "Druckerfehler Code Nr.:56 - Papier ist aus!", ""},
      {"a missing directory", "nodir/LPT1.PRN", false, "Druckerfehler Code Nr.:48 - Drucker ist nicht eingesteckt!",
       ""},
      {"a directory", "adir", false, "Druckerfehler Code Nr.:72 - Drucker ist nicht bereit!", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hl::Install();
    kit::ResetConsole();
    kit::InitScreenKit();
    std::filesystem::remove("LPT1.PRN");
    kit::SetPrinterPath(c.path);
    hl::SetScrollLock(c.scrollLock);
    for (int r = 1; r <= 25; ++r) kit::WriteAt(1, r, std::string(80, char('a' + r % 26)));
    kit::CellBuffer before = kit::VideoMemory();
    std::string top, row1, row2, row3, bottom;
    int cx = 0, cy = 0, fg = -1, bg = -1;
    hl::Then([&] {
      top = hl::RowUtf8(17);
      row1 = hl::RowUtf8(18);
      row2 = hl::RowUtf8(19);
      row3 = hl::RowUtf8(20);
      bottom = hl::RowUtf8(21);
      cx = kit::WhereX();
      cy = kit::WhereY();
      fg = hl::Fg(6, 18);
      bg = hl::Bg(6, 18);
    });
    hl::TypeKey('-');
    RunResult r = RunScreen(kit::PrinterErrorDialog);
    EXPECT_FALSE(r.scriptEnded);
    std::string bar;
    for (int i = 0; i < 70; ++i) bar += "═";
    auto inside = [](const std::string& text) {
      std::string row = " " + text;
      row.resize(70, ' ');
      return "║" + row + "║";
    };
    // Window (5, 18, 74, 20): the frame in columns 4 and 75, rows 17 and 21.
    auto row = [](int r, const std::string& middle) {
      char pat = char('a' + r % 26);
      return std::string(3, pat) + middle + std::string(5, pat);
    };
    EXPECT_EQ(top, row(17, "╔" + bar + "╗"));
    EXPECT_EQ(row1, row(18, inside(c.line)));
    EXPECT_EQ(row2, row(19, inside("")));
    EXPECT_EQ(row3, row(20, inside("Eine Taste!")));
    EXPECT_EQ(bottom, row(21, "╚" + bar + "╝"));
    EXPECT_EQ(fg, 0);
    EXPECT_EQ(bg, 7);
    EXPECT_EQ(cx, 2);  // the cursor waits on "Eine Taste!"
    EXPECT_EQ(cy, 3);
    // Afterwards: reported, the screen as before, full window, pair 1.
    EXPECT_TRUE(kit::Ui.ErrorReported);
    EXPECT_EQ(kit::Ui.LastKey, '-');
    EXPECT_EQ(kit::VideoMemory(), before);
    EXPECT_EQ(kit::CurrentWindow().left, 1);
    EXPECT_EQ(kit::CurrentWindow().bottom, 25);
    EXPECT_EQ(kit::TextAttr(), 0x1A);
    kit::ClosePrinter();
    EXPECT_EQ(ReadFile("LPT1.PRN"), c.printed);
  }
  hl::SetScrollLock(false);
}

// A pipe takes a short write whole or not at all, where a printer takes
// byte after byte: with room for one byte, the blank goes in and the
// backspace after it waits until the printer's time-out ends the program;
// with none, the blank times out and the dialog shows it; with room for
// both, both go in and nothing is shown.
TEST_F(ErrorDialogsTest, APipeWithLittleRoomIsAskedByteByByte) {
  struct Case {
    size_t room;        // free bytes in the pipe
    int status;         // shown in the dialog; 0: none shown
    int runtimeError;   // the run-time error the program ends with; 0: none
    const char* taken;  // what the pipe got
  };
  const Case cases[] = {{2, 0, 0, " \b"}, {1, 0, 152, " "}, {0, 17, 0, ""}};
  ASSERT_EQ(mkfifo("printer.fifo", 0644), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE("room " + std::to_string(c.room));
    hl::Install();
    kit::ResetConsole();
    kit::InitScreenKit();
    const int reader = ::open("printer.fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int filler = ::open("printer.fifo", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    const int size = ::fcntl(filler, F_SETPIPE_SZ, 4096);
    ASSERT_GT(size, int(c.room));
    const std::string fill(size_t(size) - c.room, 'f');
    ASSERT_EQ(::write(filler, fill.data(), fill.size()), ssize_t(fill.size()));
    kit::SetPrinterPath("printer.fifo");
    std::string shown;
    hl::Then([&] { shown = hl::RowUtf8(18); });
    hl::TypeKey('-');
    RunResult r = RunScreen(kit::PrinterErrorDialog);
    kit::ClosePrinter();
    EXPECT_EQ(r.runtimeError, c.runtimeError != 0);
    if (c.runtimeError) {
      EXPECT_EQ(r.code, c.runtimeError);
      EXPECT_EQ(r.place, "Drucker LPT1");
    } else {
      EXPECT_EQ(kit::Ui.ErrorReported, c.status != 0);
    }
    if (c.status)
      EXPECT_NE(shown.find("Druckerfehler Code Nr.:" + std::to_string(c.status) + " - "), std::string::npos) << shown;
    else
      EXPECT_EQ(shown, "");
    std::string got(size_t(size) + 16, '\0');
    const ssize_t n = ::read(reader, got.data(), got.size());
    ASSERT_GE(n, ssize_t(fill.size()));
    EXPECT_EQ(got.substr(fill.size(), size_t(n) - fill.size()), c.taken);
    ::close(filler);
    ::close(reader);
  }
  kit::SetPrinterPath("LPT1.PRN");
}

TEST_F(ErrorDialogsTest, PrinterStatusTexts) {
  struct Case {
    std::vector<int> statuses;
    const char* text;
  };
  const Case cases[] = {
      {{16, 136, 160, 168, 176, 192, 200}, "Drucker ist nicht eingeschaltet!"},
      {{40, 56, 184}, "Papier ist aus!"},
      {{0, 9, 24}, "Drucker ist nicht ONLINE!"},
      {{1, 48}, "Drucker ist nicht eingesteckt!"},
      {{201}, "COM-Port ist nicht bereit!"},
      {{2, 8, 17, 72, 144, 255}, "Drucker ist nicht bereit!"},
  };
  for (const Case& c : cases)
    for (int s : c.statuses) EXPECT_EQ(kit::PrinterStatusText(s), c.text) << s;
}

TEST_F(ErrorDialogsTest, PrintingToAFailingPrinterEndsWithTheCriticalErrorNumber) {
  kit::SetPrinterPath("/dev/full");
  RunResult r = RunScreen([] { kit::PrinterWriteLine("QSO", "Drucken des Logs"); });
  EXPECT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 159);  // 150 + 9, printer out of paper
  EXPECT_EQ(r.place, "Drucken des Logs");
  kit::SetPrinterPath("nodir/LPT1.PRN");
  r = RunScreen([] { kit::PrinterWrite("\f", "Drucken des Logs"); });
  EXPECT_EQ(r.code, 152);  // 150 + 2, not ready
  kit::SetPrinterPath("LPT1.PRN");
  kit::PrinterWriteLine("Zeile ä"_cp, "x");
  kit::PrinterWrite("\f", "x");
  kit::ClosePrinter();
  EXPECT_EQ(ReadFile("LPT1.PRN"), "Zeile \x84\r\n\f");
}

// A key typed before a dialog or message stood was meant for what came
// before it: only a key typed once it is on the screen answers it.
TEST_F(ErrorDialogsTest, KeysTypedBeforeAWindowDoNotAnswerIt) {
  struct Case {
    const char* what;
    void (*show)();
    const char* shown;  // a text the window shows while it waits
  };
  const Case cases[] = {
      {"disk error", [] {
         kit::SetIoResult(5);
         kit::DiskErrorDialog("X.LOG");
       },
       "Eine Taste!"},
      {"help window", ShowOneLineHelp, "HILFE - Fenster"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hl::Install();
    kit::ResetConsole();
    hl::TypeAhead('x');
    std::string screen;
    hl::Then([&] { screen = hl::ScreenUtf8(); });
    hl::TypeKey('y');
    RunResult r = RunScreen(c.show);
    EXPECT_FALSE(r.scriptEnded);
    EXPECT_NE(screen.find(c.shown), std::string::npos);
    EXPECT_EQ(hl::KeysLeft(), 0);  // 'y' closed it, 'x' was dropped
  }
}
