// Files of fixed-size records, read and written one after another, with an
// I/O check after every step: a failed step ends the program with the
// run-time error report, or, for a caller that words its own errors (the
// commands), is thrown to it as a FileStepFailure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
  std::string replaces;             // for a replacement: the real path of the file it replaces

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

// A file step that failed, thrown while FailedStepsToCaller lives.
struct FileStepFailure {
  FileStep step = FileStep::Open;
  int os_error = 0;  // what the system said (errno)
};

// While one lives, a file step that fails throws FileStepFailure instead of
// ending the run with the run-time error report: the commands say in words
// of their own which file failed, and end with their own exit code.
class FailedStepsToCaller {
 public:
  FailedStepsToCaller();
  ~FailedStepsToCaller();
  FailedStepsToCaller(const FailedStepsToCaller&) = delete;
  FailedStepsToCaller& operator=(const FailedStepsToCaller&) = delete;

 private:
  bool previous_;
};

// Opens an existing regular file for reading and writing, through a link to
// it. Anything else (a FIFO, a socket, a device, a directory) is error 5,
// and the open never waits.
void OpenRecordFile(RecordFile& file, std::string_view name, std::size_t record_size);
// The same for a file that may be missing: false, with nothing open, when
// nothing has the name; anything else that does not open ends the run.
bool OpenRecordFileIfThere(RecordFile& file, std::string_view name, std::size_t record_size);
// Creates name as a new, empty file of the program's own: what had the name
// before is removed by name, a link included, never what a link leads to.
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
// The same by name, for files that are not open: from takes the name to,
// replacing what had it, a link itself and never what it leads to.
void RenameByName(std::string_view from, std::string_view to);
// Removes name when anything has it: the name itself, never what a link
// leads to. Where nothing has it, no step is taken and nothing is written
// (a read-only file system refuses even the attempt); false then.
bool EraseIfThere(std::string_view name);

// ---- Replacing a file whole: one protocol for every file put in the place
// of another (the journal's compaction, the first MAP.DAT and WORLD.DAT,
// import's MAP.DAT and WORLD.DAT). The new file is made anew beside its
// target under a temporary name, with the target's mode, owner and group
// (CreateReplacement); written; flushed to disk and closed
// (FinishReplacement); renamed over its target; and the directory flushed.
// A stop at any moment leaves the old file or the new one. Every part is a
// file step, with the I/O check. ReplaceWithRecordFile takes the last three
// parts at once; import finishes both of its files and makes its plan
// durable before it renames them (by name, as a next run would).

// What a replacement does with a symbolic link at its target: follow it,
// so that the file it leads to is replaced and the link stays, or replace
// the link itself, so that what it leads to is never written.
enum class LinkAtTarget { Follow, Replace };
// Creates, as CreateRecordFile does, the file that is to replace target:
// temporary_name beside the file that target really is (the file a symbolic
// link leads to, so the link stays), with its mode, owner and group. A link
// that leads nowhere is an error; a target not there yet is made anew. With
// LinkAtTarget::Replace a link at target is taken as the file itself: the
// replacement goes beside it, with the program's own mode.
void CreateReplacement(RecordFile& file, std::string_view target, std::string_view temporary_name,
                       std::size_t record_size, LinkAtTarget link = LinkAtTarget::Follow);
// Flushes the replacement's contents to disk and closes it: from here on it
// may take its target's name.
void FinishReplacement(RecordFile& replacement);
// Makes the open replacement its target: finished, renamed over the
// target, and the directory flushed.
void ReplaceWithRecordFile(RecordFile& replacement);
// The same for a target that is not there yet, which it never replaces:
// false, and the replacement erased, when some other process made the
// target meanwhile (another editor starting in the same directory).
bool PutRecordFileInPlace(RecordFile& replacement);

