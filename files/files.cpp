#include "files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "files/step_observer.h"
#include "state/exit.h"
#include "state/program_state.h"

namespace {

// Reads run ahead in blocks this large, so a sequential pass over MAP.DAT
// costs a few dozen system calls rather than one per record.
constexpr std::size_t kReadAheadBytes = std::size_t{256} * 1024;
// A copy that cannot go through the kernel goes through a buffer this large.
constexpr std::size_t kCopyBufferBytes = std::size_t{256} * 1024;

struct FileSteps {
  long taken = 0;          // file steps since the run began, the report's offset
  bool to_caller = false;  // a failed step is thrown to the caller (FailedStepsToCaller)
};

long StepsTaken() { return ProgramPart<FileSteps>().taken; }

// Not part of a run: a test installs it around the runs it watches.
FileStepObserver* observer = nullptr;

// Starts a file step: counts it and tells whether the observer makes it fail.
int BeginStep() {
  ++ProgramPart<FileSteps>().taken;
  return observer != nullptr ? observer->OnFileStep() : 0;
}

// Tells the observer what a step that succeeded did to the disk.
void Tell(FileEvent::Kind kind, std::string_view path, std::uint64_t offset = 0,
          std::span<const std::uint8_t> bytes = {}, std::string_view new_path = {}) {
  if (observer != nullptr) observer->OnFileEvent({kind, path, new_path, offset, bytes});
}

// A step that failed: the report that ends the program, or the failure
// thrown to a caller that words it.
[[noreturn]] void FailStep(FileStep step, int os_error, int code) {
  if (ProgramPart<FileSteps>().to_caller) throw FileStepFailure{step, os_error};
  EndWithRuntimeError(code, static_cast<unsigned>(step) + 1, static_cast<unsigned>(StepsTaken()));
}

// The I/O check.
void CheckIo(FileStep step, int os_error) {
  if (os_error != 0) FailStep(step, os_error, IoErrorCode(os_error, step));
}

void CloseQuietly(RecordFile& file) {
  if (file.handle >= 0) ::close(file.handle);
  file.handle = -1;
}

void Attach(RecordFile& file, std::string_view name, std::size_t record_size, int handle) {
  CloseQuietly(file);
  file.name = std::string(name);
  file.record_size = record_size;
  file.handle = handle;
  file.position = 0;
  file.ahead.clear();
  file.ahead_used = 0;
  file.reads_ahead = false;
  file.replaces.clear();
}

// Anything but a regular file is refused before and after it is opened: a
// FIFO would block the open, a device could act on being opened, and a
// directory holds no records.
int ErrorForKind(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  return S_ISDIR(mode) ? EISDIR : ENXIO;
}

// Opens an existing file, following a link to it. The open never waits:
// the kind is checked before (so a device is never opened) and again on the
// descriptor (in case the name changed in between).
int OpenExisting(std::string_view name, int flags, int& os_error) {
  const std::string path(name);
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && (os_error = ErrorForKind(status.st_mode)) != 0) {
    return -1;
  }
  int handle = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  os_error = handle < 0 ? errno : 0;
  if (handle >= 0 && ::fstat(handle, &status) < 0) os_error = errno;
  if (handle >= 0 && os_error == 0) os_error = ErrorForKind(status.st_mode);
  if (handle >= 0 && os_error == 0 && ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    os_error = errno;
  }
  if (handle >= 0 && os_error != 0) {
    ::close(handle);
    handle = -1;
  }
  return handle;
}

// Creates path as a new file of its own. Whatever had the name before (a
// file left by a stopped run, or a link planted there) is removed by name,
// never followed; a name that cannot be taken over fails the create.
int CreateFresh(const std::string& path, int& os_error) {
  if (::unlink(path.c_str()) < 0 && errno != ENOENT) {
    os_error = errno;
    return -1;
  }
  int handle =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  os_error = handle < 0 ? errno : 0;
  if (handle >= 0) Tell(FileEvent::Kind::Create, path);
  return handle;
}

// Bytes read ahead and not yet handed out.
std::size_t AheadLeft(const RecordFile& file) { return file.ahead.size() - file.ahead_used; }

