// The full-screen edit, the quick edit of the contest screen and the
// duplicate mark they decide anew, checked on the screen and in the file.
#include <gtest/gtest.h>

#include <cerrno>

#include "data/settings.h"
#include "kit/cp437.h"
#include "kit/printer.h"
#include "kit/shared.h"
#include "logedit/entry_edit.h"
#include "logedit_fixture.h"

using namespace logedit_test;
using namespace testing_support;
namespace hl = kit::headless;

namespace {

// Drives the full-screen edit and the quick edit by scripted keys and compares the screen with the
// log file. A test opens a log, queues keys with hl::Then callbacks between them, and only then
// starts the screen through Edit() or Quick(); the callbacks look at screen and file at their
// place in the script. Most scripts must leave the screen themselves, by F10, Esc or Up, which
// scriptEnded == false confirms. The duplicate mark is read back from the file after each change,
// because every change is stored at once and not on leaving.
class EntryEditTest : public LogEditTest {
 protected:
  void SetUp() override {
    LogEditTest::SetUp();
    // Differs from the "AA" in the sent reports of the sample entries, so a report that was built
    // anew can be told from the stored one.
    data::Settings.OwnDistrict = "WI";
  }
  // EditOne takes no argument, so the entry number reaches it through this static member.
  static int edited_;
  static void EditOne() { logedit::EditEntry(edited_); }
  RunResult Edit(int n) {
    edited_ = n;
    return RunScreen(EditOne);
  }
  RunResult Quick() { return RunScreen(logedit::QuickEdit); }
};
int EntryEditTest::edited_ = 1;

// Clears an edit field and types text into it, ended by `end`.
void TypeField(const std::string& text, int end = 13) {
  hl::TypeScan(kit::key::kHome);
  // 13 is the width of the call, the widest field; in a shorter field the surplus Del keys find
  // nothing to delete.
  for (int i = 0; i < 13; ++i) hl::TypeScan(kit::key::kDel);
  hl::TypeText(text);
  hl::TypeKey(end);
}

TEST(EditRulesTest, BandCyclesAndModeToggles) {
  // The bands run 80m, 40m, 30m and back to 80m; a band outside this ring, or an empty one, enters
  // it at 80m.
  const std::pair<const char*, const char*> bands[] = {
      {"80m", "40m"}, {"40m", "30m"}, {"30m", "80m"}, {"20m", "80m"}, {"", "80m"}};
  for (auto [from, to] : bands) EXPECT_EQ(logedit::NextBand(from), to) << from;
  // The stored CW has a trailing blank. Only "SSB" leads to it; the unpadded "CW" and the unknown
  // "FM" both fall back to SSB.
  const std::pair<const char*, const char*> modes[] = {{"SSB", "CW "}, {"CW ", "SSB"}, {"CW", "SSB"}, {"FM", "SSB"}};
  for (auto [from, to] : modes) EXPECT_EQ(logedit::NextMode(from), to) << from;
}

TEST_F(EntryEditTest, DrawsTheEntryAndWritesEveryBandStepToTheFile) {
  OpenLog({MakeQso("OE1ABC", "NO"), MakeQso("OE3XYZ", "WI", "80m", "CW ", "07:15", 3, true)});
  std::vector<std::string> screenBands, fileBands;
  std::string row9, row6;
  // Taken before the first F2. The "D" in row 9 comes from the stored flag, as entry 1 has another
  // call and a fresh test would find no duplicate.
  hl::Then([&] {
    row6 = hl::Utf8At(7, 6, 65);
    row9 = hl::Utf8At(7, 9, 65);
  });
  for (int i = 0; i < 3; ++i) {
    hl::TypeScan(kit::key::kF2);
    hl::Then([&] {
      screenBands.push_back(hl::TextAt(24, 9, 3));
      // Reads the file while the edit is still open: each F2 must have written its band before F10
      // is typed.
      fileBands.push_back(Log()[1].Band.Str());
    });
  }
  hl::TypeScan(kit::key::kF10);
  RunResult r = Edit(2);
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(row6, "╔═════════F1══════F2══════F3════════F4═════════F5════F6═════F7══╗");
  EXPECT_EQ(row9, "║ 2    │ 07:15 │ 80m   │ CW   │DOE3XYZ       │ 599 │ 599 │  WI  ║");
  EXPECT_EQ(screenBands, (std::vector<std::string>{"40m", "30m", "80m"}));
  EXPECT_EQ(fileBands, screenBands);
  // Back at the browser's empty table.
  EXPECT_EQ(hl::Utf8At(2, 3, 8), "║QSO Nr│");
  // The edit frame spans columns 7 to 71, the browser's table ends at column 60. Columns 61 to 71
  // are therefore the part that drawing the table would not cover.
  EXPECT_EQ(hl::TextAt(61, 9, 11), std::string(11, ' '));  // the edit screen is gone
}

TEST_F(EntryEditTest, FieldKeysStoreTheirFields) {
  struct Case {
    const char* what;
    int key;
    std::string typed;
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing.
    std::string (*field)(const QsoRecord&);
    std::string expected;
  };
  // Reports of two digits are filled to three before the dash, so "59" becomes "59 -WI", while "5"
  // stays "5-WI" and "5999" keeps all its digits. The sent report gets the own district after the
  // dash, the received one ends with the dash. Calls and districts are stored in capitals, and a
  // time is cut to five characters but not checked for a colon.
  const Case cases[] = {
      {"time", kit::key::kF1, "0815", [](const QsoRecord& r) { return r.Time.Str(); }, "0815"},
      {"time cut to 5", kit::key::kF1, "123456", [](const QsoRecord& r) { return r.Time.Str(); }, "12345"},
      {"call padded to 13", kit::key::kF4, "oe3abc", [](const QsoRecord& r) { return r.Call.Str(); }, "OE3ABC       "},
      {"sent 59", kit::key::kF5, "59", [](const QsoRecord& r) { return r.RstSent.Str(); }, "59 -WI"},
      {"sent 599", kit::key::kF5, "599", [](const QsoRecord& r) { return r.RstSent.Str(); }, "599-WI"},
      {"sent one digit", kit::key::kF5, "5", [](const QsoRecord& r) { return r.RstSent.Str(); }, "5-WI"},
      {"received 59", kit::key::kF6, "59", [](const QsoRecord& r) { return r.RstRcvd.Str(); }, "59 -"},
      {"received 5999", kit::key::kF6, "5999", [](const QsoRecord& r) { return r.RstRcvd.Str(); }, "5999-"},
      {"district", kit::key::kF7, "st", [](const QsoRecord& r) { return r.District.Str(); }, "ST"},
      {"mode", kit::key::kF3, "", [](const QsoRecord& r) { return r.Mode.Str(); }, "CW "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenLog({MakeQso("OE1ABC", "NO"), MakeQso("OE1DEF", "NO")});
    hl::TypeScan(c.key);
    // F3 toggles the mode at once and opens no field, so the keys of TypeField would go to the
    // edit screen itself.
    if (c.key != kit::key::kF3) TypeField(c.typed);
    hl::TypeScan(kit::key::kF10);
    Edit(1);
    auto log = Log();
    EXPECT_EQ(c.field(log[0]), c.expected);
    // The neighbour must be untouched, which shows that the record was written back at its own
    // position.
    EXPECT_EQ(CallOf(log[1]), "OE1DEF");
  }
}

TEST_F(EntryEditTest, EscInTheCallFieldOnlyCancelsTheField) {
  OpenLog({MakeQso("OE1ABC", "NO")});
  hl::TypeScan(kit::key::kF4);
  hl::TypeText("XX");
  hl::TypeKey(kit::key::kEsc);
  std::string title;
  hl::Then([&] { title = hl::Utf8At(25, 3, 26); });
  // F7 can only store the district if the edit screen outlived the Esc; this is the proof that the
  // Esc ended no more than the field.
  hl::TypeScan(kit::key::kF7);
  TypeField("ST");
  hl::TypeScan(kit::key::kF10);
  RunResult r = Edit(1);
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(title, "Editieren von Logeinträgen");
  EXPECT_EQ(Log()[0].Call.Str(), "OE1ABC       ");
  EXPECT_EQ(Log()[0].District.Str(), "ST");
}

TEST_F(EntryEditTest, EscInTheTimeFieldEndsTheEdit) {
  OpenLog({MakeQso("OE1ABC", "NO", "80m", "SSB", "10:00")});
  hl::TypeScan(kit::key::kF1);
  hl::TypeText("11");
  hl::TypeKey(kit::key::kEsc);  // the field keeps 10:00 and the edit screen closes
  // No F10 was typed, so the run can end within its script only if Esc in the time field closes
  // the screen.
  RunResult r = Edit(1);
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(Log()[0].Time.Str(), "10:00");
  EXPECT_EQ(hl::Utf8At(2, 3, 8), "║QSO Nr│");
}

TEST_F(EntryEditTest, EscInTheReportFieldStoresAndEnds) {
  OpenLog({MakeQso("OE1ABC", "NO", "80m", "CW ")});
  data::Settings.OwnDistrict = "KS";  // the sent report takes the own district of now
  hl::TypeScan(kit::key::kF5);
  hl::TypeKey(kit::key::kEsc);
  RunResult r = Edit(1);
  EXPECT_FALSE(r.scriptEnded);
  // The preset keeps the old digits 599 and puts the present own district behind them. Esc drops
  // typed text but still stores this preset, so "KS" gets into the record without any typing.
  EXPECT_EQ(Log()[0].RstSent.Str(), "599-KS");
}

TEST_F(EntryEditTest, BandChangesSetAndClearTheDuplicateMark) {
  // One station on 80 m SSB and on 40 m SSB; the second entry's band steps.
  OpenLog({MakeQso("OE1ABC", "NO", "80m"), MakeQso("OE1ABC", "NO", "40m")});
  std::vector<bool> marks, screenD;
  // The steps start from 40m: 30m is free, 80m meets entry 1, and 40m is free again.
  for (int i = 0; i < 3; ++i) {
    hl::TypeScan(kit::key::kF2);
    hl::Then([&] {
      marks.push_back(Log()[1].Dupe);
      screenD.push_back(hl::TextAt(38, 9, 1) == "D");
    });
  }
  hl::TypeScan(kit::key::kF10);
  Edit(2);
  EXPECT_EQ(marks, (std::vector<bool>{false, true, false}));  // 30m, 80m, 40m
  EXPECT_EQ(screenD, marks);
  // Only the edited entry is marked; the earlier one it repeats keeps its flag.
  EXPECT_FALSE(Log()[0].Dupe);
}

TEST_F(EntryEditTest, CallChangeMarksOnlySameCallBandAndMode) {
  OpenLog({MakeQso("OE1ABC", "NO", "80m", "CW "), MakeQso("OE1ABC/P", "NO"), MakeQso("OE1XYZ", "NO")});
  std::vector<bool> marks;
  for (const char* call : {"OE1ABC", "OE1XYZ", "OE1ABC/P"}) {
    hl::TypeScan(kit::key::kF4);
    TypeField(call);
    // The mark is decided anew after each call, so it has to be collected between the fields and
    // not once at the end.
    hl::Then([&] { marks.push_back(Log()[2].Dupe); });
  }
  hl::TypeScan(kit::key::kF3);  // to CW
  hl::Then([&] { marks.push_back(Log()[2].Dupe); });
  hl::TypeScan(kit::key::kF4);
  TypeField("OE1ABC");
  hl::Then([&] { marks.push_back(Log()[2].Dupe); });
  hl::TypeScan(kit::key::kF10);
  Edit(3);
  // Same call in another mode; its own call only; same as entry 2;
  // CW and a call nobody else has on CW; finally entry 1 exactly.
  EXPECT_EQ(marks, (std::vector<bool>{false, false, true, false, true}));
}

TEST_F(EntryEditTest, IsEditDupeSkipsItsOwnPositionAndComparesStoredTexts) {
  auto a = MakeQso("OE1ABC", "NO");
  auto b = MakeQso("OE1ABC", "NO");
  b.Call.Set("OE1ABC");  // unpadded: not the same stored text
  OpenLog({a, b, MakeQso("OE2B", "SA")});
  // The second argument is the zero-based position to skip. Record a is found only at 0, so
  // skipping 0 finds nothing and skipping 2 finds it. Record b, stored without padding, matches
  // only position 1.
  EXPECT_FALSE(logedit::IsEditDupe(a, 0));
  EXPECT_TRUE(logedit::IsEditDupe(a, 2));
  EXPECT_TRUE(logedit::IsEditDupe(b, 0));
  EXPECT_FALSE(logedit::IsEditDupe(b, 1));
}

TEST_F(EntryEditTest, IsEditDupeReportsAFailingOpenAndFindsNothing) {
  OpenLog({MakeQso("OE1ABC", "NO"), MakeQso("OE1ABC", "NO")});
  // Set after OpenLog, so it hits the open that IsEditDupe does for itself.
  kit::SetFaultHook([](std::string_view op, const std::string&) { return op == "open" ? EACCES : 0; });
  std::string shown;
  hl::Then([&] { shown = hl::RowText(8); });
  hl::TypeKey(' ');
  // Starts as true, so that a false afterwards must have come from the call.
  bool found = true;
  static bool* out;
  // Assigned apart from the declaration, since a static initializer would run only once and keep
  // the address of an earlier run's local variable.
  out = &found;
  RunResult r = RunScreen([] { *out = logedit::IsEditDupe(data::Log.CurrentRecord, 5); });
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_FALSE(found);
  EXPECT_NE(shown.find("OE1XYZ26.LOG"), std::string::npos) << shown;
}

TEST_F(EntryEditTest, LeavingPrintsTheChangeNoticeEvenWithoutChange) {
  data::Options.OnlinePrint = true;
  OpenLog(NumberedLog(3));
  hl::TypeScan(kit::key::kF10);
  Edit(3);
  EXPECT_EQ(ReadFile("LPT1.PRN"),
            " \b QSO Nr. 3 wurde geändert! \r\n"_cp
            "│   3 │ 14.03.26 │ 12:00 │ 80m │ SSB │ OE1X003      │ 59 -AB │ 59 -AA │ \r\n"_cp);
}

TEST_F(EntryEditTest, PrinterNotReadySkipsTheNoticeButKeepsTheEdit) {
  data::Options.OnlinePrint = true;
  // The directory does not exist, so the printer file cannot be opened and the notice ends in the
  // dialog.
  kit::SetPrinterPath("no-such-dir/LPT1.PRN");
  OpenLog(NumberedLog(1));
  hl::TypeScan(kit::key::kF3);
  hl::TypeScan(kit::key::kF10);
  std::string dialog;
  hl::Then([&] { dialog = hl::ScreenUtf8(); });
  hl::TypeKey(' ');  // closes the printer dialog
  RunResult r = Edit(1);
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_NE(dialog.find("Druckerfehler"), std::string::npos);
  // The mode was written when F3 was typed, before the notice was tried on leaving, so the printer
  // failure cannot undo it.
  EXPECT_EQ(Log()[0].Mode.Str(), "CW ");
}

// QuickEdit: the rows of the newest entries and its keys.

std::vector<std::string> QuickRowCalls() {
  std::vector<std::string> out;
  // Seven rows, the newest entry on top. The call is cut at its first blank, so an unused row
  // gives an empty string.
  for (int row = 18; row <= 24; ++row) {
    std::string t = hl::TextAt(26, row, 13);
    out.push_back(t.substr(0, t.find(' ')));
  }
  return out;
}

int SelectedQuickRow() {
  // The selected row is known by colour 14 at the first character of its call; 0 means that no row
  // is selected.
  for (int row = 18; row <= 24; ++row)
    if (hl::Fg(26, row) == 14) return row;
  return 0;
}

TEST_F(EntryEditTest, QuickEditShowsTheNewestSevenAndMovesTheSelection) {
  OpenLog(NumberedLog(10));
  std::vector<int> selected;
  std::vector<std::string> calls;
  std::string f6;
  hl::Then([&] {
    calls = QuickRowCalls();
    f6 = hl::TextAt(52, 16, 2);
    selected.push_back(SelectedQuickRow());
  });
  // Six steps lead from row 18 to row 24; the seventh must stay there, although the log has three
  // older entries.
  for (int i = 0; i < 7; ++i) {
    hl::TypeScan(kit::key::kDown);
    hl::Then([&] { selected.push_back(SelectedQuickRow()); });
  }
  // Six steps return to row 18, and one more on the top row ends the mode, so no F10 is needed.
  for (int i = 0; i < 7; ++i) hl::TypeScan(kit::key::kUp);  // the seventh leaves
  RunResult r = Quick();
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(calls, (std::vector<std::string>{"OE1X010", "OE1X009", "OE1X008", "OE1X007", "OE1X006", "OE1X005",
                                             "OE1X004"}));
  EXPECT_EQ(f6, "F6");
  EXPECT_EQ(selected, (std::vector<int>{18, 19, 20, 21, 22, 23, 24, 24}));  // Down stops at entry 4
}

TEST_F(EntryEditTest, QuickEditWithTwoEntriesAndWithOne) {
  OpenLog(NumberedLog(2));
  std::vector<std::string> calls;
  hl::Then([&] { calls = QuickRowCalls(); });
  hl::TypeScan(kit::key::kF10);
  Quick();
  EXPECT_EQ(calls, (std::vector<std::string>{"OE1X002", "OE1X001", "", "", "", "", ""}));

  OpenLog(NumberedLog(1));
  // The run before left OE1X001 in row 19; cleared here so that it cannot pass for a row of this
  // log.
  kit::ClearWindow();
  hl::TypeScan(kit::key::kF1);  // a single entry can be edited too
  hl::Then([&] { calls = QuickRowCalls(); });
  hl::TypeScan(kit::key::kUp);
  RunResult r = Quick();
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(calls, (std::vector<std::string>{"OE1X001", "", "", "", "", "", ""}));
  EXPECT_EQ(Log()[0].Band.Str(), "40m");
}

TEST_F(EntryEditTest, QuickEditKeysChangeTheSelectedEntry) {
  OpenLog({MakeQso("OE1ABC", "NO"), MakeQso("OE2DEF", "SA", "40m"), MakeQso("OE3GHI", "WI")});
  // The newest entry, 3, is on top, so one step down selects entry 2. The keys differ from the
  // full-screen edit: here F1 is the band, F2 the mode, F3 the call, F4 and F5 the reports, F6 the
  // district and F7 the time.
  hl::TypeScan(kit::key::kDown);  // entry 2
  hl::TypeScan(kit::key::kF7);
  TypeField("0930");
  hl::TypeScan(kit::key::kF1);  // 40m -> 30m
  hl::TypeScan(kit::key::kF2);  // SSB -> CW
  hl::TypeScan(kit::key::kF3);
  TypeField("OE5JKL");
  hl::TypeScan(kit::key::kF5);
  TypeField("57");
  hl::TypeScan(kit::key::kF6);
  TypeField("LI");
  hl::TypeScan(kit::key::kF4);
  // Has to come last, because its Esc ends the mode and later keys would find no screen.
  TypeField("58", 27);  // Esc in a report field writes and ends the mode
  RunResult r = Quick();
  EXPECT_FALSE(r.scriptEnded);
  auto log = Log();
  EXPECT_EQ(log[1].Time.Str(), "0930");
  EXPECT_EQ(log[1].Band.Str(), "30m");
  EXPECT_EQ(log[1].Mode.Str(), "CW ");
  EXPECT_EQ(log[1].Call.Str(), "OE5JKL       ");
  EXPECT_EQ(log[1].RstRcvd.Str(), "57 -");
  EXPECT_EQ(log[1].District.Str(), "LI");
  // Esc gives the field's preset back: the old report with the own district.
  EXPECT_EQ(log[1].RstSent.Str(), "59 -WI");
  EXPECT_EQ(CallOf(log[0]), "OE1ABC");
  EXPECT_EQ(CallOf(log[2]), "OE3GHI");
}

TEST_F(EntryEditTest, QuickEditDuplicateTestAndCancelledCall) {
  OpenLog({MakeQso("OE1ABC", "NO", "40m"), MakeQso("OE1ABC", "NO")});
  std::vector<bool> marks;
  std::string shownMark;
  hl::TypeScan(kit::key::kF1);  // 80m -> 40m: the same as entry 1
  hl::Then([&] {
    marks.push_back(Log()[1].Dupe);
    // The mark stands in column 25, right before the call; entry 2 is the newest and so in row 18.
    shownMark = hl::TextAt(25, 18, 1);
  });
  hl::TypeScan(kit::key::kF3);
  hl::TypeText("X");
  hl::TypeKey(kit::key::kEsc);  // cancels only the call field
  // A cancelled call leaves the record as it was, so the mark from the band change must still be
  // set.
  hl::Then([&] { marks.push_back(Log()[1].Dupe); });
  hl::TypeScan(kit::key::kF2);  // SSB -> CW: no longer
  hl::Then([&] { marks.push_back(Log()[1].Dupe); });
  hl::TypeScan(kit::key::kF10);
  RunResult r = Quick();
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(marks, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(shownMark, "D");
  EXPECT_EQ(CallOf(Log()[1]), "OE1ABC");
  EXPECT_FALSE(Log()[0].Dupe);
}

TEST_F(EntryEditTest, QuickEditOnAnEmptyLogReturnsAtOnce) {
  OpenLog({});
  // No key is typed, so the call must return without waiting for one.
  RunResult r = Quick();
  EXPECT_FALSE(r.scriptEnded);
}

}  // namespace

// A report made shorter in QuickEdit shows as it is stored: nothing of the
// longer one it replaced stays on the row.
TEST_F(EntryEditTest, QuickEditRowsShowOnlyWhatTheEntryHolds) {
  struct Case {
    int scan;
    int col, len;  // the field on the row
    const char* shown;
  };
  // The new text has to be filled with blanks to the old width. Otherwise "5-WI" over "59 -AA"
  // would read "5-WIAA", and "5-" over "59 -" would read "5- -".
  const Case cases[] = {
      {kit::key::kF4, 40, 6, "5-WI  "},
      {kit::key::kF5, 48, 4, "5-  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    // Each case starts on a fresh console, so nothing drawn by the case before can be mistaken for
    // its row.
    hl::Install();
    kit::ResetConsole();
    OpenLog({MakeQso("OE1ABC", "NO")});  // reports "59 -AA" and "59 -"
    hl::TypeScan(c.scan);
    TypeField("5");
    std::string shown;
    hl::Then([&] { shown = hl::TextAt(c.col, 18, c.len); });
    hl::TypeScan(kit::key::kF10);
    RunResult r = Quick();
    EXPECT_FALSE(r.scriptEnded);
    EXPECT_EQ(shown, c.shown);
  }
}
