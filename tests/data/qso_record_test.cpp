// The 71-byte QSO record and the record operations on the log file: a
// hand-built record byte by byte, damaged files and long logs.
#include "support/test_support.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/qso_record.h"
#include "kit/files.h"
#include "kit/shared.h"

using namespace testing_support;
namespace hl = kit::headless;
using data::Log;
using data::QsoRecord;

namespace {

// One record as another program might have left it: bytes past each text
// are not blanks, so that any reader that looks past a length shows it.
std::string Fixture() {
  std::string b(71, '\xEE');
  auto put = [&](size_t off, std::string_view bytes) { b.replace(off, bytes.size(), bytes); };
  put(0, "\x0D" "OE1ABC       ");   // Call, length 13
  put(14, "\x02" "07");             // Day
  put(17, "\x02" "03");             // Month
  put(20, "\x02" "26");             // Year
  put(23, "\x05" "09:05");          // Time
  put(29, "\x02" "42");             // Seconds
  put(32, "\x04" "3.5 ");           // Freq, capacity 9: five bytes of rubbish follow
  put(42, "\x03" "80m");            // Band
  put(46, "\x03" "CW ");            // Mode, capacity 4: one byte of rubbish
  put(51, "\x06" "599-WI");         // RstSent
  put(58, "\x04" "599-");           // RstRcvd, capacity 6
  put(65, "\x02" "AB");             // District
  put(68, std::string("\xFE\xFF", 2));  // State -2, little-endian
  put(70, "\x01");                  // Dupe
  return b;
}

QsoRecord Decoded(const std::string& bytes) {
  QsoRecord r;
  data::DecodeQso(reinterpret_cast<const uint8_t*>(bytes.data()), r);
  return r;
}

std::string Encoded(const QsoRecord& r) {
  std::string b(71, '\0');
  data::EncodeQso(r, reinterpret_cast<uint8_t*>(b.data()));
  return b;
}

}  // namespace

class QsoRecordTest : public ProgramTest {
 protected:
  void OpenLog(const std::string& bytes) {
    OpenTestLogBytes("TEST.LOG", bytes);
  }
};

TEST_F(QsoRecordTest, FieldsSitAtTheirOffsetsAndComeBackByteForByte) {
  QsoRecord r = Decoded(Fixture());
  EXPECT_EQ(r.Call.Str(), "OE1ABC       ");
  EXPECT_EQ(r.Day.Str(), "07");
  EXPECT_EQ(r.Month.Str(), "03");
  EXPECT_EQ(r.Year.Str(), "26");
  EXPECT_EQ(r.Time.Str(), "09:05");
  EXPECT_EQ(r.Seconds.Str(), "42");
  EXPECT_EQ(r.Freq.Str(), "3.5 ");
  EXPECT_EQ(r.Band.Str(), "80m");
  EXPECT_EQ(r.Mode.Str(), "CW ");
  EXPECT_EQ(r.RstSent.Str(), "599-WI");
  EXPECT_EQ(r.RstRcvd.Str(), "599-");
  EXPECT_EQ(r.District.Str(), "AB");
  EXPECT_EQ(r.State, -2);
  EXPECT_TRUE(r.Dupe);
  EXPECT_EQ(Encoded(r), Fixture());

  // Set writes the text and its length; bytes past it stay as they were.
  r.Freq.Set("7.0 ");
  r.State = 9;
  r.Dupe = false;
  std::string want = Fixture();
  want.replace(32, 5, "\x04" "7.0 ");
  want.replace(68, 3, std::string("\x09\x00\x00", 3));
  EXPECT_EQ(Encoded(r), want);
  // A text longer than the capacity is cut to it.
  r.District.Set("ABC");
  EXPECT_EQ(r.District.Str(), "AB");
  EXPECT_EQ(Encoded(r).substr(65, 3), "\x02" "AB");
}

TEST_F(QsoRecordTest, LengthBytesAboveTheCapacityNeverReachPastTheField) {
  std::string b = Fixture();
  for (size_t off : {0, 14, 17, 20, 23, 29, 32, 42, 46, 51, 58, 65}) b[off] = '\xFF';
  QsoRecord r = Decoded(b);
  EXPECT_EQ(r.Call.Str(), "OE1ABC       ");
  EXPECT_EQ(r.Time.Str(), "09:05");
  EXPECT_EQ(r.Freq.Str(), "3.5 \xEE\xEE\xEE\xEE\xEE");  // all nine bytes, none of Band
  EXPECT_EQ(r.Mode.Str(), "CW \xEE");
  EXPECT_EQ(r.RstRcvd.Str(), "599-\xEE\xEE");
  EXPECT_EQ(r.District.Str(), "AB");
  EXPECT_EQ(r.State, -2);
  EXPECT_EQ(Encoded(r), b);  // written back unchanged
}

