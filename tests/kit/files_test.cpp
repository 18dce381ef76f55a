// The file layer: DOS error numbers, record files, the run-time error stop,
// and whole-file reading and replacing.
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <vector>
#include <filesystem>

#include "kit/files.h"
#include "kit/screen.h"

using namespace testing_support;

namespace {

kit::FaultHook FailOn(std::string op, int err) {
  return [op, err](std::string_view o, const std::string&) { return o == op ? err : 0; };
}

}  // namespace

class FilesTest : public ProgramTest {};

TEST_F(FilesTest, SystemErrorsBecomeDosNumbers) {
  const std::pair<int, int> cases[] = {
      {0, 0},        {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},   {EMFILE, 4},  {ENFILE, 4},
      {EACCES, 5},   {EPERM, 5},   {EISDIR, 5},  {EBADF, 6},        {ENOMEM, 8},  {EROFS, 19},  {ENXIO, 21},
      {ENODEV, 21},  {EBUSY, 21},  {ESPIPE, 25}, {ENOSPC, 101},     {EDQUOT, 101}, {EFBIG, 101}, {EIO, 30},
      {EEXIST, 80},  {EINVAL, 82}, {EPIPE, 29},
  };
  for (auto [err, dos] : cases) EXPECT_EQ(kit::DosErrorFromErrno(err), dos) << err;
}

TEST_F(FilesTest, OpenCreateCloseEraseRenameLeaveTheirNumber) {
  WriteFile("plain.dat", std::string(71, 'a'));
  WriteFile("readonly.dat", "keep");
  ASSERT_EQ(chmod("readonly.dat", 0444), 0);
  std::filesystem::create_directory("adir");
  struct Case {
    const char* what;
    std::function<void(kit::RecordFile&)> op;
    int code;
  };
  const Case cases[] = {
      {"open an existing file", [](kit::RecordFile& f) { kit::OpenRecordFile(f, "plain.dat", 71); }, 0},
      {"open a missing file", [](kit::RecordFile& f) { kit::OpenRecordFile(f, "missing.dat", 71); }, 2},
      {"open in a missing directory", [](kit::RecordFile& f) { kit::OpenRecordFile(f, "nodir/x.dat", 71); }, 3},
      {"open a directory", [](kit::RecordFile& f) { kit::OpenRecordFile(f, "adir", 71); }, 5},
      {"open a read-only file", [](kit::RecordFile& f) { kit::OpenRecordFile(f, "readonly.dat", 71); }, 5},
      {"create a new file", [](kit::RecordFile& f) { kit::CreateRecordFile(f, "new.dat", 71); }, 0},
      {"create in a missing directory", [](kit::RecordFile& f) { kit::CreateRecordFile(f, "nodir/x.dat", 71); }, 3},
      {"create over a read-only file", [](kit::RecordFile& f) { kit::CreateRecordFile(f, "readonly.dat", 71); }, 5},
      {"create over a directory", [](kit::RecordFile& f) { kit::CreateRecordFile(f, "adir", 71); }, 5},
      {"close a file that is not open", [](kit::RecordFile& f) { kit::CloseRecordFile(f); }, 103},
      {"erase a missing file", [](kit::RecordFile&) { kit::EraseFile("missing.dat"); }, 2},
      {"erase in a missing directory", [](kit::RecordFile&) { kit::EraseFile("nodir/x.dat"); }, 3},
      {"rename a missing file", [](kit::RecordFile&) { kit::RenameFile("missing.dat", "x.dat"); }, 2},
  };
  for (const Case& c : cases) {
    kit::RecordFile f;
    c.op(f);
    EXPECT_EQ(kit::TakeIoResult(), c.code) << c.what;
    EXPECT_EQ(kit::TakeIoResult(), 0) << c.what << ": taking clears it";
    std::string what = c.what;
    bool opensFile = c.code == 0 && (what.rfind("open", 0) == 0 || what.rfind("create", 0) == 0);
    EXPECT_EQ(kit::IsOpen(f), opensFile) << c.what;
    if (kit::IsOpen(f)) kit::CloseRecordFile(f);
  }
  EXPECT_EQ(ReadFile("readonly.dat"), "keep");
  EXPECT_TRUE(Exists("new.dat"));
}