// Fills the read-ahead buffer with up to one block; returns the error, if any.
// The first read of a file fetches one record only: most files are opened
// for one (WORLD.DAT, the map to draw), and a block would cost more to clear
// and fill than the read itself.
int ReadAhead(RecordFile& file) {
  file.ahead.erase(file.ahead.begin(), file.ahead.begin() + static_cast<long>(file.ahead_used));
  file.ahead_used = 0;
  std::size_t kept = file.ahead.size();
  file.ahead.resize(file.reads_ahead ? std::max(kReadAheadBytes, file.record_size)
                                     : file.record_size);
  file.reads_ahead = true;
  ssize_t got;
  do {
    got = ::read(file.handle, file.ahead.data() + kept, file.ahead.size() - kept);
  } while (got < 0 && errno == EINTR);
  int os_error = got < 0 ? errno : 0;
  file.ahead.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  return os_error;
}

// Drops what was read ahead, so the descriptor's offset is the file's position again.
int DropReadAhead(RecordFile& file) {
  if (AheadLeft(file) == 0) {
    file.ahead.clear();
    file.ahead_used = 0;
    return 0;
  }
  file.ahead.clear();
  file.ahead_used = 0;
  return ::lseek(file.handle, static_cast<off_t>(file.position), SEEK_SET) < 0 ? errno : 0;
}

