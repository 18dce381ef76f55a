// The log browser driven headless: window rules, search, delete and the
// sort menu as the operator sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

#include "data/settings.h"
#include "kit/cp437.h"
#include "kit/shared.h"
#include "logedit/browse_log.h"
#include "logedit_fixture.h"

using namespace logedit_test;
using namespace testing_support;
namespace hl = kit::headless;

namespace {

class BrowseLogTest : public LogEditTest {
 protected:
  // Runs the browser over the script typed so far, then F10.
  RunResult Browse() {
    hl::TypeScan(kit::key::kF10);
    return RunScreen(logedit::BrowseLog);
  }
  // Types a search: F1, then the call after the "OE" the field opens with.
  void Search(const std::string& rest) {
    hl::TypeScan(kit::key::kF1);
    hl::TypeText(rest);
    hl::TypeKey(kit::key::kEnter);
  }
};

struct WindowCase {
  const char* what;
  int count;
  std::vector<int> keys;
  int first, last;  // QSO numbers shown in the table
  int cursor;
};

TEST_F(BrowseLogTest, WindowRulesOfTheCursorAndPageKeys) {
  const WindowCase cases[] = {
      {"14 entries at start", 14, {}, 1, 14, 14},
      {"14 entries, Home", 14, {kit::key::kHome}, 1, 14, 1},
      {"14 entries, PgUp", 14, {kit::key::kPgUp}, 1, 14, 1},
      {"15 entries at start", 15, {}, 1, 15, 15},
      {"15 entries, Home", 15, {kit::key::kHome}, 1, 15, 1},
      {"20 entries at start: last page", 20, {}, 6, 20, 20},
      {"Down on the last entry", 20, {kit::key::kDown}, 6, 20, 20},
      {"Up on the first entry", 20, {kit::key::kHome, kit::key::kUp}, 1, 15, 1},
      {"PgDn from the first page", 20, {kit::key::kHome, kit::key::kPgDn}, 6, 20, 16},
      {"PgUp from the last entry", 20, {kit::key::kPgUp}, 1, 15, 5},
      {"Down out of the window", 20, std::vector<int>{kit::key::kHome, kit::key::kDown, kit::key::kDown, kit::key::kDown, kit::key::kDown,
                                                      kit::key::kDown, kit::key::kDown, kit::key::kDown, kit::key::kDown, kit::key::kDown,
                                                      kit::key::kDown, kit::key::kDown, kit::key::kDown, kit::key::kDown, kit::key::kDown,
                                                      kit::key::kDown},
       2, 16, 16},
      {"Up out of the window", 20, std::vector<int>(15, kit::key::kUp), 5, 19, 5},
      {"PgDn in the middle", 40, {kit::key::kHome, kit::key::kPgDn}, 16, 30, 16},
      {"End after Home", 40, {kit::key::kHome, kit::key::kEnd}, 26, 40, 40},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.what);
    OpenLog(NumberedLog(c.count));
    for (int k : c.keys) hl::TypeScan(k);
    std::vector<int> shown;
    int cursor = -1;
    hl::Then([&] {
      shown = ShownNumbers();
      cursor = CursorNumber();
    });
    Browse();
    EXPECT_EQ(shown, Rows(c.first, c.last));
    EXPECT_EQ(cursor, c.cursor);
  }
}

TEST_F(BrowseLogTest, DrawsFramePanelAndEntryColumns) {
  auto log = NumberedLog(3);
  log[1] = MakeQso("OE3ABC", "WI", "40m", "CW ", "23:59", 9, true);
  OpenLog(log);
  hl::TypeScan(kit::key::kUp);  // cursor on entry 2, the duplicate
  std::string screen;
  hl::Then([&] { screen = hl::ScreenUtf8(); });
  Browse();
  EXPECT_NE(screen.find(" ║QSO Nr│ Zeit │ Band │Mode │ Rufzeichen   │ S-Rep │ R-Rep ║  │F1 :           │"),
            std::string::npos);
  EXPECT_NE(screen.find("│Eintrag löschen│"), std::string::npos);
  EXPECT_NE(screen.find(" ║   2  │23:59 │ 40m  │ CW  │DOE3ABC       │599-AA │599-WI ║  │F2 :"), std::string::npos)
      << screen;
  EXPECT_EQ(hl::Fg(30, 6), 15);  // "D" in pair 4
  EXPECT_EQ(hl::Bg(30, 6), 4);
  EXPECT_EQ(hl::Fg(31, 6), 15);  // the cursor row in white
  EXPECT_EQ(hl::Fg(31, 5), 7);   // the others in pair 0
  EXPECT_EQ(hl::Bg(31, 5), 1);
  EXPECT_EQ(hl::Fg(64, 6), 7);   // no search yet: F2 dimmed
}

