// The contest entry screen with hamlib's dummy rig attached: band, mode
// and frequency follow what a second program tunes, F1 and F2 tune the
// rig, the QSO records and the ADIF file carry the rig's frequency, and a
// rig that is outside the contest, lost or busy never costs a QSO.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "contest/district_table.h"
#include "contest/entry_screen.h"
#include "contest/rig_follow.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "frame/startup.h"
#include "kit/files.h"
#include "kit/rig_client.h"
#include "kit/wait_sources.h"
#include "post/export.h"
#include "support/rig_support.h"
#include "support/test_support.h"

using namespace testing_support;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

using kit::key::kEnter, kit::key::kEsc;
const char* const kLog = "NOCALL26.LOG";

// The pure parts: which frequencies and modes the contest takes, and the
// frequency text of a record.
TEST(RigValuesTest, ContestBandsModesAndFrequencyText) {
  struct Band {
    int64_t hz;
    const char* band;
  } bands[] = {{3499999, ""},    {3500000, "80m"}, {3652500, "80m"},  {3800000, "80m"},   {3800001, ""},
               {6999999, ""},    {7000000, "40m"}, {7200000, "40m"},  {7200001, ""},      {10099999, ""},
               {10100000, "30m"}, {10150000, "30m"}, {10150001, ""}, {14074000, ""}, {0, ""}};
  for (const Band& b : bands) EXPECT_EQ(contest::ContestBandOf(b.hz), b.band) << b.hz;

  struct Mode {
    const char* rig;
    const char* contest;
  } modes[] = {{"USB", "SSB"}, {"LSB", "SSB"}, {"AM", "SSB"},  {"FM", "SSB"},     {"CW", "CW "},
               {"CWR", "CW "}, {"RTTY", ""},   {"PKTUSB", ""}, {"PKTLSB", ""}, {"FT8", ""}, {"", ""}};
  for (const Mode& m : modes) EXPECT_EQ(contest::ContestModeOf(m.rig), m.contest) << m.rig;

  struct Text {
    int64_t hz;
    const char* text;
  } texts[] = {{7012500, "7.0125"}, {3652500, "3.6525"}, {3500000, "3.500"},      {10123456, "10.123456"},
               {7000001, "7.000001"}, {14074000, "14.074"}, {10150000, "10.150"}};
  for (const Text& t : texts) {
    EXPECT_EQ(contest::FreqTextOf(t.hz), t.text) << t.hz;
    EXPECT_LE(std::string(t.text).size(), 9u);  // the width of Freq
  }
}

class RigFollowTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (!HaveHamlib()) GTEST_SKIP() << "rigctld/rigctl (libhamlib-utils) are not installed";
    ASSERT_TRUE(rig.Start()) << "the dummy rigctld did not start on port " << rig.Port();
    UseSampleDistricts();
    hl::SetClock({2026, 3, 14, 14, 30, 15});
    data::Settings.OwnDistrict = "WI";
    data::Log.LogFileName = kLog;
    WriteLog(kLog, {});
    frame::OpenLogFile();
    contest::LoadDistrictTable();
    kit::rig::Start(rig.Address(), "");
    ASSERT_NE(kit::rig::Client(), nullptr);
  }
  void TearDown() override {
    kit::rig::Stop();
    ProgramTest::TearDown();
  }
  static RunResult Run() { return RunScreen([] { contest::ContestScreen(); }); }
  // The dummy is tuned by a second program, then the operator waits a
  // second: more than three polls.
  void TuneAndWait(long long hz, const std::string& mode) {
    hl::Then([this, hz, mode] { EXPECT_TRUE(rig.Tune(hz, mode)) << hz; });
    hl::Idle(1);
  }
  static void TypeQso(const std::string& callAfterOE, const std::string& district) {
    hl::TypeText(callAfterOE);
    hl::TypeKey(kEnter);
    hl::TypeText(district);
    hl::TypeKey(kEnter);
  }
  // What the screen shows of the QSO being entered and of the rig.
  struct Shown {
    std::string rigLine, band, mode, rstSent, rstRcvd;
  };
  static Shown Now() {
    std::string line = hl::Utf8At(2, 1, 55);
    line.erase(line.find_last_not_of(' ') + 1);
    return {line, hl::Utf8At(11, 17, 3), hl::Utf8At(19, 17, 3),
            hl::Utf8At(40, 17, 4), hl::Utf8At(48, 17, 4)};
  }
  DummyRig rig;
};

