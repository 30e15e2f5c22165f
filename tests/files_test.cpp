// The file layer: records in and out, the error codes, the run-time error
// report, and the steps that tests can make fail.
#include "files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>

#include "state/exit.h"
#include "tests/support/file_faults.h"
#include "tests/support/support.h"

namespace {

// The tests name their files without a directory and reuse names such as T.DAT, so they depend on
// the base class for a directory of their own.
class FilesTest : public InTempDir {
 protected:
  // Steps are counted from the call of FailStep, so where a test places that call decides which
  // operation a number means.
  FileFaults faults_;
};

// The default size matches the record size of 8 that most tests here give their files; the two
// must agree where a record is written.
Bytes Record(std::uint8_t fill, std::size_t size = 8) { return Bytes(size, fill); }

// A device as a record file to write to: the file layer opens no device
// itself, so the descriptor is put in place by hand.
void AttachDevice(RecordFile& file, const char* device, std::size_t record_size) {
  // Fills in the fields that a normal open would set. The assertion leaves only this helper when
  // it fails, not the test that called it.
  file.name = device;
  file.record_size = record_size;
  file.handle = ::open(device, O_WRONLY | O_CLOEXEC);
  ASSERT_GE(file.handle, 0) << device;
}

// The code depends on the step as well as on the system's error: EIO is 100 from a read but 101
// from a write or a flush. ENXIO is what opening a socket's name gives, and it must come out as 5
// like the other things that are not regular files.
TEST(IoErrorCodes, MapTheSystemErrorsToTheProgramsCodes) {
  struct Case {
    int os_error;
    FileStep step;
    int code;
  };
  const Case cases[] = {
      {ENOENT, FileStep::Open, 2},       {ENOTDIR, FileStep::Open, 3},
      {ENAMETOOLONG, FileStep::Open, 3}, {ELOOP, FileStep::Open, 3},
      {EMFILE, FileStep::Create, 4},     {ENFILE, FileStep::Open, 4},
      {EACCES, FileStep::Create, 5},     {EPERM, FileStep::Erase, 5},
      {EISDIR, FileStep::Open, 5},       {EROFS, FileStep::Create, 5},
      {EBADF, FileStep::Read, 6},        {EIO, FileStep::Read, 100},
      {EIO, FileStep::Write, 101},       {EIO, FileStep::Flush, 101},
      {ENOSPC, FileStep::Write, 101},    {EDQUOT, FileStep::Write, 101},
      {EXDEV, FileStep::Rename, 17},     {ENXIO, FileStep::Open, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IoErrorCode(c.os_error, c.step), c.code) << "errno " << c.os_error;
  }
}

TEST_F(FilesTest, RecordsReadBackInOrderAndAtEndFollowsThePosition) {
  // Three records of 8 bytes make 24. After reading the first and skipping the second, the third
  // is still ahead, so AtEnd must be false there and true only once it has been read.
  RecordFile file;
  CreateRecordFile(file, "R.DAT", 8);
  for (int fill = 1; fill <= 3; ++fill) WriteRecord(file, Record(static_cast<std::uint8_t>(fill)));
  CloseRecordFile(file);
  EXPECT_EQ(std::filesystem::file_size("R.DAT"), 24u);

  OpenRecordFile(file, "R.DAT", 8);
  Bytes record(8);
  ReadRecord(file, record);
  EXPECT_EQ(record, Record(1));
  SkipRecords(file, 1);
  EXPECT_FALSE(AtEnd(file));
  ReadRecord(file, record);
  EXPECT_EQ(record, Record(3));
  EXPECT_TRUE(AtEnd(file));
  CloseRecordFile(file);
}

TEST_F(FilesTest, AMissingFileEndsTheProgramWithCode2AndTheReport) {
  RecordFile file;
  // EndOf runs the code and hands back the program's end as a value, the exit code and the report,
  // so the test itself goes on.
  ProgramExit end = EndOf([&] { OpenRecordFile(file, "NONE.DAT", 8); });
  EXPECT_EQ(end.code, 2);
  EXPECT_TRUE(
      std::regex_match(end.report, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
      << end.report;
}

TEST_F(FilesTest, AShortRecordIsError100AndReadingPastTheEndToo) {
  // Twelve bytes are one whole record and 4 bytes of a second, so the first read succeeds and the
  // next one comes up short.
  WriteFileBytes("S.DAT", Bytes(12, 7));
  RecordFile file;
  OpenRecordFile(file, "S.DAT", 8);
  Bytes record(8);
  ReadRecord(file, record);
  EXPECT_EQ(EndOf([&] { ReadRecord(file, record); }).code, 100);

  OpenRecordFile(file, "S.DAT", 8);
  // Two records would need 16 bytes of the 12. Skipping has to notice this itself, as a plain seek
  // beyond the end of a file succeeds.
  EXPECT_EQ(EndOf([&] { SkipRecords(file, 2); }).code, 100);
}

TEST_F(FilesTest, AFullDiskIsError101AtTheWrite) {
  RecordFile file;
  // Every write to /dev/full fails with ENOSPC. The failure must show at WriteRecord, so a record
  // may not wait in a buffer until the file is closed.
  AttachDevice(file, "/dev/full", 8);
  ProgramExit end = EndOf([&] { WriteRecord(file, Record(1)); });
  EXPECT_EQ(end.code, 101);
  EXPECT_EQ(end.report.substr(0, 18), "Runtime error 101 ");
}

TEST_F(FilesTest, ClosingAFileThatIsNotOpenIsError103) {
  RecordFile file;
  // A RecordFile that was never opened must be recognisable as such from its initial values.
  EXPECT_EQ(EndOf([&] { CloseRecordFile(file); }).code, 103);
}

TEST_F(FilesTest, AnInjectedFailureHitsExactlyTheChosenStep) {
  RecordFile file;
  // Counting starts here, so creating the file is step 1 and the write is step 2. EACCES maps to
  // 5, a code that a full disk or a bad device would not give, which shows that the failure is the
  // injected one.
  faults_.FailStep(2, EACCES);
  CreateRecordFile(file, "F.DAT", 8);
  ProgramExit end = EndOf([&] { WriteRecord(file, Record(1)); });
  EXPECT_EQ(end.code, 5);
  EXPECT_EQ(std::filesystem::file_size("F.DAT"), 0u) << "a failed write writes nothing";
  WriteRecord(file, Record(2));  // the failure was for one step only
  CloseRecordFile(file);
  // One record and not two: the failed write neither left bytes behind nor moved the position.
  EXPECT_EQ(ReadFileBytes("F.DAT"), Record(2));
}

// The error code is returned where OpenRecordFile would end the program. On 0 the file is open and
// the caller has to close it.
TEST_F(FilesTest, TryOpenTextReportsWithoutEnding) {
  RecordFile file;
  EXPECT_EQ(TryOpenText(file, "ABSENT"), 2);

  std::filesystem::create_directory("WORLD.DAT");
  EXPECT_EQ(TryOpenText(file, "WORLD.DAT"), 5) << "a directory does not open as a file";

  WriteFileBytes("THERE", Bytes(3, 0));
  EXPECT_EQ(TryOpenText(file, "THERE"), 0);
  CloseRecordFile(file);
}

// The records go to T.TMP; T.DAT gets them only through ReplaceWithRecordFile, which also finishes
// with the file, so no close follows.
TEST_F(FilesTest, ReplaceMakesTheTemporaryFileTheTargetAndLeavesNoTemporary) {
  WriteFileBytes("T.DAT", Record(9));
  RecordFile file;
  CreateReplacement(file, "T.DAT", "T.TMP", 8);
  WriteRecord(file, Record(4));
  ReplaceWithRecordFile(file);
  EXPECT_EQ(ReadFileBytes("T.DAT"), Record(4));
  EXPECT_FALSE(std::filesystem::exists("T.TMP"));
}

TEST_F(FilesTest, EachStepOfAReplaceCanFailAndTheTargetStaysWhole) {
  // FailStep is called after the record is written, so steps 1 to 4 all fall inside
  // ReplaceWithRecordFile. A failure before the new file takes the name leaves the 9s, a later one
  // the 4s, and both are accepted; a mixture or a cut file is not. A failed turn may leave T.TMP
  // behind, which the next turn's CreateReplacement has to cope with.
  for (int step = 1; step <= 4; ++step) {
    WriteFileBytes("T.DAT", Record(9));
    RecordFile file;
    CreateReplacement(file, "T.DAT", "T.TMP", 8);
    WriteRecord(file, Record(4));
    faults_.FailStep(step, EIO);
    EndOf([&] { ReplaceWithRecordFile(file); });
    Bytes target = ReadFileBytes("T.DAT");
    EXPECT_TRUE(target == Record(9) || target == Record(4)) << "step " << step;
  }
}

TEST_F(FilesTest, ReadsLargerThanTheReadAheadBlockComeBackWhole) {
  // Each record is filled with its own number, 0 to 99, so a block read twice, dropped or joined
  // at the wrong place shows as a wrong byte in a known record.
  const std::size_t size = 6779;
  RecordFile file;
  CreateRecordFile(file, "BIG.DAT", size);
  for (int k = 0; k < 100; ++k) WriteRecord(file, Record(static_cast<std::uint8_t>(k), size));
  CloseRecordFile(file);
  OpenRecordFile(file, "BIG.DAT", size);
  Bytes record(size);
  for (int k = 0; k < 100; ++k) {
    ReadRecord(file, record);
    ASSERT_EQ(record, Record(static_cast<std::uint8_t>(k), size)) << "record " << k + 1;
  }
  EXPECT_TRUE(AtEnd(file));
  CloseRecordFile(file);
}

// Records of the size of a map, so that copies end off a page boundary.
constexpr std::size_t kBigRecord = 6779;
// Both ends are included, and a first beyond the last gives no bytes: the case that copies nothing
// at the end of the source asks for records 6 to 5.
Bytes Records(int first, int last) {
  Bytes bytes;
  for (int k = first; k <= last; ++k) {
    const Bytes record = Record(static_cast<std::uint8_t>(k), kBigRecord);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Copies as both paths take them: in the kernel, and through the buffer that
// serves where the kernel cannot copy.
class CopyTest : public InTempDir, public ::testing::WithParamInterface<bool> {
 protected:
  // The base's SetUp has to be called by hand because this one overrides it, and without it the
  // test would not get its directory. The parameter is true for the kernel's copy and false for
  // the buffer.
  void SetUp() override {
    InTempDir::SetUp();
    faults_.AllowKernelCopy(GetParam());
  }
  FileFaults faults_;
};

TEST_P(CopyTest, CopiesCarryTheRecordsOnAndBothFilesGoOnFromThere) {
  struct Case {
    const char* what;
    int read_first;  // records read from the source before the copy
    int count;       // records to copy; -1: all that are left
    int copied;      // the records that land in the target
  };
  // The source holds records 1 to 5. In the case of reads that ran ahead, 2 are read and 3 to 5
  // must be copied, although the file layer may have taken more from the descriptor than it has
  // handed out; a copy from the descriptor's own position would lose records.
  const Case cases[] = {
      {"some from the start", 0, 3, 3},      {"some after a read", 1, 2, 2},
      {"the rest from the start", 0, -1, 5}, {"the rest after reads that ran ahead", 2, -1, 3},
      {"the rest at the end", 5, -1, 0},     {"none", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes("FROM.DAT", Records(1, 5));
    RecordFile from, to;
    OpenRecordFile(from, "FROM.DAT", kBigRecord);
    CreateRecordFile(to, "TO.DAT", kBigRecord);
    Bytes record(kBigRecord);
    for (int k = 0; k < c.read_first; ++k) ReadRecord(from, record);
    // The fills 0xA0 before the copy and 0xB0 after it occur nowhere in the source, so the copied
    // records must land exactly between them.
    WriteRecord(to, Record(0xA0, kBigRecord));

    const long steps = faults_.StepsTaken();
    if (c.count < 0) {
      EXPECT_EQ(CopyRemainingRecords(from, to), static_cast<std::uint64_t>(c.copied));
    } else {
      CopyRecords(from, to, c.count);
    }
    // A copy counts as one step however many records it carries, and so can be failed as a whole.
    // Copying the rest is a step even when nothing is left; only a count of 0 takes none.
    EXPECT_EQ(faults_.StepsTaken() - steps, c.count == 0 ? 0 : 1) << "one step, none for nothing";

    // The first record the copy left alone: 1 read and 2 copied give 4, which must be the next one
    // read. A result of 6 means that the source is used up.
    const int next = c.read_first + c.copied + 1;
    if (next <= 5) {
      ReadRecord(from, record);
      EXPECT_EQ(record, Record(static_cast<std::uint8_t>(next), kBigRecord))
          << "the source goes on";
    }
    // The record numbered next has been read by now if there was one. With next at 4, record 5 is
    // still to come; at 5 or 6 nothing is.
    EXPECT_EQ(AtEnd(from), next >= 5);
    WriteRecord(to, Record(0xB0, kBigRecord));
    EXPECT_TRUE(AtEnd(to)) << "the target's position is behind what it holds";
    CloseRecordFile(from);
    CloseRecordFile(to);

    Bytes expected = Record(0xA0, kBigRecord);
    const Bytes copied = Records(c.read_first + 1, c.read_first + c.copied);
    expected.insert(expected.end(), copied.begin(), copied.end());
    const Bytes last = Record(0xB0, kBigRecord);
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_TRUE(ReadFileBytes("TO.DAT") == expected)
        << "the target holds what was copied, in place";
  }
}

// Too few records, or a part of one at the end, fails as the read of it
// would: error 100, once the whole records before it are copied.
TEST_P(CopyTest, AShortSourceIsError100AfterTheWholeRecords) {
  // In the second and third cases the source is three whole records and 100 bytes of 0xEE. None of
  // those bytes may reach the target, which must end on a whole record.
  struct Case {
    const char* what;
    std::size_t tail;  // bytes of a part record after the three whole ones
    int count;         // -1: all that are left
  };
  const Case cases[] = {
      {"more records asked for than there are", 0, 4},
      {"a part record within the count", 100, 4},
      {"a part record at the end of the rest", 100, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes source = Records(1, 3);
    source.resize(source.size() + c.tail, 0xEE);
    WriteFileBytes("FROM.DAT", source);
    RecordFile from, to;
    OpenRecordFile(from, "FROM.DAT", kBigRecord);
    CreateRecordFile(to, "TO.DAT", kBigRecord);
    const ProgramExit end = EndOf([&] {
      if (c.count < 0) {
        CopyRemainingRecords(from, to);
      } else {
        CopyRecords(from, to, c.count);
      }
    });
    EXPECT_EQ(end.code, 100);
    EXPECT_TRUE(ReadFileBytes("TO.DAT") == Records(1, 3));
  }
}

// Neither /dev/null nor /dev/full is a file that the kernel copies to, so
// with the kernel allowed these also take the way from its copy to the buffer.
TEST_P(CopyTest, ATargetTheKernelCannotCopyToStillGetsTheRecords) {
  WriteFileBytes("FROM.DAT", Records(1, 2));
  RecordFile from, to;
  OpenRecordFile(from, "FROM.DAT", kBigRecord);
  AttachDevice(to, "/dev/null", kBigRecord);
  // Nothing can be read back from /dev/null, so the number of records returned and the source
  // standing at its end are the evidence that both were passed on.
  EXPECT_EQ(CopyRemainingRecords(from, to), 2u);
  EXPECT_TRUE(AtEnd(from));
}

// Whichever way the copy goes, the caller must see the same code that a failed WriteRecord gives.
TEST_P(CopyTest, AFullDiskIsError101AtTheCopy) {
  WriteFileBytes("FROM.DAT", Records(1, 2));
  RecordFile from, to;
  OpenRecordFile(from, "FROM.DAT", kBigRecord);
  AttachDevice(to, "/dev/full", kBigRecord);
  EXPECT_EQ(EndOf([&] { CopyRemainingRecords(from, to); }).code, 101);
}

// Bool supplies false and then true; the names replace the bare 0 and 1 that the test names would
// otherwise end in.
INSTANTIATE_TEST_SUITE_P(InTheKernelAndThroughABuffer, CopyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "InTheKernel" : "ThroughABuffer";
                         });

// Whatever had the name of a file the editor creates is removed by its name,
// and what a link there led to is never touched.
TEST_F(FilesTest, ACreatedFileIsANewFileWhateverHadItsName) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    void (*plant)();
  };
  // The file left behind has 20 bytes against the 8 written, so reusing it without truncation
  // would show. For the hard link the opposite holds: truncating in place would destroy VICTIM, as
  // both names are one file. The new file therefore has to come from removing the name and
  // creating it again.
  const Case cases[] = {
      {"a file left behind", [] { WriteFileBytes("NEW.TMP", Record(1, 20)); }},
      {"a link to a file", [] { fs::create_symlink("VICTIM", "NEW.TMP"); }},
      {"a hard link to a file", [] { fs::create_hard_link("VICTIM", "NEW.TMP"); }},
      {"a link that leads nowhere", [] { fs::create_symlink("NOWHERE", "NEW.TMP"); }},
      {"a link to a directory", [] { fs::create_symlink("DIRECTORY", "NEW.TMP"); }},
  };
  fs::create_directory("DIRECTORY");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes("VICTIM", Record(7));
    c.plant();
    RecordFile file;
    CreateRecordFile(file, "NEW.TMP", 8);
    WriteRecord(file, Record(4));
    CloseRecordFile(file);
    // symlink_status looks at the name itself; status would follow a link and accept one that
    // leads to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("NEW.TMP")));
    EXPECT_EQ(ReadFileBytes("NEW.TMP"), Record(4));
    EXPECT_EQ(ReadFileBytes("VICTIM"), Record(7));
    EXPECT_FALSE(fs::exists("NOWHERE"));
    EXPECT_TRUE(fs::is_empty("DIRECTORY"));
    // The name must be free for the next case, since creating a link fails where something already
    // exists.
    fs::remove("NEW.TMP");
  }
  // A directory is the exception: it is not removed to make room, and the creation ends with error
  // 5.
  fs::create_directory("NEW.TMP");
  RecordFile file;
  EXPECT_EQ(EndOf([&] { CreateRecordFile(file, "NEW.TMP", 8); }).code, 5);
  EXPECT_TRUE(fs::is_directory("NEW.TMP"));
}

// Only a regular file opens, through a link too; anything else is error 5 at
// once, never a wait. A FIFO would block an open for reading for good, and
// a read after an open for writing.
TEST_F(FilesTest, AnythingButARegularFileIsError5AndNothingWaits) {
  namespace fs = std::filesystem;
  ASSERT_EQ(mkfifo("FIFO", 0600), 0);
  // Binding is enough to put the socket's name in the directory; nothing has to listen or connect.
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "SOCKET");
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("FIFO", "LINK.FIFO");
  // Opening /dev/zero and reading from it would both succeed, so only a look at the kind of file
  // can turn it away.
  fs::create_symlink("/dev/zero", "LINK.DEVICE");
  fs::create_directory("DIRECTORY");
  for (const char* name : {"FIFO", "SOCKET", "LINK.FIFO", "LINK.DEVICE", "DIRECTORY"}) {
    SCOPED_TRACE(name);
    // An open that waits would hang the whole test run, so the work is given a limit and yields no
    // value when it exceeds it. The two codes are packed into one number: 5 from OpenRecordFile
    // and 5 from TryOpenText make 55.
    const std::optional<int> opened = ResultWithin(5, [name] {
      RecordFile file;
      const int code = EndOf([&] {
                         OpenRecordFile(file, name, 8);
                         Bytes record(8);
                         ReadRecord(file, record);
                       }).code;
      return code * 10 + TryOpenText(file, name);
    });
    EXPECT_EQ(opened, 5 * 10 + 5) << "the open waited, or did not fail with error 5";
  }
  close(listening);
}

// A replacement goes in where a link leads: the link stays, the file it leads
// to gets the new records, and the temporary file lies beside that file.
TEST_F(FilesTest, AReplacementThroughLinksReplacesTheFileTheyLeadTo) {
  namespace fs = std::filesystem;
  fs::create_directory("shared");
  WriteFileBytes("shared/REAL.DAT", Record(9));
  // A relative link is resolved from the directory it lies in, so this one leads to
  // shared/REAL.DAT. T.DAT reaches the file through two links, and both have to be followed.
  fs::create_symlink("REAL.DAT", "shared/LINK.DAT");
  fs::create_symlink("shared/LINK.DAT", "T.DAT");
  RecordFile file;
  CreateReplacement(file, "T.DAT", "T.TMP", 8);
  // Beside the real file the final rename stays within one directory; from another file system it
  // would fail with EXDEV.
  EXPECT_TRUE(fs::exists("shared/T.TMP"));
  EXPECT_FALSE(fs::exists(fs::symlink_status("T.TMP")));
  WriteRecord(file, Record(4));
  ReplaceWithRecordFile(file);
  EXPECT_EQ(fs::read_symlink("T.DAT"), "shared/LINK.DAT");
  EXPECT_EQ(fs::read_symlink("shared/LINK.DAT"), "REAL.DAT");
  EXPECT_EQ(ReadFileBytes("shared/REAL.DAT"), Record(4));
  EXPECT_FALSE(fs::exists("shared/T.TMP"));
}

// Asked to replace a link itself, a replacement takes the link's place in
// the directory and never writes, nor takes the mode of, what it leads to.
TEST_F(FilesTest, AReplacementOfALinkItselfLeavesWhatItLeadsTo) {
  namespace fs = std::filesystem;
  fs::create_directory("shared");
  WriteFileBytes("shared/REAL.DAT", Record(9));
  // Read-only, so that the new file's owner-write bit, checked below, shows that its mode was not
  // taken from here.
  fs::permissions("shared/REAL.DAT", fs::perms::owner_read);
  // The second link leads nowhere. That is no error when the link itself is replaced, while a
  // replacement that follows links ends with error 2.
  for (const char* leads_to : {"shared/REAL.DAT", "gone/REAL.DAT"}) {
    SCOPED_TRACE(leads_to);
    // Finds nothing on the first turn, which is no error, and on the second removes the regular
    // file that took the link's place.
    fs::remove("T.DAT");
    fs::create_symlink(leads_to, "T.DAT");
    RecordFile file;
    CreateReplacement(file, "T.DAT", "T.TMP", 8, LinkAtTarget::Replace);
    EXPECT_TRUE(fs::exists("T.TMP"));
    WriteRecord(file, Record(4));
    ReplaceWithRecordFile(file);
    EXPECT_FALSE(fs::is_symlink("T.DAT"));
    EXPECT_EQ(ReadFileBytes("T.DAT"), Record(4));
    EXPECT_NE(fs::status("T.DAT").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(ReadFileBytes("shared/REAL.DAT"), Record(9));
    EXPECT_FALSE(fs::exists("shared/T.TMP"));
    EXPECT_FALSE(fs::exists("gone"));
  }
}

TEST_F(FilesTest, AReplacementForALinkThatLeadsNowhereIsError2AndMakesNoFile) {
  namespace fs = std::filesystem;
  fs::create_symlink("gone/REAL.DAT", "T.DAT");
  RecordFile file;
  // The failure must come when the replacement is created, before a record is written, and the
  // missing directory must not be made to satisfy the link.
  EXPECT_EQ(EndOf([&] { CreateReplacement(file, "T.DAT", "T.TMP", 8); }).code, 2);
  EXPECT_EQ(fs::read_symlink("T.DAT"), "gone/REAL.DAT");
  EXPECT_FALSE(fs::exists(fs::symlink_status("T.TMP")));
  EXPECT_FALSE(fs::exists("gone"));
}

// One whole replacement, for the tests that look only at the attributes of the file it leaves.
void ReplaceT(std::uint8_t fill) {
  RecordFile file;
  CreateReplacement(file, "T.DAT", "T.TMP", 8);
  WriteRecord(file, Record(fill));
  ReplaceWithRecordFile(file);
}

TEST_F(FilesTest, AReplacementKeepsTheModeOfTheFileItReplaces) {
  // The mode 0444 shows that a read-only target can be replaced and stays read-only, and 02755
  // that the set-group-ID bit survives, which a change of owner or group can clear.
  for (mode_t mode : {0600u, 0640u, 0664u, 0444u, 02755u}) {
    SCOPED_TRACE(mode);
    WriteFileBytes("T.DAT", Record(9));
    ASSERT_EQ(chmod("T.DAT", mode), 0);
    ReplaceT(4);
    struct stat status {};
    ASSERT_EQ(stat("T.DAT", &status), 0);
    // The mask drops the file type and keeps the permission bits with the three special ones above
    // them.
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(ReadFileBytes("T.DAT"), Record(4));
  }
}

TEST_F(FilesTest, AReplacementKeepsTheOwnerAndGroupOfTheFileItReplaces) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  WriteFileBytes("T.DAT", Record(9));
  // The system takes plain numbers, so no such user or group has to exist. A file newly made by
  // root would belong to user 0 unless the replacement sets the owner.
  ASSERT_EQ(chown("T.DAT", 4321, 8765), 0);
  ReplaceT(4);
  struct stat status {};
  ASSERT_EQ(stat("T.DAT", &status), 0);
  EXPECT_EQ(status.st_uid, 4321u);
  EXPECT_EQ(status.st_gid, 8765u);
}

}  // namespace