// Writes all count bytes, at offset when one is given, else at the file's
// position. A write that takes no byte would repeat for ever: it counts as
// a full disk.
int WriteAll(int handle, const std::uint8_t* bytes, std::size_t count,
             std::optional<std::uint64_t> offset = std::nullopt) {
  while (count > 0) {
    const ssize_t done = offset ? ::pwrite(handle, bytes, count, static_cast<off_t>(*offset))
                                : ::write(handle, bytes, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return ENOSPC;
    bytes += done;
    count -= static_cast<std::size_t>(done);
    if (offset) *offset += static_cast<std::uint64_t>(done);
  }
  return 0;
}

// The bytes of a file from its position to its end; the error, if any, in os_error.
std::uint64_t BytesLeft(const RecordFile& file, int& os_error) {
  struct stat status {};
  if (::fstat(file.handle, &status) < 0) {
    os_error = errno;
    return 0;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  return size > file.position ? size - file.position : 0;
}

// A failed part of a copy: the system's error and which side it hit.
struct CopyError {
  int os_error = 0;
  FileStep step = FileStep::Write;
};

// copy_file_range cannot copy between these files here: not on this
// system, across file systems, or not for this kind of file.
bool KernelCannotCopy(int os_error) {
  return os_error == ENOSYS || os_error == EXDEV || os_error == EINVAL || os_error == EOPNOTSUPP;
}

// Copies bytes from the descriptor offset of one file to that of the other,
// which both stand at the files' positions, and moves both positions on. In
// the kernel where it can, so the bytes never pass through the program;
// otherwise, or from where the kernel gave up, through a buffer.
CopyError CopyBytes(RecordFile& from, RecordFile& to, std::uint64_t bytes) {
  bool in_kernel = observer == nullptr || observer->AllowsKernelCopy();
  std::vector<std::uint8_t> buffer;
  while (bytes > 0) {
    const std::size_t chunk = static_cast<std::size_t>(
        std::min<std::uint64_t>(bytes, in_kernel ? 1u << 30 : kCopyBufferBytes));
    ssize_t done;
    if (in_kernel) {
      done = ::copy_file_range(from.handle, nullptr, to.handle, nullptr, chunk, 0);
      if (done < 0 && errno == EINTR) continue;
      if (done < 0 && KernelCannotCopy(errno)) {
        in_kernel = false;
        continue;
      }
      if (done < 0) return {errno, FileStep::Write};
    } else {
      buffer.resize(chunk);
      do {
        done = ::read(from.handle, buffer.data(), chunk);
      } while (done < 0 && errno == EINTR);
      if (done < 0) return {errno, FileStep::Read};
      if (int os_error = WriteAll(to.handle, buffer.data(), static_cast<std::size_t>(done))) {
        return {os_error, FileStep::Write};
      }
      Tell(FileEvent::Kind::Write, to.name, to.position,
           std::span(buffer).first(static_cast<std::size_t>(done)));
    }
    if (done == 0) return {EIO, FileStep::Read};  // the file was cut short meanwhile
    const auto copied = static_cast<std::uint64_t>(done);
    from.position += copied;
    to.position += copied;
    bytes -= copied;
  }
  return {};
}

// The copy step: up to count whole records, or all that are left when
// count is absent; then error 100 when count asked for more than there were,
// or when a part of a record is left at the end.
std::uint64_t CopyRecordStep(RecordFile& from, RecordFile& to, std::optional<std::uint64_t> count) {
  CopyError error{BeginStep(), FileStep::Write};
  if (error.os_error == 0 && (from.handle < 0 || to.handle < 0)) error.os_error = EBADF;
  std::uint64_t left = 0;
  if (error.os_error == 0) left = BytesLeft(from, error.os_error);
  // Both descriptors to the files' positions, for the copy to start there.
  if (error.os_error == 0) error.os_error = DropReadAhead(from);
  if (error.os_error == 0) error.os_error = DropReadAhead(to);
  const std::uint64_t records_left = left / from.record_size;
  const std::uint64_t whole = std::min(records_left, count.value_or(records_left));
  if (error.os_error == 0) error = CopyBytes(from, to, whole * from.record_size);
  const bool short_record = count ? whole < *count : left % from.record_size != 0;
  if (error.os_error == 0 && short_record) error = {EIO, FileStep::Read};
  CheckIo(error.step, error.os_error);
  return whole;
}

int FlushDirectory(const std::string& directory) {
  int handle = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return errno;
  int os_error = ::fsync(handle) < 0 ? errno : 0;
  ::close(handle);
  if (os_error == EINVAL) os_error = 0;  // some file systems cannot flush a directory
  if (os_error == 0) Tell(FileEvent::Kind::SyncDirectory, directory);
  return os_error;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the file named target really is: the name itself, or, for a
// symbolic link, the file that it leads to (an error when it leads nowhere).
struct RealTarget {
  std::string path;                   // the file a replacement is renamed over
  std::optional<struct stat> status;  // its kind, mode and owner; none when there is no file yet
};

int ResolveTarget(std::string_view target, LinkAtTarget link, RealTarget& real) {
  real.path = std::string(target);
  struct stat status {};
  if (::lstat(real.path.c_str(), &status) < 0) return errno == ENOENT ? 0 : errno;
  if (S_ISLNK(status.st_mode) && link == LinkAtTarget::Replace) return 0;
  if (S_ISLNK(status.st_mode)) {
    char* resolved = ::realpath(real.path.c_str(), nullptr);
    if (resolved == nullptr) return errno;
    real.path = resolved;
    std::free(resolved);
    if (::stat(real.path.c_str(), &status) < 0) return errno;
  }
  real.status = status;
  return ErrorForKind(status.st_mode);
}

// Gives a replacement the mode, owner and group of the file it replaces.
// Owner and group are kept as far as the system lets this user set them.
int CopyOwnerAndMode(int handle, const struct stat& original) {
  if (::fchown(handle, original.st_uid, original.st_gid) < 0 && errno != EPERM) return errno;
  return ::fchmod(handle, original.st_mode & 07777) < 0 ? errno : 0;
}

}  // namespace

RecordFile::~RecordFile() { CloseQuietly(*this); }

FailedStepsToCaller::FailedStepsToCaller() : previous_(ProgramPart<FileSteps>().to_caller) {
  ProgramPart<FileSteps>().to_caller = true;
}

FailedStepsToCaller::~FailedStepsToCaller() { ProgramPart<FileSteps>().to_caller = previous_; }

int IoErrorCode(int os_error, FileStep step) {
  switch (os_error) {
    case ENOENT: return io::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return io::kPathNotFound;
    case EMFILE:
    case ENFILE: return io::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case ENXIO:  // not a file: a FIFO, a socket, a device
    case ENOTEMPTY: return io::kAccessDenied;
    case EBADF: return io::kInvalidHandle;
    case EXDEV: return 17;  // not the same device
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return io::kDiskWrite;
    default: break;
  }
  switch (step) {
    case FileStep::Read: return io::kDiskRead;
    case FileStep::Write:
    case FileStep::Flush:
    case FileStep::Close: return io::kDiskWrite;
    default: return io::kAccessDenied;
  }
}

void OpenRecordFile(RecordFile& file, std::string_view name, std::size_t record_size) {
  int os_error = BeginStep();
  int handle = os_error == 0 ? OpenExisting(name, O_RDWR, os_error) : -1;
  Attach(file, name, record_size, handle);
  CheckIo(FileStep::Open, os_error);
}

bool OpenRecordFileIfThere(RecordFile& file, std::string_view name, std::size_t record_size) {
  int os_error = BeginStep();
  int handle = os_error == 0 ? OpenExisting(name, O_RDWR, os_error) : -1;
  Attach(file, name, record_size, handle);
  if (os_error == ENOENT && !NameIsTaken(name)) return false;
  CheckIo(FileStep::Open, os_error);
  return true;
}

void CreateRecordFile(RecordFile& file, std::string_view name, std::size_t record_size) {
  int os_error = BeginStep();
  int handle = os_error == 0 ? CreateFresh(std::string(name), os_error) : -1;
  Attach(file, name, record_size, handle);
  CheckIo(FileStep::Create, os_error);
}

void CreateReplacement(RecordFile& file, std::string_view target, std::string_view temporary_name,
                       std::size_t record_size, LinkAtTarget link) {
  int os_error = BeginStep();
  RealTarget real;
  if (os_error == 0) os_error = ResolveTarget(target, link, real);
  const std::string directory = DirectoryOf(real.path);
  const std::string path = directory == "." ? std::string(temporary_name)
                                            : directory + "/" + std::string(temporary_name);
  int handle = os_error == 0 ? CreateFresh(path, os_error) : -1;
  if (handle >= 0 && real.status) os_error = CopyOwnerAndMode(handle, *real.status);
  Attach(file, path, record_size, handle);
  file.replaces = real.path;
  CheckIo(FileStep::Create, os_error);
}

void ReadRecord(RecordFile& file, std::span<std::uint8_t> record) {
  int os_error = BeginStep();
  if (os_error == 0 && file.handle < 0) os_error = EBADF;
  if (os_error == 0 && AheadLeft(file) < file.record_size) os_error = ReadAhead(file);
  if (os_error == 0 && AheadLeft(file) < file.record_size) os_error = EIO;  // a short record
  if (os_error == 0) {
    std::memcpy(record.data(), file.ahead.data() + file.ahead_used, file.record_size);
    file.ahead_used += file.record_size;
    file.position += file.record_size;
  }
  CheckIo(FileStep::Read, os_error);
}

void SkipRecords(RecordFile& file, std::uint64_t count) {
  int os_error = BeginStep();
  if (os_error == 0 && file.handle < 0) os_error = EBADF;
  std::uint64_t bytes = count * file.record_size;
  struct stat status {};
  if (os_error == 0 && ::fstat(file.handle, &status) < 0) os_error = errno;
  if (os_error == 0 && file.position + bytes > static_cast<std::uint64_t>(status.st_size)) {
    os_error = EIO;  // fewer records left than skipped: the read would have come up short
  }
  if (os_error == 0 && bytes <= AheadLeft(file)) {
    file.ahead_used += bytes;
    file.position += bytes;
  } else if (os_error == 0) {
    file.position += bytes;
    file.ahead.clear();
    file.ahead_used = 0;
    if (::lseek(file.handle, static_cast<off_t>(file.position), SEEK_SET) < 0) os_error = errno;
  }
  CheckIo(FileStep::Read, os_error);
}

void WriteRecord(RecordFile& file, std::span<const std::uint8_t> record) {
  int os_error = BeginStep();
  if (os_error == 0 && file.handle < 0) os_error = EBADF;
  if (os_error == 0) os_error = DropReadAhead(file);
  if (os_error == 0) os_error = WriteAll(file.handle, record.data(), file.record_size);
  if (os_error == 0)
    Tell(FileEvent::Kind::Write, file.name, file.position, record.first(file.record_size));
  if (os_error == 0) file.position += file.record_size;
  CheckIo(FileStep::Write, os_error);
}

void CopyRecords(RecordFile& from, RecordFile& to, std::int64_t count) {
  if (count >= 1) CopyRecordStep(from, to, static_cast<std::uint64_t>(count));
}

std::uint64_t CopyRemainingRecords(RecordFile& from, RecordFile& to) {
  return CopyRecordStep(from, to, std::nullopt);
}

bool AtEnd(RecordFile& file) {
  int os_error = BeginStep();
  if (os_error == 0 && file.handle < 0) os_error = EBADF;
  struct stat status {};
  if (os_error == 0 && ::fstat(file.handle, &status) < 0) os_error = errno;
  CheckIo(FileStep::Read, os_error);
  return file.position >= static_cast<std::uint64_t>(status.st_size);
}

void CloseRecordFile(RecordFile& file) {
  int os_error = BeginStep();
  if (file.handle < 0) FailStep(FileStep::Close, EBADF, io::kFileNotOpen);
  if (os_error == 0 && ::close(file.handle) < 0) os_error = errno;
  if (os_error != 0) ::close(file.handle);
  file.handle = -1;
  file.ahead.clear();
  file.ahead_used = 0;
  CheckIo(FileStep::Close, os_error);
}

void EraseFile(RecordFile& file) {
  int os_error = BeginStep();
  if (os_error == 0 && ::unlink(file.name.c_str()) < 0) os_error = errno;
  if (os_error == 0) Tell(FileEvent::Kind::Erase, file.name);
  CheckIo(FileStep::Erase, os_error);
}

void RenameFile(RecordFile& file, std::string_view new_name) {
  int os_error = BeginStep();
  std::string target(new_name);
  if (os_error == 0 && std::rename(file.name.c_str(), target.c_str()) < 0) os_error = errno;
  if (os_error == 0) Tell(FileEvent::Kind::Rename, file.name, 0, {}, target);
  if (os_error == 0) file.name = target;
  CheckIo(FileStep::Rename, os_error);
}

void RenameByName(std::string_view from, std::string_view to) {
  RecordFile file;
  file.name = std::string(from);
  RenameFile(file, to);
}

bool EraseIfThere(std::string_view name) {
  if (!NameIsTaken(name)) return false;
  int os_error = BeginStep();
  const std::string path(name);
  if (os_error == 0 && ::unlink(path.c_str()) < 0) os_error = errno;
  if (os_error == ENOENT) return false;  // gone meanwhile: what was asked is done
  if (os_error == 0) Tell(FileEvent::Kind::Erase, path);
  CheckIo(FileStep::Erase, os_error);
  return true;
}

void FinishReplacement(RecordFile& replacement) {
  int os_error = BeginStep();
  if (os_error == 0 && replacement.handle < 0) os_error = EBADF;
  if (os_error == 0 && ::fsync(replacement.handle) < 0) os_error = errno;
  if (os_error == 0) Tell(FileEvent::Kind::Sync, replacement.name);
  CheckIo(FileStep::Flush, os_error);
  CloseRecordFile(replacement);
}

void ReplaceWithRecordFile(RecordFile& replacement) {
  FinishReplacement(replacement);
  RenameFile(replacement, replacement.replaces);
  int os_error = BeginStep();
  if (os_error == 0) os_error = FlushDirectory(DirectoryOf(replacement.name));
  CheckIo(FileStep::Flush, os_error);
}

std::size_t ReadBytesAt(RecordFile& file, std::uint64_t offset, std::span<std::uint8_t> bytes) {
  int os_error = BeginStep();
  if (os_error == 0 && file.handle < 0) os_error = EBADF;
  std::size_t got = 0;
  while (os_error == 0 && got < bytes.size()) {
    const ssize_t done = ::pread(file.handle, bytes.data() + got, bytes.size() - got,
                                 static_cast<off_t>(offset + got));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) os_error = errno;
    if (done <= 0) break;
    got += static_cast<std::size_t>(done);
  }
  CheckIo(FileStep::Read, os_error);
  return got;
}

void ReadRecordAt(RecordFile& file, std::uint64_t index, std::span<std::uint8_t> record) {
  int os_error = BeginStep();
  if (os_error == 0 && file.handle < 0) os_error = EBADF;
  std::size_t got = 0;
  const std::uint64_t offset = index * record.size();
  while (os_error == 0 && got < record.size()) {
    const ssize_t done = ::pread(file.handle, record.data() + got, record.size() - got,
                                 static_cast<off_t>(offset + got));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) os_error = errno;
    if (done == 0) os_error = EIO;  // a short record
    if (done <= 0) break;
    got += static_cast<std::size_t>(done);
  }
  CheckIo(FileStep::Read, os_error);
}