TEST_F(FilesTest, RecordOperationsOnAFileThatIsNotOpenStopWith103) {
  kit::RecordFile f;
  uint8_t buf[71] = {};
  const std::function<void()> ops[] = {
      [&] { kit::RecordCount(f, "Zählen"); },
      [&] { kit::ReadRecords(f, 0, 1, buf, "Lesen"); },
      [&] { kit::WriteRecords(f, 0, 1, buf, "Schreiben"); },
      [&] { kit::SyncRecordFile(f, "Sichern"); },
  };
  for (const auto& op : ops) {
    try {
      op();
      ADD_FAILURE() << "no run-time error";
    } catch (const kit::RuntimeErrorExit& e) {
      EXPECT_EQ(e.code, 103);
      EXPECT_FALSE(e.place.empty());
    }
  }
}

TEST_F(FilesTest, RecordsAreReadAndWrittenByPositionAndSeenByASecondHandle) {
  WriteFile("rec.dat", std::string(10 * 3 + 4, 'x'));  // three records and a tail
  kit::RecordFile a, b;
  kit::OpenRecordFile(a, "rec.dat", 10);
  kit::OpenRecordFile(b, "rec.dat", 10);
  ASSERT_EQ(kit::TakeIoResult(), 0);
  EXPECT_EQ(kit::RecordCount(a, "a"), 3u);
  const uint8_t rec[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  kit::WriteRecords(a, 3, 1, rec, "a");  // over the tail
  kit::WriteRecords(a, 1, 1, rec, "a");  // in place
  uint8_t got[20];
  kit::ReadRecords(b, 2, 2, got, "b");   // the other handle sees both at once
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 20), "xxxxxxxxxx0123456789");
  EXPECT_EQ(kit::RecordCount(b, "b"), 4u);
  EXPECT_EQ(ReadFile("rec.dat"), "xxxxxxxxxx0123456789xxxxxxxxxx0123456789");
  kit::SyncRecordFile(a, "a");
  kit::CloseRecordFile(a);
  kit::CloseRecordFile(b);
  EXPECT_EQ(kit::TakeIoResult(), 0);
}

// Room set aside past the end changes neither the size nor a byte of the
// file (a reader counts no more records), the records then written there
// are read back as written, and on a file that is not open it does nothing.
TEST_F(FilesTest, RoomSetAsideForRecordsLeavesTheFileAsItWas) {
  WriteFile("rec.dat", std::string(10 * 2 + 3, 'x'));  // two records and a tail
  kit::RecordFile f;
  kit::OpenRecordFile(f, "rec.dat", 10);
  ASSERT_EQ(kit::TakeIoResult(), 0);
  kit::ReserveRecords(f, 2, 5000);
  EXPECT_EQ(kit::RecordCount(f, "r"), 2u);
  EXPECT_EQ(ReadFile("rec.dat"), std::string(23, 'x'));
  const uint8_t rec[20] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't'};
  kit::WriteRecords(f, 2, 2, rec, "r");
  EXPECT_EQ(kit::RecordCount(f, "r"), 4u);
  EXPECT_EQ(ReadFile("rec.dat"), std::string(20, 'x') + "abcdefghijklmnopqrst");
  kit::CloseRecordFile(f);
  kit::ReserveRecords(f, 0, 10);  // not open: nothing happens, nothing stops
  EXPECT_EQ(ReadFile("rec.dat"), std::string(20, 'x') + "abcdefghijklmnopqrst");
  EXPECT_EQ(kit::TakeIoResult(), 0);
}