// A row shows only what its entry holds: after paging, shorter texts (an
// edited time, report or district) leave nothing of the entry shown there
// before.
TEST_F(BrowseLogTest, RowsShowOnlyWhatTheEntryHoldsAfterPaging) {
  auto log = NumberedLog(30);
  QsoRecord& edited = log[0];
  edited.Time.Set("9:3");
  edited.RstSent.Set("5-WI");
  edited.RstRcvd.Set("5-");
  edited.District.Set("W");
  OpenLog(log);
  std::string before, after;
  hl::Then([&] { before = hl::Utf8At(2, 5, 59); });  // the last page: entry 16 in row 5
  hl::TypeScan(kit::key::kHome);
  hl::Then([&] { after = hl::Utf8At(2, 5, 59); });
  Browse();
  EXPECT_NE(before.find(" OE1X016 "), std::string::npos) << before;
  EXPECT_EQ(after, "║   1  │9:3   │ 80m  │ SSB │ OE1X001      │5-WI   │5-  W  ║") << after;
}

// A row whose number gets a digit shorter as the window moves up (1000
// to 999, 10000 to 9999) keeps no digit of the longer one.
TEST_F(BrowseLogTest, ShorterNumbersLeaveNoDigitOfTheLongerOnes) {
  for (const int count : {1010, 10010}) {
    SCOPED_TRACE(count);
    OpenLog(NumberedLog(count));
    for (int i = 0; i < 25; ++i) hl::TypeScan(kit::key::kUp);  // the window moves up by eleven
    std::vector<std::string> cells;
    hl::Then([&] {
      for (int row = 5; row <= 19; ++row) cells.push_back(hl::TextAt(3, row, 6));
    });
    Browse();
    ASSERT_EQ(cells.size(), 15u);
    for (size_t k = 0; k < 15; ++k) {
      std::string shown = std::to_string(count - 25 + int(k));
      if (shown.size() < 3) shown.insert(0, 3 - shown.size(), ' ');
      EXPECT_EQ(cells[k], " " + shown + std::string(5 - shown.size(), ' ')) << k;
    }
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

// The search against the plain rule on decoded records (the stored call
// up to its first blank, nothing when it holds none), over logs that span
// several read blocks, with call fields as a damaged log holds them:
// length bytes past the capacity, no blank at all, a blank first, bytes
// past the length that look like the searched call.
TEST_F(BrowseLogTest, SearchAgreesWithThePlainRuleOnRandomLogs) {
  data::Options.AutoPrefixOE = false;
  std::mt19937 rng(4101);
  const std::string alphabet = "OE1AB ";
  for (const int count : {1, 300, 4096, 9000}) {
    std::vector<QsoRecord> log;
    for (int i = 0; i < count; ++i) {
      QsoRecord r = MakeQso("OE1A", "AB");
      for (auto& c : r.Call.Chars) c = uint8_t(alphabet[rng() % alphabet.size()]);
      // Often a searched call and a blank in front of the random rest.
      const std::string starts[] = {"OE1A ", "O ", "OE1AB1AB1AB1 ", "OE1A"};
      if (rng() % 2) {
        const std::string& start = starts[rng() % 4];
        std::copy(start.begin(), start.end(), r.Call.Chars.begin());
      }
      const int pick = int(rng() % 5);
      r.Call.Length = uint8_t(pick == 0 ? 14 + rng() % 200 : rng() % 14);
      log.push_back(r);
    }
    for (const std::string& text :
         {std::string("OE1A"), std::string("O"), std::string("OE1AB1AB1AB1"), std::string(), std::string("O A")}) {
      SCOPED_TRACE(std::to_string(count) + " records, " + text);
      std::vector<int32_t> expected;
      for (int i = 0; i < count; ++i) {
        const std::string call = log[size_t(i)].Call.Str();
        const size_t blank = call.find(' ');
        if ((blank == std::string::npos ? std::string() : call.substr(0, blank)) == text) expected.push_back(i + 1);
      }
      if (count >= 300 && !text.empty() && text.find(' ') == std::string::npos) {
        EXPECT_GT(expected.size(), size_t(count / 100));
      }
      OpenLog(log);
      Search(text);
      Browse();
      EXPECT_EQ(logedit::Browser.MatchList, expected);
      kit::CloseRecordFile(data::Log.LogFile);
    }
  }
}

// Texts of every length the field takes, on a log whose call fields hold
// any bytes (zero, past 0x7F, blanks), every length byte from 0 to 255 and
// often a searched text with or without a blank after it, over several
// read blocks: the hits are those of the plain rule on the stored call.
TEST_F(BrowseLogTest, SearchOfEveryTextLengthAgreesWithThePlainRuleOnDamagedCalls) {
  data::Options.AutoPrefixOE = false;
  std::mt19937 rng(7717);
  const std::string longest = "OE1ABCDEFGHIJ";  // 13 characters, the field's width
  std::vector<std::string> texts;
  for (size_t n = 1; n <= longest.size(); ++n) texts.push_back(longest.substr(0, n));
  texts.push_back("OE9Z");
  const uint8_t alphabet[] = {0x00, 0x80, 0xFF, 0x8E, ' ', 'O', 'E', '1', 'A', 'Z'};
  std::vector<QsoRecord> log;
  for (int i = 0; i < 9000; ++i) {
    QsoRecord r = MakeQso("OE1A", "AB");
    for (auto& c : r.Call.Chars) c = alphabet[rng() % sizeof alphabet];
    if (rng() % 3 != 0) {
      const std::string& text = texts[rng() % texts.size()];
      std::copy(text.begin(), text.end(), r.Call.Chars.begin());
      if (text.size() < r.Call.Chars.size() && rng() % 4 != 0) r.Call.Chars[text.size()] = ' ';
    }
    r.Call.Length = uint8_t(i % 256);
    // The byte after the call field is the next field's length byte; a
    // damaged one may be a blank, which never ends a call of 13 characters.
    if (rng() % 2) r.Day.Length = ' ';
    log.push_back(r);
  }
  OpenLog(log);
  std::vector<std::vector<int32_t>> found;
  for (const std::string& text : texts) {
    Search(text);
    hl::Then([&] { found.push_back(logedit::Browser.MatchList); });
  }
  Browse();
  ASSERT_EQ(found.size(), texts.size());
  for (size_t t = 0; t < texts.size(); ++t) {
    SCOPED_TRACE(texts[t]);
    std::vector<int32_t> expected;
    for (int i = 0; i < int(log.size()); ++i) {
      const std::string call = log[size_t(i)].Call.Str();
      const size_t blank = call.find(' ');
      if (blank != std::string::npos && call.substr(0, blank) == texts[t]) expected.push_back(i + 1);
    }
    if (texts[t].size() < longest.size()) {
      EXPECT_GT(expected.size(), 20u);
    }
    EXPECT_EQ(found[t], expected);
  }
}

TEST_F(BrowseLogTest, SearchFindsThreeHitsAndF2StepsThroughThem) {
  auto log = NumberedLog(20);
  for (int n : {3, 10, 17}) log[size_t(n - 1)] = MakeQso("OE1ABC", "WI");
  log[4] = MakeQso("OE1ABC/P", "WI");  // a different key
  OpenLog(log);
  struct Seen {
    std::vector<int> shown;
    int cursor;
    int f2Colour;
    std::string f2Text;
  };
  std::vector<Seen> seen;
  auto look = [&] {
    seen.push_back({ShownNumbers(), CursorNumber(), hl::Fg(64, 7), hl::TextAt(69, 6, 10)});
  };
  Search("1ABC");
  hl::Then(look);
  for (int i = 0; i < 3; ++i) {
    hl::TypeScan(kit::key::kF2);
    hl::Then(look);
  }
  Browse();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].shown, Rows(3, 17));  // the hit in the top row
  EXPECT_EQ(seen[0].cursor, 3);
  EXPECT_EQ(seen[0].f2Colour, 10);
  EXPECT_EQ(seen[0].f2Text, "OE1ABC    ");
  EXPECT_EQ(seen[1].shown, Rows(6, 20));  // anchoring would run past the end
  EXPECT_EQ(seen[1].cursor, 10);
  EXPECT_EQ(seen[2].cursor, 17);
  EXPECT_EQ(seen[2].f2Colour, 7);  // after the last hit: dimmed
  EXPECT_EQ(seen[2].f2Text, std::string(10, ' '));
  EXPECT_EQ(seen[3].cursor, 17);  // and does nothing
  EXPECT_EQ(seen[3].shown, Rows(6, 20));
  EXPECT_EQ(logedit::Browser.MatchList, (std::vector<int32_t>{3, 10, 17}));
}