TEST_F(RigFollowTest, BandModeAndReportsFollowTheRigWithinOnePoll) {
  struct Case {
    long long hz;
    const char* mode;
    const char* line;
    const char* band;
    const char* shownMode;
    const char* report;
  } cases[] = {
      {7012500, "CW", "Rig: 7.0125 MHz CW", "40m", "CW ", "599-"},
      {3652500, "USB", "Rig: 3.6525 MHz USB", "80m", "SSB", "59 -"},
      {10120000, "CWR", "Rig: 10.120 MHz CWR", "30m", "CW ", "599-"},
      {3550000, "LSB", "Rig: 3.550 MHz LSB", "80m", "SSB", "59 -"},
      {7150000, "AM", "Rig: 7.150 MHz AM", "40m", "SSB", "59 -"},
      {3800000, "FM", "Rig: 3.800 MHz FM", "80m", "SSB", "59 -"},
      {10100000, "CW", "Rig: 10.100 MHz CW", "30m", "CW ", "599-"},
  };
  std::vector<Shown> seen;
  for (const Case& c : cases) {
    TuneAndWait(c.hz, c.mode);
    hl::Then([&] { seen.push_back(Now()); });
  }
  Run();
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.line);
    EXPECT_EQ(seen[i].rigLine, c.line);
    EXPECT_EQ(seen[i].band, c.band);
    EXPECT_EQ(seen[i].mode, c.shownMode);
    EXPECT_EQ(seen[i].rstSent, c.report);
    EXPECT_EQ(seen[i].rstRcvd, c.report);
  }
}

TEST_F(RigFollowTest, AQsoOn7Point0125CwCarriesTheFrequencyIntoTheLogAndTheAdifFile) {
  TuneAndWait(7012500, "CW");
  TypeQso("1abc", "am");
  std::string tableRow;
  hl::Then([&] { tableRow = hl::Utf8At(2, 18, 54); });
  Run();
  std::vector<QsoRecord> log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Freq.Str(), "7.0125");
  EXPECT_EQ(log[0].Band.Str(), "40m");
  EXPECT_EQ(log[0].Mode.Str(), "CW ");
  EXPECT_EQ(log[0].RstSent.Str(), "599-WI");
  EXPECT_EQ(log[0].RstRcvd.Str(), "599-");
  EXPECT_EQ(tableRow, "║12:30 │ 40m   │ CW   │ OE1ABC       │599-WI │599-AM ║");

  kit::rig::Stop();
  hl::TypeText("x");
  RunResult exported = RunScreen(post::ExportLog);
  ASSERT_FALSE(exported.scriptEnded || exported.runtimeError);
  const std::string adif = ReadFile(post::ExportFileName(kLog, ".ADI"));
  EXPECT_NE(adif.find("<FREQ:6>7.0125 <BAND:3>40M <MODE:2>CW"), std::string::npos) << adif;
}

TEST_F(RigFollowTest, OutsideTheBandsOrInADataModeTheRigIsShownAndNotTaken) {
  std::vector<Shown> seen;
  TuneAndWait(7012500, "CW");
  TuneAndWait(14074000, "USB");
  hl::Then([&] { seen.push_back(Now()); });
  TypeQso("1abc", "am");
  TuneAndWait(7074000, "PKTUSB");
  hl::Then([&] { seen.push_back(Now()); });
  TypeQso("3xyz", "in");
  TuneAndWait(3652500, "LSB");
  TypeQso("5qr", "wi");
  Run();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].rigLine, "Rig: 14.074 MHz USB - außerhalb der Contestbänder");
  EXPECT_EQ(seen[0].band, "40m");
  EXPECT_EQ(seen[0].mode, "CW ");
  EXPECT_EQ(seen[1].rigLine, "Rig: 7.074 MHz PKTUSB - Betriebsart nicht im Contest");
  EXPECT_EQ(seen[1].band, "40m");
  EXPECT_EQ(seen[1].mode, "CW ");
  EXPECT_EQ(hl::Fg(2, 1), 10);  // back to the ordinary colour with a frequency taken

  std::vector<QsoRecord> log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 3u);
  // Meanwhile the band's frequency text, as without a rig.
  EXPECT_EQ(log[0].Freq.Str(), "7.0 ");
  EXPECT_EQ(log[0].Band.Str(), "40m");
  EXPECT_EQ(log[0].Mode.Str(), "CW ");
  EXPECT_EQ(log[1].Freq.Str(), "7.0 ");
  EXPECT_EQ(log[1].Mode.Str(), "CW ");
  EXPECT_EQ(log[2].Freq.Str(), "3.6525");
  EXPECT_EQ(log[2].Band.Str(), "80m");
  EXPECT_EQ(log[2].Mode.Str(), "SSB");
}

