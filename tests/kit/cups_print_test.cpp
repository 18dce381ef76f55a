// Handing a PDF to lp: its answer read back, a missing lp, and an lp that
// does not answer, which is ended after the time-out instead of holding
// the program.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "kit/cups_print.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// Puts a small shell script in the place of lp, so the tests decide what it prints and how it
// ends, with no printer or queue needed.
class CupsPrintTest : public ProgramTest {
 protected:
  void TearDown() override {
    // The command outlives a test; without this a later one would still be handed this test's
    // script.
    kit::cups::SetLpCommand("");
    ProgramTest::TearDown();
  }
  void FakeLp(const std::string& body) {
    std::string script = std::filesystem::current_path().string() + "/fake-lp";
    WriteFile(script, "#!/bin/sh\n" + body + "\n");
    // The script is started as a program, so it needs the execute bit besides its "#!/bin/sh"
    // line.
    chmod(script.c_str(), 0755);
    kit::cups::SetLpCommand(script);
  }
};

}  // namespace

TEST_F(CupsPrintTest, TheAnswerOfLpGivesTheJobOrTheReason) {
  struct Case {
    const char* body;
    bool ok;
    const char* jobId;
    const char* message;
  };
  // An answer on standard output, a reason on standard error, a silent failure known only by its
  // exit code, and an end by a signal: $$ is the shell's own process number, so the script kills
  // itself.
  const Case cases[] = {
      {"echo 'request id is laser-42 (1 file(s))'", true, "laser-42", "request id is laser-42 (1 file(s))"},
      {"echo 'lp: Error - The printer or class does not exist.' >&2; exit 1", false, "",
       "lp: Error - The printer or class does not exist."},
      {"exit 3", false, "", "endete mit Code 3"},
      {"kill -TERM $$", false, "", "wurde abgebrochen"},
  };
  for (const Case& c : cases) {
    FakeLp(c.body);
    kit::cups::Outcome o = kit::cups::Submit("laser", "x.pdf", "Titel");
    EXPECT_EQ(o.ok, c.ok) << c.body;
    EXPECT_EQ(o.jobId, c.jobId) << c.body;
    // The message need only contain the expected text.
    EXPECT_NE(o.message.find(c.message), std::string::npos) << c.body << ": " << o.message;
  }
}

TEST_F(CupsPrintTest, AMissingLpIsReportedNotFatal) {
  kit::cups::SetLpCommand("/nonexistent/lp");
  kit::cups::Outcome o = kit::cups::Submit("laser", "x.pdf", "Titel");
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.message.find("nicht gestartet"), std::string::npos) << o.message;
}

TEST_F(CupsPrintTest, AnLpThatHangsIsEndedAfterTheTimeOut) {
  // With exec the sleep takes the place of the shell, so the process that was started is itself
  // the one that hangs, not a child of it.
  FakeLp("exec sleep 30");
  auto t0 = std::chrono::steady_clock::now();
  kit::cups::Outcome o = kit::cups::Submit("laser", "x.pdf", "Titel", 300);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.message.find("antwortet nicht"), std::string::npos) << o.message;
  // Far below the 30 seconds of the sleep, so waiting for the script to finish fails the test, yet
  // wide enough for a slow machine.
  EXPECT_LT(seconds, 5.0);
}