TEST_F(BrowseLogTest, F2ReachesEveryHitBeyondTheFifth) {
  auto log = NumberedLog(40);
  std::vector<int> hits = {2, 5, 9, 14, 20, 27, 33, 39};
  for (int n : hits) log[size_t(n - 1)] = MakeQso("OE5ZZ", "LI");
  OpenLog(log);
  std::vector<int> cursors;
  Search("5ZZ");
  hl::Then([&] { cursors.push_back(CursorNumber()); });
  for (size_t i = 0; i < hits.size(); ++i) {
    hl::TypeScan(kit::key::kF2);
    hl::Then([&] { cursors.push_back(CursorNumber()); });
  }
  Browse();
  std::vector<int> expected = hits;
  expected.push_back(39);  // F2 after the last hit moves nothing
  EXPECT_EQ(cursors, expected);
}

TEST_F(BrowseLogTest, MissReportsKeinenEintragAndAnchorsOnTheCursor) {
  OpenLog(NumberedLog(20));
  std::string message;
  hl::OnDelay([&](int ms) {
    if (ms == 1400) message = hl::TextAt(27, 23, 24);
  });
  hl::TypeScan(kit::key::kHome);
  for (int i = 0; i < 3; ++i) hl::TypeScan(kit::key::kDown);
  Search("9QQQ");
  std::vector<int> shown;
  int cursor = 0;
  std::string row23;
  hl::Then([&] {
    shown = ShownNumbers();
    cursor = CursorNumber();
    row23 = hl::TextAt(2, 23, 50);
  });
  Browse();
  EXPECT_EQ(message, "Keinen Eintrag gefunden!");
  ASSERT_FALSE(hl::Tones().empty());
  EXPECT_EQ(hl::Tones()[0].hz, 500);
  EXPECT_EQ(hl::Tones()[0].ms, 500);
  EXPECT_EQ(cursor, 4);
  EXPECT_EQ(shown, Rows(4, 18));
  EXPECT_EQ(row23, std::string(50, ' '));
  EXPECT_EQ(logedit::Browser.SearchText, "OE9QQQ");
}