TEST_F(FilesTest, FailingReadsAndWritesStopWithTheirNumber) {
  WriteFile("rec.dat", std::string(25, 'x'));
  struct Case {
    const char* what;
    const char* faultOp;
    int err;
    bool write;
    uint32_t pos;
    int code;
  };
  const Case cases[] = {
      {"a read past the end", "", 0, false, 3, 100},
      {"a read of a half record", "", 0, false, 2, 100},
      {"a read fault", "read", EIO, false, 0, 30},
      {"a full disk", "write", ENOSPC, true, 0, 101},
      {"a write fault", "write", EIO, true, 0, 29},
      {"a sync fault", "sync", EIO, true, 0, 29},
  };
  for (const Case& c : cases) {
    kit::RecordFile f;
    kit::OpenRecordFile(f, "rec.dat", 10);
    kit::SetFaultHook(FailOn(c.faultOp, c.err));
    uint8_t buf[10] = {};
    try {
      if (std::string(c.faultOp) == "sync") kit::SyncRecordFile(f, "Sichern");
      else if (c.write) kit::WriteRecords(f, c.pos, 1, buf, "Schreiben");
      else kit::ReadRecords(f, c.pos, 1, buf, "Lesen");
      ADD_FAILURE() << c.what << ": no run-time error";
    } catch (const kit::RuntimeErrorExit& e) {
      EXPECT_EQ(e.code, c.code) << c.what;
    }
    kit::SetFaultHook(nullptr);
    kit::CloseRecordFile(f);
  }
  EXPECT_EQ(ReadFile("rec.dat"), std::string(25, 'x'));
}

// A view of a file's records, all of them or a stretch from any position,
// holds exactly their stored bytes, every byte value among them, and
// nothing of a tail; a file shorter than the view asks for and a failing
// read stop the program as a read would.
TEST_F(FilesTest, AViewOfRecordsHoldsTheirBytesOrStopsAsAReadWould) {
  std::string bytes;
  for (int i = 0; i < 3 * 4096 + 7; ++i) bytes += char(i * 7 % 256);
  WriteFile("rec.dat", bytes);
  kit::RecordFile f;
  kit::OpenRecordFile(f, "rec.dat", 10);
  ASSERT_EQ(kit::TakeIoResult(), 0);
  const uint32_t count = kit::RecordCount(f, "a");
  {
    kit::RecordView view(f, count, "Lesen");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data()), size_t(count) * 10), bytes.substr(0, count * 10));
    kit::RecordView none(f, 0, "Lesen");
    EXPECT_EQ(none.data(), nullptr);
  }
  // Stretches from inside a page, from a page's start, across pages and
  // up to the last whole record.
  const uint32_t stretches[][2] = {{1, 3}, {409, 2}, {410, 500}, {1000, count - 1000}, {count - 1, 1}};
  for (const auto& [first, n] : stretches) {
    kit::RecordView view(f, first, n, "Lesen");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data()), size_t(n) * 10),
              bytes.substr(size_t(first) * 10, size_t(n) * 10))
        << first << " + " << n;
  }
  try {
    kit::RecordView view(f, count - 1, 2, "Lesen");
    ADD_FAILURE() << "a stretch past the last record: no run-time error";
  } catch (const kit::RuntimeErrorExit& e) {
    EXPECT_EQ(e.code, 100);
    EXPECT_EQ(e.place, "Lesen");
  }
  struct Case {
    const char* what;
    const char* faultOp;
    uint32_t count;
    int code;
  };
  const Case cases[] = {
      {"more records than the file holds", "", count + 1, 100},
      {"a read fault", "read", count, 30},
  };
  for (const Case& c : cases) {
    kit::SetFaultHook(FailOn(c.faultOp, EIO));
    try {
      kit::RecordView view(f, c.count, "Lesen");
      ADD_FAILURE() << c.what << ": no run-time error";
    } catch (const kit::RuntimeErrorExit& e) {
      EXPECT_EQ(e.code, c.code) << c.what;
      EXPECT_EQ(e.place, "Lesen") << c.what;
    }
    kit::SetFaultHook(nullptr);
  }
  kit::CloseRecordFile(f);
  EXPECT_EQ(kit::TakeIoResult(), 0);
}

