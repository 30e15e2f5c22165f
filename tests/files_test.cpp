// The file layer: records in and out, the error codes, the run-time error
// report, and the steps that tests can make fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <regex>

#include "console/exit.h"
#include "console/files.h"
#include "tests/support/support.h"

namespace {

using FilesTest = InTempDir;

Bytes Record(std::uint8_t fill, std::size_t size = 8) { return Bytes(size, fill); }

TEST(IoErrorCodes, MapTheSystemErrorsToTheProgramsCodes) {
  struct Case {
    int os_error;
    FileStep step;
    int code;
  };
  const Case cases[] = {
      {ENOENT, FileStep::Open, 2},     {ENOTDIR, FileStep::Open, 3},   {ENAMETOOLONG, FileStep::Open, 3},
      {ELOOP, FileStep::Open, 3},      {EMFILE, FileStep::Create, 4},  {ENFILE, FileStep::Open, 4},
      {EACCES, FileStep::Create, 5},   {EPERM, FileStep::Erase, 5},    {EISDIR, FileStep::Open, 5},
      {EROFS, FileStep::Create, 5},    {EBADF, FileStep::Read, 6},     {EIO, FileStep::Read, 100},
      {EIO, FileStep::Write, 101},     {EIO, FileStep::Flush, 101},    {ENOSPC, FileStep::Write, 101},
      {EDQUOT, FileStep::Write, 101},  {EXDEV, FileStep::Rename, 17},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IoErrorCode(c.os_error, c.step), c.code) << "errno " << c.os_error;
  }
}

TEST_F(FilesTest, RecordsReadBackInOrderAndAtEndFollowsThePosition) {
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
  ProgramExit end = EndOf([&] { OpenRecordFile(file, "NONE.DAT", 8); });
  EXPECT_EQ(end.code, 2);
  EXPECT_TRUE(std::regex_match(end.report, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
      << end.report;
}

TEST_F(FilesTest, AShortRecordIsError100AndReadingPastTheEndToo) {
  WriteFileBytes("S.DAT", Bytes(12, 7));
  RecordFile file;
  OpenRecordFile(file, "S.DAT", 8);
  Bytes record(8);
  ReadRecord(file, record);
  EXPECT_EQ(EndOf([&] { ReadRecord(file, record); }).code, 100);

  OpenRecordFile(file, "S.DAT", 8);
  EXPECT_EQ(EndOf([&] { SkipRecords(file, 2); }).code, 100);
}

TEST_F(FilesTest, AFullDiskIsError101AtTheWrite) {
  std::filesystem::create_symlink("/dev/full", "FULL.DAT");
  RecordFile file;
  CreateRecordFile(file, "FULL.DAT", 8);
  ProgramExit end = EndOf([&] { WriteRecord(file, Record(1)); });
  EXPECT_EQ(end.code, 101);
  EXPECT_EQ(end.report.substr(0, 18), "Runtime error 101 ");
}

TEST_F(FilesTest, ClosingAFileThatIsNotOpenIsError103) {
  RecordFile file;
  EXPECT_EQ(EndOf([&] { CloseRecordFile(file); }).code, 103);
}

TEST_F(FilesTest, AnInjectedFailureHitsExactlyTheChosenStep) {
  RecordFile file;
  FailFileStep(2, EACCES);
  CreateRecordFile(file, "F.DAT", 8);
  ProgramExit end = EndOf([&] { WriteRecord(file, Record(1)); });
  EXPECT_EQ(end.code, 5);
  EXPECT_EQ(std::filesystem::file_size("F.DAT"), 0u) << "a failed write writes nothing";
  WriteRecord(file, Record(2));  // the failure was for one step only
  CloseRecordFile(file);
  EXPECT_EQ(ReadFileBytes("F.DAT"), Record(2));
}

TEST_F(FilesTest, TryOpenTextReportsWithoutEndingAndLastIoErrorClears) {
  RecordFile file;
  TryOpenText(file, "ABSENT");
  EXPECT_EQ(LastIoError(), 2);
  EXPECT_EQ(LastIoError(), 0);

  std::filesystem::create_directory("WORLD.DAT");
  TryOpenText(file, "WORLD.DAT");
  EXPECT_EQ(LastIoError(), 5) << "a directory does not open as a file";

  WriteFileBytes("THERE", Bytes(3, 0));
  TryOpenText(file, "THERE");
  EXPECT_EQ(LastIoError(), 0);
  CloseRecordFile(file);
}

TEST_F(FilesTest, ReplaceMakesTheTemporaryFileTheTargetAndLeavesNoTemporary) {
  WriteFileBytes("T.DAT", Record(9));
  RecordFile file;
  CreateRecordFile(file, "T.TMP", 8);
  WriteRecord(file, Record(4));
  ReplaceWithRecordFile(file, "T.DAT");
  EXPECT_EQ(ReadFileBytes("T.DAT"), Record(4));
  EXPECT_FALSE(std::filesystem::exists("T.TMP"));
}

TEST_F(FilesTest, EachStepOfAReplaceCanFailAndTheTargetStaysWhole) {
  for (int step = 1; step <= 4; ++step) {
    WriteFileBytes("T.DAT", Record(9));
    RecordFile file;
    CreateRecordFile(file, "T.TMP", 8);
    WriteRecord(file, Record(4));
    FailFileStep(step, EIO);
    EndOf([&] { ReplaceWithRecordFile(file, "T.DAT"); });
    Bytes target = ReadFileBytes("T.DAT");
    EXPECT_TRUE(target == Record(9) || target == Record(4)) << "step " << step;
  }
}

TEST_F(FilesTest, ReadsLargerThanTheReadAheadBlockComeBackWhole) {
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

}  // namespace