TEST_F(BrowseLogTest, EmptySearchTextFindsNothing) {
  data::Options.AutoPrefixOE = false;
  OpenLog(NumberedLog(5));
  hl::TypeScan(kit::key::kF1);
  hl::TypeKey(kit::key::kEnter);
  Browse();
  EXPECT_TRUE(logedit::Browser.MatchList.empty());
  EXPECT_EQ(hl::Tones().size(), 1u);
}

TEST_F(BrowseLogTest, DeleteMiddleEntryRenumbersAndKeepsWindowHeight) {
  OpenLog(NumberedLog(30));
  hl::TypeScan(kit::key::kHome);
  for (int i = 0; i < 4; ++i) hl::TypeScan(kit::key::kDown);
  hl::TypeScan(kit::key::kF4);
  std::string question;
  hl::Then([&] { question = hl::Utf8At(10, 23, 44); });
  hl::TypeText("j");
  std::vector<int> afterDelete, afterDowns;
  int cursor = 0;
  hl::Then([&] {
    afterDelete = ShownNumbers();
    cursor = CursorNumber();
  });
  for (int i = 0; i < 11; ++i) hl::TypeScan(kit::key::kDown);
  hl::Then([&] { afterDowns = ShownNumbers(); });
  Browse();
  EXPECT_EQ(question, "Wollen Sie wirklich Eintrag 5 löschen? (J/N)");
  EXPECT_EQ(cursor, 4);
  EXPECT_EQ(afterDelete, Rows(1, 14));  // row 19 blank
  EXPECT_EQ(afterDowns, Rows(2, 15));   // still 14 rows high
  auto calls = Calls(Log());
  ASSERT_EQ(calls.size(), 29u);
  EXPECT_EQ(calls[3], "OE1X004");
  EXPECT_EQ(calls[4], "OE1X006");  // the old 6 is now 5
}