// A hold keeps the file, not its lock: once the locked file is closed,
// another open of it with the lock succeeds while the hold is still kept,
// and the hold still reads the file after a rename replaced its name.
TEST_F(FilesTest, AHoldKeepsTheFileButNotItsLock) {
  WriteFile("rec.dat", "0123456789");
  kit::RecordFile f;
  f.exclusive = true;
  kit::OpenRecordFile(f, "rec.dat", 10);
  ASSERT_EQ(kit::TakeIoResult(), 0);
  const int hold = kit::HoldFile(f);
  ASSERT_GE(hold, 0);
  kit::CloseRecordFile(f);
  kit::RecordFile again;
  again.exclusive = true;
  kit::OpenRecordFile(again, "rec.dat", 10);
  EXPECT_EQ(kit::TakeIoResult(), 0);
  kit::CloseRecordFile(again);
  WriteFile("new.dat", "abcdefghij");
  kit::RenameFile("new.dat", "rec.dat");
  ASSERT_EQ(kit::TakeIoResult(), 0);
  char old[10] = {};
  EXPECT_EQ(pread(hold, old, sizeof old, 0), 10);
  EXPECT_EQ(std::string(old, 10), "0123456789");
  kit::LetGoOfFile(hold);
  EXPECT_EQ(kit::HoldFile(f), -1);  // a closed file has nothing to hold
}

TEST_F(FilesTest, ReplacingAFileKeepsTheOldContentUntilTheNewOneIsComplete) {
  struct Case {
    const char* op;
    int err;
    kit::ReplaceStep step;
    int code;
  };
  const Case cases[] = {
      {"writefile", EACCES, kit::ReplaceStep::kCreate, 5},
      {"writefilebytes", ENOSPC, kit::ReplaceStep::kWrite, 101},
      {"replacefile", EIO, kit::ReplaceStep::kClose, 29},
  };
  for (const Case& c : cases) {
    WriteFile("text.dat", "old\r\n");
    kit::SetFaultHook(FailOn(c.op, c.err));
    kit::ReplaceStep step = kit::ReplaceStep::kNone;
    EXPECT_FALSE(kit::WriteFileReplacing("text.dat", "new\r\n", &step)) << c.op;
    EXPECT_EQ(step, c.step) << c.op;
    EXPECT_EQ(kit::TakeIoResult(), c.code) << c.op;
    EXPECT_EQ(ReadFile("text.dat"), "old\r\n") << c.op;
    EXPECT_FALSE(Exists("text.dat.new")) << c.op;
  }
  kit::SetFaultHook(nullptr);
  kit::ReplaceStep step = kit::ReplaceStep::kCreate;
  EXPECT_TRUE(kit::WriteFileReplacing("text.dat", "new\r\n", &step));
  EXPECT_EQ(step, kit::ReplaceStep::kNone);
  EXPECT_EQ(ReadFile("text.dat"), "new\r\n");
  EXPECT_TRUE(kit::WriteFileReplacing("fresh.dat", ""));
  EXPECT_TRUE(Exists("fresh.dat"));
  // A read-only file or a directory under the name is not replaced.
  ASSERT_EQ(chmod("text.dat", 0444), 0);
  EXPECT_FALSE(kit::WriteFileReplacing("text.dat", "newer", &step));
  EXPECT_EQ(step, kit::ReplaceStep::kCreate);
  EXPECT_EQ(kit::TakeIoResult(), 5);
  EXPECT_EQ(ReadFile("text.dat"), "new\r\n");
  std::filesystem::create_directory("adir");
  EXPECT_FALSE(kit::WriteFileReplacing("adir", "x", &step));
  EXPECT_EQ(kit::TakeIoResult(), 5);
  EXPECT_TRUE(std::filesystem::is_directory("adir"));
}