void WriteBytesAt(RecordFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  int os_error = BeginStep();
  if (os_error == 0 && file.handle < 0) os_error = EBADF;
  if (os_error == 0) os_error = WriteAll(file.handle, bytes.data(), bytes.size(), offset);
  if (os_error == 0) Tell(FileEvent::Kind::Write, file.name, offset, bytes);
  CheckIo(FileStep::Write, os_error);
}

std::uint64_t FileSize(RecordFile& file) {
  int os_error = BeginStep();
  if (os_error == 0 && file.handle < 0) os_error = EBADF;
  struct stat status {};
  if (os_error == 0 && ::fstat(file.handle, &status) < 0) os_error = errno;
  CheckIo(FileStep::Read, os_error);
  return static_cast<std::uint64_t>(status.st_size);
}

void SetFileSize(RecordFile& file, std::uint64_t size) {
  int os_error = BeginStep();
  if (os_error == 0 && file.handle < 0) os_error = EBADF;
  if (os_error == 0 && ::ftruncate(file.handle, static_cast<off_t>(size)) < 0) os_error = errno;
  if (os_error == 0) Tell(FileEvent::Kind::Resize, file.name, size);
  CheckIo(FileStep::Write, os_error);
}

void FlushRecordFile(RecordFile& file) {
  int os_error = BeginStep();
  if (os_error == 0 && file.handle < 0) os_error = EBADF;
  if (os_error == 0 && ::fdatasync(file.handle) < 0) os_error = errno;
  if (os_error == 0) Tell(FileEvent::Kind::Sync, file.name);
  CheckIo(FileStep::Flush, os_error);
}