TEST_F(BrowseLogTest, DeleteQuestionOnlyJDeletes) {
  for (const char* answer : {"n", "x", "\r"}) {
    SCOPED_TRACE(answer);
    OpenLog(NumberedLog(3));
    hl::TypeScan(kit::key::kF4);
    hl::TypeText(answer);
    std::string row23;
    hl::Then([&] { row23 = hl::TextAt(10, 23, 51); });
    Browse();
    EXPECT_EQ(Log().size(), 3u);
    EXPECT_EQ(row23, std::string(51, ' '));
  }
}

TEST_F(BrowseLogTest, DeleteOnLastPageMovesWindowUpByOne) {
  OpenLog(NumberedLog(20));
  hl::TypeScan(kit::key::kF4);
  hl::TypeText("J");
  std::vector<int> shown;
  int cursor = 0;
  hl::Then([&] {
    shown = ShownNumbers();
    cursor = CursorNumber();
  });
  Browse();
  EXPECT_EQ(shown, Rows(5, 19));
  EXPECT_EQ(cursor, 19);
  EXPECT_EQ(Log().size(), 19u);
}

TEST_F(BrowseLogTest, DeleteTheOnlyEntryLeavesAnEmptyLogAndAQuietBrowser) {
  OpenLog(NumberedLog(1));
  hl::TypeScan(kit::key::kF4);
  hl::TypeText("J");
  hl::TypeScan(kit::key::kF4);   // nothing left to delete: no question
  hl::TypeScan(kit::key::kF3);   // nor to edit
  std::vector<int> shown;
  std::string row23;
  hl::Then([&] {
    shown = ShownNumbers();
    row23 = hl::TextAt(10, 23, 20);
  });
  RunResult r = Browse();
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(shown, Rows(1, 0));
  EXPECT_EQ(row23, std::string(20, ' '));
  ASSERT_TRUE(Exists(kLogName));
  EXPECT_EQ(ReadFile(kLogName).size(), 0u);
}

TEST_F(BrowseLogTest, SortMenuSortsByTheChosenKindAndShowsItsMessage) {
  auto log = NumberedLog(4);
  log[0] = MakeQso("OE9D", "AB");
  log[1] = MakeQso("OE2B", "AB");
  log[3] = MakeQso("OE1A", "AB");
  OpenLog(log);
  std::string menu21, menu22, menu23, during22;
  hl::TypeScan(kit::key::kF5);
  hl::Then([&] {
    menu21 = hl::Utf8At(1, 21, 61);
    menu22 = hl::Utf8At(1, 22, 57);
    menu23 = hl::Utf8At(1, 23, 31);
  });
  hl::TypeText("4");
  kit::SetFaultHook([&](std::string_view op, const std::string& name) {
    if (op == "create" && name == "quarno.tmp") during22 = hl::TextAt(1, 22, 60);
    return 0;
  });
  std::vector<int> shown;
  std::string after;
  hl::Then([&] {
    shown = ShownNumbers();
    after = hl::TextAt(1, 21, 60) + hl::TextAt(1, 22, 60) + hl::TextAt(1, 23, 60);
  });
  Browse();
  kit::SetFaultHook(nullptr);
  EXPECT_EQ(menu21, " Sortiermöglichkeiten: 1: Datum & Zeit         4: Rufzeichen ");
  EXPECT_EQ(menu22, "                       2: Band/Freqenz         5: Kenner ");
  EXPECT_EQ(menu23, "                       3: Mode ");
  EXPECT_EQ(during22, std::string(25, ' ') + "Die Daten werden sortiert!" + std::string(9, ' '));
  EXPECT_EQ(after, std::string(180, ' '));
  EXPECT_EQ(shown, Rows(1, 4));  // cursor and window keep their numbers
  EXPECT_EQ(Calls(Log()), (std::vector<std::string>{"OE1A", "OE1X003", "OE2B", "OE9D"}));
}