// Output handed over in many small pieces and some large ones: the bytes
// arrive in order, and the old file stays under its name until the commit.
TEST_F(FilesTest, AStreamedReplacingWriteIsPutInPlaceOnlyWhenComplete) {
  WriteFile("out.dat", "old\r\n");
  std::string expected;
  {
    kit::ReplacingWriter w;
    ASSERT_TRUE(kit::BeginReplacing(w, "out.dat"));
    for (int i = 0; i < 20000; ++i) {
      std::string piece = "line " + std::to_string(i) + "\r\n";
      if (i % 5000 == 0) piece += std::string(kit::kReplaceChunk + 17, char('a' + i / 5000));
      expected += piece;
      ASSERT_TRUE(kit::AppendReplacing(w, piece));
    }
    EXPECT_EQ(ReadFile("out.dat"), "old\r\n");
    EXPECT_GT(ReadFile("out.dat.new").size(), 3 * kit::kReplaceChunk);  // written as it went
    kit::ReplaceStep step = kit::ReplaceStep::kCreate;
    EXPECT_TRUE(kit::CommitReplacing(w, &step));
    EXPECT_EQ(step, kit::ReplaceStep::kNone);
    EXPECT_EQ(kit::TakeIoResult(), 0);
  }
  EXPECT_EQ(ReadFile("out.dat"), expected);
  EXPECT_FALSE(Exists("out.dat.new"));
}

// A chunk that cannot be written midway, a commit that cannot put the file
// in place, a write given up, and a writer left unfinished (a run-time
// error on the way): the old file each time, no temporary file.
TEST_F(FilesTest, AStreamedReplacingWriteThatStopsKeepsTheOldFile) {
  const std::string big(3 * kit::kReplaceChunk, 'x');
  struct Case {
    const char* what;
    const char* op;  // the operation that fails
    int atCall;      // at its n-th call
    int err;
    bool abort;      // given up instead of committed
    kit::ReplaceStep step;
    int code;
  };
  const Case cases[] = {
      {"disk full at the second chunk", "writefilebytes", 2, ENOSPC, false, kit::ReplaceStep::kWrite, 101},
      {"rename fails", "replacefile", 1, EIO, false, kit::ReplaceStep::kClose, 29},
      {"given up", "", 0, 0, true, kit::ReplaceStep::kNone, 0},
  };
  for (const Case& c : cases) {
    WriteFile("out.dat", "old\r\n");
    int calls = 0;
    kit::SetFaultHook([&](std::string_view op, const std::string&) {
      return op == c.op && ++calls == c.atCall ? c.err : 0;
    });
    kit::ReplacingWriter w;
    ASSERT_TRUE(kit::BeginReplacing(w, "out.dat")) << c.what;
    for (int i = 0; i < 5; ++i) kit::AppendReplacing(w, std::string_view(big).substr(0, kit::kReplaceChunk));
    if (c.abort) {
      kit::AbortReplacing(w);
    } else {
      kit::ReplaceStep step = kit::ReplaceStep::kNone;
      EXPECT_FALSE(kit::CommitReplacing(w, &step)) << c.what;
      EXPECT_EQ(step, c.step) << c.what;
      EXPECT_EQ(kit::TakeIoResult(), c.code) << c.what;
    }
    kit::SetFaultHook(nullptr);
    EXPECT_EQ(ReadFile("out.dat"), "old\r\n") << c.what;
    EXPECT_FALSE(Exists("out.dat.new")) << c.what;
  }
  {
    kit::ReplacingWriter w;
    ASSERT_TRUE(kit::BeginReplacing(w, "out.dat"));
    kit::AppendReplacing(w, big);
    EXPECT_TRUE(Exists("out.dat.new"));
  }
  EXPECT_EQ(ReadFile("out.dat"), "old\r\n");
  EXPECT_FALSE(Exists("out.dat.new"));
}