TEST_F(RigFollowTest, F1AndF2TuneTheRigAndTheScreenFollowsWhatItReports) {
  struct Step {
    int scan;
    long long hz;
    const char* mode;
    const char* band;
    const char* shownMode;
  } steps[] = {
      {kit::key::kF1, 10120000, "CW", "30m", "CW "},   // next band, CW part
      {kit::key::kF2, 10120000, "USB", "30m", "SSB"},  // upper sideband above 10 MHz
      {kit::key::kF1, 3650000, "USB", "80m", "SSB"},
      {kit::key::kF2, 3650000, "CW", "80m", "CW "},
      {kit::key::kF2, 3650000, "LSB", "80m", "SSB"},
      {kit::key::kF1, 7100000, "LSB", "40m", "SSB"},
  };
  TuneAndWait(7012500, "CW");
  std::vector<std::pair<long long, std::string>> rigSaw;
  std::vector<Shown> seen;
  for (const Step& s : steps) {
    hl::TypeScan(s.scan);
    hl::Idle(1);
    hl::Then([&] {
      rigSaw.push_back({rig.Frequency(), rig.Mode()});
      seen.push_back(Now());
    });
  }
  Run();
  ASSERT_EQ(seen.size(), std::size(steps));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rigSaw[i].first, steps[i].hz);
    EXPECT_EQ(rigSaw[i].second, steps[i].mode);
    EXPECT_EQ(seen[i].band, steps[i].band);
    EXPECT_EQ(seen[i].mode, steps[i].shownMode);
  }
}

TEST_F(RigFollowTest, ALostRigIsShownLoggingGoesOnAndTheRigIsFollowedAgainWhenBack) {
  std::vector<Shown> seen;
  TuneAndWait(7012500, "CW");
  hl::Then([&] { rig.Stop(); });
  hl::Idle(2);
  hl::Then([&] { seen.push_back(Now()); });
  TypeQso("1abc", "am");
  hl::Then([&] { ASSERT_TRUE(rig.Start()); });
  TuneAndWait(3652500, "LSB");
  hl::Idle(8);  // the pause before the next attempt has grown meanwhile
  hl::Then([&] { seen.push_back(Now()); });
  TypeQso("3xyz", "in");
  Run();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].rigLine, "Rig: keine Verbindung");
  EXPECT_EQ(seen[0].band, "40m");
  EXPECT_EQ(seen[1].rigLine, "Rig: 3.6525 MHz LSB");
  EXPECT_EQ(seen[1].band, "80m");
  std::vector<QsoRecord> log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Freq.Str(), "7.0 ");  // not the last frequency of a rig that is gone
  EXPECT_EQ(log[0].Band.Str(), "40m");
  EXPECT_EQ(log[1].Freq.Str(), "3.6525");
}