TEST_F(BrowseLogTest, SortMenuIgnoresOtherKeys) {
  auto log = NumberedLog(4);
  std::reverse(log.begin(), log.end());
  OpenLog(log);
  std::string before = ReadFile(kLogName);
  for (const char* key : {"0", "6", "x"}) {
    hl::TypeScan(kit::key::kF5);
    hl::TypeText(key);
  }
  Browse();
  EXPECT_EQ(ReadFile(kLogName), before);
  EXPECT_FALSE(Exists("quarno.tmp"));
}

TEST_F(BrowseLogTest, EnterEditsTheCursorEntryAndEscLeaves) {
  OpenLog(NumberedLog(3));
  hl::TypeScan(kit::key::kUp);
  hl::TypeKey(kit::key::kEnter);  // Enter: the edit screen of entry 2
  std::string title, number;
  hl::Then([&] {
    title = hl::Utf8At(25, 3, 26);
    number = hl::TextAt(9, 9, 2);
  });
  hl::TypeScan(kit::key::kF10);  // leaves the edit screen
  std::vector<int> shown;
  hl::Then([&] { shown = ShownNumbers(); });
  hl::TypeText("a");        // ignored
  hl::TypeKey(kit::key::kEsc);
  RunResult r = RunScreen(logedit::BrowseLog);
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(title, "Editieren von Logeinträgen");
  EXPECT_EQ(number, "2 ");
  EXPECT_EQ(shown, Rows(1, 3));
}

TEST_F(BrowseLogTest, MainMenuF8OpensTheBrowserOverTheLog) {
  UseSampleDistricts();
  WriteLog("NOCALL26.LOG", NumberedLog(3));
  hl::TypeScan(kit::key::kF8);
  std::vector<int> shown;
  hl::Then([&] { shown = ShownNumbers(); });
  hl::TypeScan(kit::key::kF4);
  hl::TypeText("J");
  hl::TypeKey(kit::key::kEsc);
  hl::TypeScan(kit::key::kAltX);
  RunResult r = RunWholeProgram();
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(shown, Rows(1, 3));
  EXPECT_EQ(Calls(ReadLog("NOCALL26.LOG")), (std::vector<std::string>{"OE1X001", "OE1X002"}));
}

// Paging through a full log and searching it: the figures go to the report.
TEST_F(BrowseLogTest, PagingAndSearchingAFullLogStayFast) {
  auto log = NumberedLog(32767);
  log[30000] = MakeQso("OE1ABC", "WI");
  OpenLog(log);
  const int pages = 32767 / 15;
  for (int i = 0; i < pages; ++i) hl::TypeScan(kit::key::kPgUp);
  std::chrono::steady_clock::time_point start, paged, searched;
  hl::Then([&] { paged = std::chrono::steady_clock::now(); });
  Search("1ABC");
  hl::Then([&] { searched = std::chrono::steady_clock::now(); });
  std::vector<int> shown;
  hl::Then([&] { shown = ShownNumbers(); });
  start = std::chrono::steady_clock::now();
  Browse();
  double pageMs = std::chrono::duration<double, std::milli>(paged - start).count();
  double searchMs = std::chrono::duration<double, std::milli>(searched - paged).count();
  std::printf("%d PgUp redraws: %.1f ms (%.1f us each); search of 32767 records: %.1f ms\n", pages, pageMs,
              1000.0 * pageMs / pages, searchMs);
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)  // times count only in the release build
  EXPECT_LT(pageMs / pages, 5.0);
  EXPECT_LT(searchMs, 200.0);
#endif
  EXPECT_EQ(shown[0], 30001);
}

}  // namespace

// A "j" typed before the delete question stood (the key meant for the
// browser a moment earlier) does not answer it.
TEST_F(BrowseLogTest, AKeyTypedBeforeTheDeleteQuestionDoesNotAnswerIt) {
  OpenLog(NumberedLog(3));
  hl::TypeScan(kit::key::kF4);
  hl::TypeAhead('j');
  std::string row23;
  hl::Then([&] { row23 = kit::Cp437ToUtf8(hl::TextAt(10, 23, 44)); });
  hl::TypeText("n");
  Browse();
  EXPECT_EQ(row23, "Wollen Sie wirklich Eintrag 3 löschen? (J/N)");
  EXPECT_EQ(Log().size(), 3u);
}