void FlushWorldDirectory() {
  int os_error = BeginStep();
  if (os_error == 0) os_error = FlushDirectory(".");
  CheckIo(FileStep::Flush, os_error);
}

int TryOpenText(RecordFile& file, std::string_view name) {
  int os_error = BeginStep();
  int handle = os_error == 0 ? OpenExisting(name, O_RDONLY, os_error) : -1;
  Attach(file, name, 1, handle);
  return os_error == 0 ? 0 : IoErrorCode(os_error, FileStep::Open);
}

// Only a file that is not there counts as missing. One that is there but
// does not open (a link that leads nowhere among them) is taken as present,
// so that the next step that opens it ends the run with the cause, rather
// than a new file replacing it.
bool FileExists(std::string_view name) {
  RecordFile file;
  const int code = TryOpenText(file, name);
  if (code == io::kFileNotFound) return NameIsTaken(name);
  if (code == 0) CloseRecordFile(file);
  return true;
}

NamedFileState StateOfNamedFile(std::string_view name) {
  const std::string path(name);
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    return S_ISREG(status.st_mode) ? NamedFileState::Regular : NamedFileState::Other;
  }
  return NameIsTaken(name) ? NamedFileState::Other : NamedFileState::Missing;
}

int MakeEmptyFile(std::string_view name) {
  const std::string path(name);
  const int handle =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (handle < 0) return errno;
  int os_error = ::fsync(handle) == 0 ? 0 : errno;
  if (::close(handle) != 0 && os_error == 0) os_error = errno;
  if (os_error == 0) os_error = FlushDirectory(".");
  return os_error;
}

