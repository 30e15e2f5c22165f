// Files of fixed-size records, read and written one after another, with an
// I/O check after every step: a failed step ends the program with the
// run-time error report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct RecordFile {
  std::string name;                 // in the current directory
  std::size_t record_size = 0;      // bytes a record
  int handle = -1;                  // the operating system's descriptor while open
  std::uint64_t position = 0;       // byte offset of the next record
  std::vector<std::uint8_t> ahead;  // bytes read from the disk but not yet handed out
  std::size_t ahead_used = 0;       // of those, the ones already handed out
  bool reads_ahead = false;         // read from before: the next reads fetch a block ahead

  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  // A file still open when the program ends is closed by the system; this
  // does the same for one left open by a run that ended early in a test.
  ~RecordFile();
};

// Run-time error codes.
namespace io {
constexpr int kFileNotFound = 2, kPathNotFound = 3, kTooManyOpenFiles = 4, kAccessDenied = 5;
constexpr int kInvalidHandle = 6, kDiskRead = 100, kDiskWrite = 101, kFileNotOpen = 103;
}  // namespace io

// What a file step is doing, which decides how an operating system error reads.
enum class FileStep { Open, Create, Read, Write, Close, Erase, Rename, Flush };

void OpenRecordFile(RecordFile& file, std::string_view name, std::size_t record_size);
void CreateRecordFile(RecordFile& file, std::string_view name, std::size_t record_size);
void ReadRecord(RecordFile& file, std::span<std::uint8_t> record);
void SkipRecords(RecordFile& file, std::uint64_t count);  // as if read, without the bytes
void WriteRecord(RecordFile& file, std::span<const std::uint8_t> record);
// Copy count records, or every record left, from one file's position to the
// other's, as that many ReadRecord and WriteRecord steps would, but in one
// step and in the kernel where the system can. Fewer records left than
// count, or a part of one at the end, is error 100, once the whole records
// before it are copied. A count below 1 copies nothing and takes no step.
// CopyRemainingRecords returns how many it copied.
void CopyRecords(RecordFile& from, RecordFile& to, std::int64_t count);
std::uint64_t CopyRemainingRecords(RecordFile& from, RecordFile& to);
bool AtEnd(RecordFile& file);
void CloseRecordFile(RecordFile& file);
void EraseFile(RecordFile& file);
void RenameFile(RecordFile& file, std::string_view new_name);
// Makes the open temporary file the target in one step: its contents are
// flushed to disk, it is closed, renamed over target, and the directory flushed.
void ReplaceWithRecordFile(RecordFile& temporary, std::string_view target);

// The existence test: opens name for reading without the I/O check; a file so
// opened is closed again with CloseRecordFile. A directory does not open.
void TryOpenText(RecordFile& file, std::string_view name);
int LastIoError();  // the code of the last TryOpenText (0: none), then clears it

// The run-time error code for an operating system error during step.
int IoErrorCode(int os_error, FileStep step);

// For tests: the n-th file step from now (1 = the next) fails with os_error.
void FailFileStep(int n, int os_error);
// For tests: file steps taken since start.
long FileStepsTaken();
// For tests: whether copies may go through the kernel (the default) or must
// take the read and write path that serves where the kernel cannot copy.
void AllowKernelCopy(bool allowed);