// ---- A new directory, put in place the same way (export's): made anew
// beside its place under a hidden name, for the owner alone; filled with
// new files; flushed, all its files in one flush of the file system (a
// world of 1600 maps is 1601 files); given the mode of any new directory;
// renamed to its name, which nothing may have taken meanwhile; and the
// parent flushed. An unfinished one goes, with the files made in it.
struct NewDirectory {
  std::string parent;              // the directory it is made in
  std::string name;                // its name there
  std::string hidden_name;         // the name it is built under, once made
  int parent_handle = -1;          // open on parent
  int handle = -1;                 // open on the hidden directory
  std::vector<std::string> files;  // made in it so far
  bool in_place = false;           // it has its name
  // Set before it is made: a directory that has its name already is
  // replaced, in one step, when it is put in place.
  bool replaces = false;

  NewDirectory() = default;
  NewDirectory(const NewDirectory&) = delete;
  NewDirectory& operator=(const NewDirectory&) = delete;
  ~NewDirectory();  // removes an unfinished one, with its files
};
// Opens parent (an Open step) and makes the hidden directory for name in
// it (a Create step); that name taken already is EEXIST at the Create step.
void CreateNewDirectory(NewDirectory& directory, std::string_view parent, std::string_view name);
// Creates name (no slash) in it as a new file, as CreateRecordFile does;
// nothing may have the name yet.
void CreateRecordFileIn(NewDirectory& directory, RecordFile& file, std::string_view name,
                        std::size_t record_size);
// Removes the file name made in it, if it is there.
void EraseFileIn(NewDirectory& directory, std::string_view name);
// Flushes it and its files (a Flush step), renames it to its name without
// replacing anything (a Rename step: EEXIST or ENOTEMPTY when the name is
// taken), and flushes the parent (a Flush step, once in_place). One that
// replaces takes the name in one step from the directory that has it (a
// Rename step), which then has the hidden name and is removed with all it
// holds (Erase steps; links in it are removed, never followed), the parent
// flushed before and after; a stop before its removal leaves it hidden.
void PutNewDirectoryInPlace(NewDirectory& directory);

// Steps at a byte offset of an open file, for changes made in place and for
// the journal. ReadBytesAt returns how many bytes there were, fewer than
// asked for at the file's end; FlushRecordFile makes the file's data durable.
std::size_t ReadBytesAt(RecordFile& file, std::uint64_t offset, std::span<std::uint8_t> bytes);
void WriteBytesAt(RecordFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes);
// Reads record index (from 0) of record.size() bytes where it lies, without
// moving the file's position; a record cut short is error 100.
void ReadRecordAt(RecordFile& file, std::uint64_t index, std::span<std::uint8_t> record);
std::uint64_t FileSize(RecordFile& file);
void SetFileSize(RecordFile& file, std::uint64_t size);
void FlushRecordFile(RecordFile& file);
// Makes the creation or erasing of a file in the current directory durable.
void FlushWorldDirectory();

// The existence test: opens name for reading without the I/O check and
// returns the run-time error code (0: it opened); a file so opened is closed
// again with CloseRecordFile. Only a regular file opens.
[[nodiscard]] int TryOpenText(RecordFile& file, std::string_view name);
// Whether the data file name is there: anything that has the name counts,
// a file that does not open (a link that leads nowhere) included.
bool FileExists(std::string_view name);
// Whether anything at all has the name, a link that leads nowhere included.
bool NameIsTaken(std::string_view name);
// Whether name is a symbolic link, wherever it leads.
bool IsSymbolicLink(std::string_view name);
// The size of the regular file name, not through a link; none for anything else.
std::optional<std::uint64_t> RegularFileSize(std::string_view name);

// A file that the world's maps name beside the data files (a script), as it
// stands in the world's directory: a regular file (or a link to one), not
// there at all, or something else (a directory, a FIFO, a device, a link
// that leads nowhere).
enum class NamedFileState { Regular, Missing, Other };
NamedFileState StateOfNamedFile(std::string_view name);
// Makes name a new, empty file, durable with its directory entry; never
// over anything that has the name. The errno when that fails, else 0; no
// I/O check, since the world's data files are not touched.
int MakeEmptyFile(std::string_view name);

// The run-time error code for an operating system error during step.
int IoErrorCode(int os_error, FileStep step);