TEST_F(QsoRecordTest, AnyNonZeroDupeByteIsAMarkAndIsKeptUntilTheMarkChanges) {
  std::string b = Fixture();
  b[70] = '\x07';
  QsoRecord r = Decoded(b);
  EXPECT_TRUE(r.Dupe);
  EXPECT_EQ(Encoded(r)[70], '\x07');
  r.Dupe = false;
  EXPECT_EQ(Encoded(r)[70], '\x00');
  b[70] = '\0';
  r = Decoded(b);
  r.Dupe = true;
  EXPECT_EQ(Encoded(r)[70], '\x01');
}

TEST_F(QsoRecordTest, ReadAndWriteByPosition) {
  OpenLog(Fixture() + Fixture());
  EXPECT_EQ(data::LogRecordCount(), 2u);
  QsoRecord r = data::ReadLogRecord(1);
  EXPECT_EQ(Encoded(r), Fixture());
  r.Call.Set("OE9X");
  data::WriteLogRecord(1, r);  // in place
  data::WriteLogRecord(2, r);  // appended
  std::string changed = Fixture();
  changed[0] = '\x04';
  changed.replace(1, 4, "OE9X");
  EXPECT_EQ(ReadFile("TEST.LOG"), Fixture() + changed + changed);
  EXPECT_EQ(data::LogRecordCount(), 3u);
  EXPECT_EQ(data::ReadLogRecord(0), Decoded(Fixture()));
}

TEST_F(QsoRecordTest, AnIncompleteTailIsNotARecordAndTheNextAppendOverwritesIt) {
  const int n = 3;
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes += Fixture();
  OpenLog(bytes + std::string(30, 'T'));
  EXPECT_EQ(data::LogRecordCount(), uint32_t(n));
  data::WriteLogRecord(data::LogRecordCount(), MakeQso("OE4NEW", "CD"));
  std::string file = ReadFile("TEST.LOG");
  ASSERT_EQ(file.size(), size_t(71 * (n + 1)));
  EXPECT_EQ(file.substr(0, 71 * n), bytes);
  EXPECT_EQ(file.substr(71 * n), EncodeLog({MakeQso("OE4NEW", "CD")}));
  EXPECT_EQ(data::LogRecordCount(), uint32_t(n + 1));
  // Reading the tail of a file is a read past the end.
  OpenLog(Fixture() + "short");
  RunResult r = RunScreen([] { data::ReadLogRecord(1); });
  EXPECT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 100);
  EXPECT_NE(r.place.find("TEST.LOG"), std::string::npos);
}

TEST_F(QsoRecordTest, CountsAndPositionsPast32767) {
  OpenLog("");
  const uint32_t n = 40000;
  ASSERT_EQ(truncate("TEST.LOG", off_t(n) * 71), 0);  // a sparse log of zeros
  EXPECT_EQ(data::LogRecordCount(), n);
  data::WriteLogRecord(n, MakeQso("OE1BIG", "AB"));
  EXPECT_EQ(data::LogRecordCount(), n + 1);
  EXPECT_EQ(data::ReadLogRecord(n).Call.Str(), "OE1BIG       ");
  EXPECT_EQ(data::ReadLogRecord(32768).Call.Str(), "");
}