TEST_F(FilesTest, ReadingAWholeFileTakesOnlyRegularFiles) {
  WriteFile("text.dat", std::string("a\0b\x1A", 4));
  std::string data;
  EXPECT_TRUE(kit::ReadWholeFile("text.dat", data));
  EXPECT_EQ(data, std::string("a\0b\x1A", 4));
  EXPECT_EQ(kit::TakeIoResult(), 0);
  ASSERT_EQ(mkfifo("pipe.dat", 0644), 0);
  std::filesystem::create_directory("adir");
  const std::pair<const char*, int> cases[] = {{"missing.dat", 2}, {"nodir/x", 3}, {"pipe.dat", 5}, {"adir", 5}};
  for (auto [name, code] : cases) {
    data = "stale";
    EXPECT_FALSE(kit::ReadWholeFile(name, data)) << name;
    EXPECT_EQ(kit::TakeIoResult(), code) << name;
    EXPECT_EQ(data, "") << name;
  }
}

TEST_F(FilesTest, ANameWithANulByteNamesNoFile) {
  WriteFile("a", "other file");
  const std::string bad("a\0b", 3);
  kit::RecordFile f;
  kit::OpenRecordFile(f, bad, 71);
  EXPECT_EQ(kit::TakeIoResult(), 2);
  kit::CreateRecordFile(f, bad, 71);
  EXPECT_EQ(kit::TakeIoResult(), 82);
  EXPECT_FALSE(kit::IsOpen(f));
  EXPECT_FALSE(kit::FileExists(bad));
  kit::EraseFile(bad);
  EXPECT_EQ(kit::TakeIoResult(), 2);
  kit::RenameFile("a", bad);
  EXPECT_EQ(kit::TakeIoResult(), 82);
  std::string data;
  EXPECT_FALSE(kit::ReadWholeFile(bad, data));
  EXPECT_EQ(kit::TakeIoResult(), 2);
  EXPECT_FALSE(kit::WriteFileReplacing(bad, "x"));
  EXPECT_EQ(kit::TakeIoResult(), 82);
  EXPECT_EQ(ReadFile("a"), "other file");
}

TEST_F(FilesTest, SameFileAsKnowsTheOpenFileUnderEveryNameOfIt) {
  WriteFile("log.dat", "0123456789");
  WriteFile("other.dat", "0123456789");
  std::filesystem::create_hard_link("log.dat", "link.dat");
  kit::RecordFile f;
  EXPECT_FALSE(kit::SameFileAs(f, "log.dat"));  // not open
  kit::OpenRecordFile(f, "log.dat", 10);
  ASSERT_EQ(kit::TakeIoResult(), 0);
  EXPECT_TRUE(kit::SameFileAs(f, "log.dat"));
  EXPECT_TRUE(kit::SameFileAs(f, "./link.dat"));
  EXPECT_FALSE(kit::SameFileAs(f, "other.dat"));  // same bytes, another file
  EXPECT_FALSE(kit::SameFileAs(f, "missing.dat"));
  EXPECT_FALSE(kit::SameFileAs(f, ""));
  kit::CloseRecordFile(f);
}