TEST_F(RigFollowTest, AnAnswerThatArrivesWhileTheQsoIsCompletedIsAppliedAfterwards) {
  // The station was worked before on 80 m, so the Enter in the district
  // field reads the log for the duplicate check before the record is made.
  WriteLog(kLog, {MakeQso("OE1ABC", "AM", "80m", "SSB", "11:00", 3)});
  frame::OpenLogFile();
  TuneAndWait(7012500, "CW");
  std::vector<Shown> seen;
  std::string firstOp;
  bool answeredMeanwhile = false;
  hl::TypeText("1abc");
  hl::TypeKey(kEnter);
  hl::TypeText("am");
  hl::Then([&] {
    seen.push_back(Now());
    // From the Enter on, the first file operation moves the rig and takes
    // its answer in: the poll is forced on here, as the client might still
    // have had one under way when the Enter came.
    kit::SetFaultHook([&](std::string_view op, const std::string&) {
      if (!firstOp.empty()) return 0;
      firstOp = std::string(op);
      EXPECT_TRUE(rig.Tune(3652500, "LSB"));
      kit::rig::RigClient* client = kit::rig::Client();
      client->SetPolling(true);
      // The client's clock is the virtual one, standing still meanwhile:
      // it is served here as the real time passes.
      const int64_t base = kit::SteadyMs();
      const long long start = RealMs();
      while (RealMs() < start + 2000 && client->Status().freqHz != 3652500) {
        int fd = -1;
        short events = 0;
        int64_t due = -1;
        client->Want(fd, events, due);
        int64_t now = base + (RealMs() - start);
        pollfd p{fd, events, 0};
        int n = poll(&p, fd >= 0 ? 1 : 0, due < 0 ? 50 : int(std::clamp<int64_t>(due - now, 0, 50)));
        now = base + (RealMs() - start);
        if (n > 0 || (due >= 0 && now >= due)) client->Serve(n > 0 ? p.revents : 0, now);
      }
      answeredMeanwhile = client->Status().freqHz == 3652500;
      return 0;
    });
  });
  hl::TypeKey(kEnter);
  hl::Idle(1);
  hl::Then([&] { seen.push_back(Now()); });
  TypeQso("3xyz", "in");
  Run();
  kit::SetFaultHook(nullptr);
  ASSERT_TRUE(answeredMeanwhile) << firstOp;
  EXPECT_EQ(firstOp, "read");
  ASSERT_EQ(seen.size(), 2u);
  std::vector<QsoRecord> log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 3u);
  // The QSO as the screen showed it at its Enter.
  EXPECT_EQ(seen[0].band, "40m");
  EXPECT_EQ(log[1].Call.Str(), "OE1ABC       ");
  EXPECT_EQ(log[1].Freq.Str(), "7.0125");
  EXPECT_EQ(log[1].Band.Str(), "40m");
  EXPECT_EQ(log[1].Mode.Str(), "CW ");
  EXPECT_EQ(log[1].RstRcvd.Str(), "599-");
  // The new values once the field waits again.
  EXPECT_EQ(seen[1].rigLine, "Rig: 3.6525 MHz LSB");
  EXPECT_EQ(seen[1].band, "80m");
  EXPECT_EQ(log[2].Freq.Str(), "3.6525");
  EXPECT_EQ(log[2].Band.Str(), "80m");
  EXPECT_EQ(log[2].Mode.Str(), "SSB");
}

TEST_F(RigFollowTest, ABandTheRigMovesToWhileTheDistrictIsTypedMeetsTheDuplicateCheck) {
  // Worked on 40 m CW before; the call is entered on 80 m SSB, where it is new.
  WriteLog(kLog, {MakeQso("OE1ABC", "AM", "40m", "CW ", "11:00", 3)});
  frame::OpenLogFile();
  TuneAndWait(3652500, "LSB");
  std::string window;
  hl::TypeText("1abc");
  hl::TypeKey(kEnter);
  hl::TypeText("am");
  TuneAndWait(7012500, "CW");  // the operator turns the radio to 40 m CW
  hl::TypeKey(kEnter);
  hl::Then([&] { window = hl::ScreenUtf8(); });
  hl::TypeKey(' ');  // closes the window
  Run();
  EXPECT_NE(window.find("STATION      OE1ABC       DOPPELT!"), std::string::npos) << window;
  EXPECT_EQ(ReadLog(kLog).size(), 1u);  // refused, not logged
}

TEST_F(RigFollowTest, NoPollsWhileAnotherScreenIsOpen) {
  long beforeHelp = 0, afterHelp = 0, afterBack = 0;
  TuneAndWait(7012500, "CW");
  hl::TypeScan(kit::key::kF6);  // the help window waits for a key
  hl::Then([&] { beforeHelp = kit::rig::Client()->RequestsSent(); });
  hl::Idle(2);
  hl::Then([&] { afterHelp = kit::rig::Client()->RequestsSent(); });
  hl::TypeKey(kEsc);
  hl::Idle(1);
  hl::Then([&] { afterBack = kit::rig::Client()->RequestsSent(); });
  Run();
  // A poll under way when the key came may still be finished.
  EXPECT_LE(afterHelp - beforeHelp, 2);
  EXPECT_GE(afterBack - afterHelp, 4);
}

}  // namespace