TEST_F(QsoRecordTest, ReopenPutsTheLogOnTheDiskAndReportsAFailedOpen) {
  OpenLog(Fixture());
  int syncs = 0;
  kit::SetFaultHook([&](std::string_view op, const std::string& name) {
    if (op == "sync" && name == "TEST.LOG") ++syncs;
    return 0;
  });
  data::ReopenLogFile();
  EXPECT_EQ(syncs, 1);
  EXPECT_TRUE(kit::IsOpen(Log.LogFile));
  EXPECT_FALSE(kit::Ui.ErrorReported);
  EXPECT_EQ(data::LogRecordCount(), 1u);
  // The file went away behind the program's back: the open is reported.
  unlink("TEST.LOG");
  std::string line8;
  const std::string want8 = "Dos ERROR Nr.: 2  -  TEST.LOG Datei nicht gefunden!";
  hl::Then([&] { line8 = ShownAt(2, 8, want8); });
  hl::TypeKey(' ');
  RunResult r = RunScreen([] { data::ReopenLogFile(); });
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(line8, want8);
  EXPECT_TRUE(kit::Ui.ErrorReported);
  EXPECT_FALSE(kit::IsOpen(Log.LogFile));
  // A sync that fails ends the program: the QSO is not known to be safe.
  OpenLog(Fixture());
  kit::SetFaultHook([](std::string_view op, const std::string&) { return op == "sync" ? EIO : 0; });
  r = RunScreen([] { data::ReopenLogFile(); });
  EXPECT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 29);
}

// The log after a QSO's sync stays open as it is while its name still
// leads to it: no close and no open, the lock held all along. A log put in
// its place behind the program's back is opened under the name, as a
// close and an open would do, and the next QSO goes there.
TEST_F(QsoRecordTest, ReopenKeepsTheLogOpenWhileItsNameLeadsToItAndFollowsTheNameOtherwise) {
  OpenLog(Fixture());
  std::vector<std::string> ops;
  kit::SetFaultHook([&](std::string_view op, const std::string&) {
    ops.emplace_back(op);
    return 0;
  });
  const int fd = Log.LogFile.fd;
  const double synced = kit::SyncSecondsSoFar();
  const kit::FileStamp kept = data::ReopenLogFile();
  EXPECT_GT(kit::SyncSecondsSoFar(), synced);  // the wait for the disk is told apart
  EXPECT_EQ(ops, (std::vector<std::string>{"stat", "sync"}));
  EXPECT_EQ(Log.LogFile.fd, fd);
  EXPECT_EQ(kept.size, 71);
  EXPECT_EQ(kit::TakeIoResult(), 0);
  EXPECT_FALSE(kit::Ui.ErrorReported);
  kit::RecordFile second{-1, 0, {}, true};
  kit::OpenRecordFile(second, "TEST.LOG", 71);
  EXPECT_EQ(kit::TakeIoResult(), kit::ioerr::kLocked);
  // A copy renamed over the log.
  WriteFile("copy.tmp", ReadFile("TEST.LOG"));
  ASSERT_EQ(std::rename("copy.tmp", "TEST.LOG"), 0);
  ops.clear();
  const kit::FileStamp reopened = data::ReopenLogFile();
  EXPECT_EQ(ops, (std::vector<std::string>{"stat", "sync", "close", "open"}));
  EXPECT_EQ(reopened.size, -1);
  EXPECT_TRUE(kit::IsOpen(Log.LogFile));
  EXPECT_FALSE(kit::Ui.ErrorReported);
  data::WriteLogRecord(1, MakeQso("OE1NEW", "AB"));
  EXPECT_EQ(ReadFile("TEST.LOG").substr(72, 6), "OE1NEW");
  // From then on it stays open on the new file.
  ops.clear();
  EXPECT_EQ(data::ReopenLogFile().size, 142);
  EXPECT_EQ(ops, (std::vector<std::string>{"stat", "sync"}));
  kit::SetFaultHook(nullptr);
}

TEST_F(QsoRecordTest, ScanningInBlocksSeesWhatRecordByRecordReadingSees) {
  std::vector<QsoRecord> records;
  for (int i = 0; i < 1100; ++i) records.push_back(MakeQso("OE" + std::to_string(i), "AB", i % 2 ? "40m" : "80m"));
  OpenLog(EncodeLog(records) + "partial");
  uint32_t count = data::LogRecordCount();
  std::vector<QsoRecord> one;
  for (uint32_t p = 0; p < count; ++p) one.push_back(data::ReadLogRecord(p));
  std::vector<QsoRecord> scanned;
  std::vector<uint32_t> positions;
  data::ScanLog(Log.LogFile, count, [&](uint32_t p, const QsoRecord& r) {
    positions.push_back(p);
    scanned.push_back(r);
  });
  ASSERT_EQ(scanned.size(), 1100u);
  EXPECT_EQ(scanned, one);
  EXPECT_EQ(positions.front(), 0u);
  EXPECT_EQ(positions.back(), 1099u);
}