// A replacing write through a symlink replaces the file it leads to, also
// along a chain of links and to a file that does not exist yet; the links
// stay and the file keeps its permission bits.
TEST_F(FilesTest, AReplacingWriteThroughASymlinkReplacesItsTarget) {
  ASSERT_EQ(mkdir("stick", 0755), 0);
  WriteFile("stick/QUARNOC.DAT", "old");
  ASSERT_EQ(chmod("stick/QUARNOC.DAT", 0640), 0);
  ASSERT_EQ(symlink("stick/QUARNOC.DAT", "hop"), 0);
  ASSERT_EQ(symlink("hop", "QUARNOC.DAT"), 0);
  ASSERT_TRUE(kit::WriteFileReplacing("QUARNOC.DAT", "new"));
  struct stat st {};
  ASSERT_EQ(lstat("QUARNOC.DAT", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat("hop", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile("stick/QUARNOC.DAT"), "new");
  ASSERT_EQ(stat("stick/QUARNOC.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(Exists("QUARNOC.DAT.new"));
  EXPECT_FALSE(Exists("stick/QUARNOC.DAT.new"));

  ASSERT_EQ(symlink("stick/NEW.ADI", "OUT.ADI"), 0);  // dangling until written
  ASSERT_TRUE(kit::WriteFileReplacing("OUT.ADI", "adif"));
  ASSERT_EQ(lstat("OUT.ADI", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile("stick/NEW.ADI"), "adif");
}

// The temporary file of a replacing write is held locked while it is
// written: a second writer of the same name is refused with "in use" and
// leaves the first one's file alone, and the start's clean-up passes over it.
TEST_F(FilesTest, ATemporaryFileInUseIsNeitherTakenOverNorRemoved) {
  WriteFile("OUT.ADI", "old");
  WriteFile("OUT.ADI.new", "first writer");
  int first = open("OUT.ADI.new", O_RDWR);
  ASSERT_GE(first, 0);
  ASSERT_EQ(flock(first, LOCK_EX), 0);
  EXPECT_FALSE(kit::WriteFileReplacing("OUT.ADI", "second writer"));
  EXPECT_EQ(kit::TakeIoResult(), kit::ioerr::kLocked);
  EXPECT_FALSE(kit::RemoveLeftover("OUT.ADI.new"));
  EXPECT_EQ(ReadFile("OUT.ADI.new"), "first writer");
  EXPECT_EQ(ReadFile("OUT.ADI"), "old");
  close(first);
  EXPECT_TRUE(kit::RemoveLeftover("OUT.ADI.new"));
  EXPECT_FALSE(Exists("OUT.ADI.new"));
  EXPECT_TRUE(kit::WriteFileReplacing("OUT.ADI", "second writer"));
  EXPECT_EQ(ReadFile("OUT.ADI"), "second writer");
}

// The check after a QSO's sync: an open log stays open only while opening
// its name again would give the very same file, and succeed.
TEST_F(FilesTest, AFileStaysOpenUnderItsNameOnlyWhileTheNameStillLeadsToIt) {
  struct Case {
    const char* what;
    std::function<void()> change;  // done to the file behind the program's back
    bool stays;
  };
  const std::vector<Case> cases = {
      {"unchanged", [] {}, true},
      {"written by another program", [] { WriteFile("log.dat", std::string(142, 'y')); }, true},
      {"a copy renamed over it", [] {
         WriteFile("copy.dat", ReadFile("log.dat"));
         ASSERT_EQ(std::rename("copy.dat", "log.dat"), 0);
       }, false},
      {"removed", [] { ASSERT_EQ(unlink("log.dat"), 0); }, false},
      {"renamed away", [] { ASSERT_EQ(std::rename("log.dat", "old.dat"), 0); }, false},
      {"made read-only", [] { ASSERT_EQ(chmod("log.dat", 0444), 0); }, false},
      {"given other permissions", [] { ASSERT_EQ(chmod("log.dat", 0600), 0); }, false},
      {"the status call fails", [] { kit::SetFaultHook(FailOn("stat", EIO)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("old.dat");
    WriteFile("log.dat", std::string(71, 'x'));
    ASSERT_EQ(chmod("log.dat", 0644), 0);
    kit::RecordFile f{-1, 0, {}, true};
    kit::OpenRecordFile(f, "log.dat", 71);
    ASSERT_TRUE(kit::IsOpen(f));
    c.change();
    kit::FileStamp stamp;
    EXPECT_EQ(kit::StillOpenUnder(f, "log.dat", stamp), c.stays);
    if (c.stays) {
      // The stamp is the one a status call on the open file shows.
      kit::FileStamp held;
      EXPECT_EQ(kit::RecordCount(f, "log.dat", held), uint32_t(std::filesystem::file_size("log.dat") / 71));
      EXPECT_EQ(stamp, held);
    }
    kit::SetFaultHook(nullptr);
    kit::CloseRecordFile(f);
  }
  // Another name for the same file is not the name it was opened under.
  WriteFile("log.dat", std::string(71, 'x'));
  kit::RecordFile f;
  kit::OpenRecordFile(f, "log.dat", 71);
  kit::FileStamp stamp;
  EXPECT_FALSE(kit::StillOpenUnder(f, "./log.dat", stamp));
  kit::CloseRecordFile(f);
  EXPECT_FALSE(kit::StillOpenUnder(f, "log.dat", stamp));
}