bool NameIsTaken(std::string_view name) {
  struct stat status {};
  return ::lstat(std::string(name).c_str(), &status) == 0;
}

bool IsSymbolicLink(std::string_view name) {
  struct stat status {};
  return ::lstat(std::string(name).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::optional<std::uint64_t> RegularFileSize(std::string_view name) {
  struct stat status {};
  if (::lstat(std::string(name).c_str(), &status) < 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

/*** A new directory ***/

namespace {

std::string PathIn(const std::string& directory, std::string_view name) {
  return directory == "." ? std::string(name) : directory + "/" + std::string(name);
}

bool IsThereIn(int directory, const std::string& name) {
  struct stat status {};
  return ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Makes ".NAME.XXXXXX" in parent for the owner alone, the Xs drawn anew
// until a name is free.
int MakeHiddenDirectory(NewDirectory& directory) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string hidden = "." + directory.name + ".XXXXXX";
    for (std::size_t i = hidden.size() - 6; i < hidden.size(); ++i)
      hidden[i] = kLetters[letter(random)];
    if (::mkdirat(directory.parent_handle, hidden.c_str(), 0700) == 0) {
      directory.hidden_name = hidden;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Renames from to to in directory, failing rather than replacing what is
// there; where the file system cannot do that in one step, it looks first.
int RenameWithoutReplacing(int directory, const std::string& from, const std::string& to) {
  if (::renameat2(directory, from.c_str(), directory, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (IsThereIn(directory, to)) return EEXIST;
  return ::renameat(directory, from.c_str(), directory, to.c_str()) == 0 ? 0 : errno;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

int FlushOpenDirectory(int handle, const std::string& path) {
  int os_error = ::fsync(handle) < 0 ? errno : 0;
  if (os_error == EINVAL) os_error = 0;  // some file systems cannot flush a directory
  if (os_error == 0) Tell(FileEvent::Kind::SyncDirectory, path);
  return os_error;
}

}  // namespace

bool PutRecordFileInPlace(RecordFile& replacement) {
  FinishReplacement(replacement);
  int os_error = BeginStep();
  if (os_error == 0) {
    os_error = RenameWithoutReplacing(AT_FDCWD, replacement.name, replacement.replaces);
  }
  if (os_error == EEXIST) {
    EraseIfThere(replacement.name);
    return false;
  }
  if (os_error == 0) Tell(FileEvent::Kind::Rename, replacement.name, 0, {}, replacement.replaces);
  if (os_error == 0) replacement.name = replacement.replaces;
  CheckIo(FileStep::Rename, os_error);
  os_error = BeginStep();
  if (os_error == 0) os_error = FlushDirectory(DirectoryOf(replacement.name));
  CheckIo(FileStep::Flush, os_error);
  return true;
}

NewDirectory::~NewDirectory() {
  if (!in_place && handle >= 0) {
    for (const std::string& file : files) ::unlinkat(handle, file.c_str(), 0);
    ::unlinkat(parent_handle, hidden_name.c_str(), AT_REMOVEDIR);
  }
  if (handle >= 0) ::close(handle);
  if (parent_handle >= 0) ::close(parent_handle);
}

void CreateNewDirectory(NewDirectory& directory, std::string_view parent, std::string_view name) {
  directory.parent = std::string(parent);
  directory.name = std::string(name);
  int os_error = BeginStep();
  if (os_error == 0) {
    directory.parent_handle =
        ::open(directory.parent.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (directory.parent_handle < 0) os_error = errno;
  }
  CheckIo(FileStep::Open, os_error);
  os_error = BeginStep();
  if (os_error == 0 && !directory.replaces && IsThereIn(directory.parent_handle, directory.name)) {
    os_error = EEXIST;
  }
  if (os_error == 0) os_error = MakeHiddenDirectory(directory);
  if (os_error == 0) {
    directory.handle = ::openat(directory.parent_handle, directory.hidden_name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory.handle < 0) os_error = errno;
  }
  CheckIo(FileStep::Create, os_error);
}

void CreateRecordFileIn(NewDirectory& directory, RecordFile& file, std::string_view name,
                        std::size_t record_size) {
  const std::string file_name(name);
  // Listed first: what a failed step leaves of it goes with the rest.
  directory.files.push_back(file_name);
  const std::string path = PathIn(PathIn(directory.parent, directory.hidden_name), name);
  int os_error = BeginStep();
  int handle = -1;
  if (os_error == 0) {
    handle = ::openat(directory.handle, file_name.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (handle < 0) os_error = errno;
  }
  if (handle >= 0) Tell(FileEvent::Kind::Create, path);
  Attach(file, path, record_size, handle);
  CheckIo(FileStep::Create, os_error);
}

void EraseFileIn(NewDirectory& directory, std::string_view name) {
  const std::string file_name(name);
  int os_error = BeginStep();
  if (os_error == 0 && ::unlinkat(directory.handle, file_name.c_str(), 0) < 0 && errno != ENOENT) {
    os_error = errno;
  }
  if (os_error == 0) {
    Tell(FileEvent::Kind::Erase, PathIn(PathIn(directory.parent, directory.hidden_name), name));
  }
  CheckIo(FileStep::Erase, os_error);
}

namespace {

// Removes name in directory and all it holds, deepest first; a link is
// removed itself. path is how the steps are told.
int RemoveTree(int directory, const std::string& name, const std::string& path) {
  const int handle =
      ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return errno == ENOENT ? 0 : errno;
  DIR* listing = ::fdopendir(handle);
  if (listing == nullptr) {
    const int os_error = errno;
    ::close(handle);
    return os_error;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.push_back(entry_name);
  }
  int os_error = 0;
  for (const std::string& entry_name : names) {
    const std::string entry_path = PathIn(path, entry_name);
    if (::unlinkat(::dirfd(listing), entry_name.c_str(), 0) == 0) {
      Tell(FileEvent::Kind::Erase, entry_path);
    } else if (errno == EISDIR || errno == EPERM) {
      os_error = RemoveTree(::dirfd(listing), entry_name, entry_path);
    } else if (errno != ENOENT) {
      os_error = errno;
    }
    if (os_error != 0) break;
  }
  ::closedir(listing);
  if (os_error == 0 && ::unlinkat(directory, name.c_str(), AT_REMOVEDIR) < 0 && errno != ENOENT) {
    os_error = errno;
  }
  return os_error;
}

// The new directory and the old change names in one step, so that the name
// always holds one whole directory; the old one, now hidden, then goes.
void ExchangeWithTheOldDirectory(NewDirectory& directory) {
  const std::string hidden_path = PathIn(directory.parent, directory.hidden_name);
  int os_error = BeginStep();
  if (os_error == 0 &&
      ::renameat2(directory.parent_handle, directory.hidden_name.c_str(), directory.parent_handle,
                  directory.name.c_str(), RENAME_EXCHANGE) < 0) {
    os_error = errno;
  }
  if (os_error == 0) {
    directory.in_place = true;
    Tell(FileEvent::Kind::Rename, hidden_path, 0, {}, PathIn(directory.parent, directory.name));
  }
  CheckIo(FileStep::Rename, os_error);
  os_error = BeginStep();
  if (os_error == 0) os_error = FlushOpenDirectory(directory.parent_handle, directory.parent);
  CheckIo(FileStep::Flush, os_error);
  os_error = BeginStep();
  if (os_error == 0)
    os_error = RemoveTree(directory.parent_handle, directory.hidden_name, hidden_path);
  CheckIo(FileStep::Erase, os_error);
  os_error = BeginStep();
  if (os_error == 0) os_error = FlushOpenDirectory(directory.parent_handle, directory.parent);
  CheckIo(FileStep::Flush, os_error);
}

}  // namespace

void PutNewDirectoryInPlace(NewDirectory& directory) {
  const std::string hidden_path = PathIn(directory.parent, directory.hidden_name);
  int os_error = BeginStep();
  if (os_error == 0 && ::fchmod(directory.handle, 0777 & ~CurrentUmask()) < 0) os_error = errno;
  if (os_error == 0 && ::syncfs(directory.handle) < 0) os_error = errno;
  if (os_error == 0) {
    for (const std::string& file : directory.files)
      Tell(FileEvent::Kind::Sync, PathIn(hidden_path, file));
    os_error = FlushOpenDirectory(directory.handle, hidden_path);
  }
  CheckIo(FileStep::Flush, os_error);
  if (directory.replaces && IsThereIn(directory.parent_handle, directory.name)) {
    ExchangeWithTheOldDirectory(directory);
    return;
  }
  os_error = BeginStep();
  if (os_error == 0) {
    os_error =
        RenameWithoutReplacing(directory.parent_handle, directory.hidden_name, directory.name);
  }
  if (os_error == 0) {
    directory.in_place = true;
    Tell(FileEvent::Kind::Rename, hidden_path, 0, {}, PathIn(directory.parent, directory.name));
  }
  CheckIo(FileStep::Rename, os_error);
  os_error = BeginStep();
  if (os_error == 0) os_error = FlushOpenDirectory(directory.parent_handle, directory.parent);
  CheckIo(FileStep::Flush, os_error);
}

void SetFileStepObserver(FileStepObserver* new_observer) { observer = new_observer; }
