/*
 * Gives the commands whole-file reads, exclusive creates, renames and removals relative to an open
 * directory descriptor, and turns failed system calls into a CommandError through FailWith. A
 * caller opens the directory, hands its descriptor to these functions and flushes the directory
 * after changing names, since flushing a file does not by itself make its name last. Descriptor
 * closes what it holds when an exception unwinds. Retrying wraps the open, read and write calls;
 * the rest are made once.
 */
#include "commands/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Retries a system call that a signal cut short.
template <typename Call>
auto Retrying(Call call) {
  // Lives outside the loop because the condition tests it; the type follows the call, int for open
  // and ssize_t for read.
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

}  // namespace

Descriptor::~Descriptor() {
  if (handle_ >= 0) ::close(handle_);
}

// Leaves -1 behind, so the destructor closes nothing and the caller takes over the closing. The
// move constructor relies on this to keep one owner.
int Descriptor::Release() {
  const int handle = handle_;
  handle_ = -1;
  return handle;
}

std::string JoinPath(const std::string& directory, std::string_view name) {
  if (directory == ".") return std::string(name);
  if (!directory.empty() && directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

std::string SystemError(int os_error) { return std::strerror(os_error); }

void FailWith(const std::string& shown_as, int os_error) {
  throw CommandError(shown_as + ": " + SystemError(os_error));
}

Descriptor OpenDirectory(const std::string& path) {
  const int handle = Retrying(
      [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
  if (handle < 0) FailWith(path, errno);
  return Descriptor(handle);
}

std::optional<Bytes> ReadRegularFile(int directory, std::string_view name_view,
                                     const std::string& shown_as) {
  const std::string name(name_view);
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer.
  Descriptor file(Retrying(
      [&] { return ::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }));
  if (file.Get() < 0) {
    if (errno != ENOENT) FailWith(shown_as, errno);
    // A link whose target is missing is there, but broken.
    struct stat link {};
    if (::fstatat(directory, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0) {
      throw CommandError(shown_as + ": a symbolic link to a file that is not there");
    }
    return std::nullopt;
  }
  struct stat status {};
  // Asks the open descriptor rather than the name, so the type checked belongs to the very file
  // that is read below.
  if (::fstat(file.Get(), &status) < 0) FailWith(shown_as, errno);
  if (!S_ISREG(status.st_mode)) throw CommandError(shown_as + ": " + KindOf(status.st_mode));
  Bytes bytes;
  std::uint8_t block[65536];
  for (;;) {
    const ssize_t got = Retrying([&] { return ::read(file.Get(), block, sizeof block); });
    if (got < 0) FailWith(shown_as, errno);
    if (got == 0) break;
    bytes.insert(bytes.end(), block, block + got);
  }
  return bytes;
}

void WriteNewFile(int directory, std::string_view name_view, std::span<const std::uint8_t> bytes,
                  const std::optional<FileOwner>& owner, const std::string& shown_as, Flush flush) {
  const std::string name(name_view);
  Descriptor file(Retrying([&] {
    return ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
  }));
  if (file.Get() < 0) FailWith(shown_as, errno);
  std::size_t done = 0;
  // write may take fewer bytes than asked: of 100000 bytes, after 65536 the next call starts at
  // offset 65536 with 34464 left. An empty span skips the loop and leaves an empty file.
  while (done < bytes.size()) {
    const ssize_t wrote =
        Retrying([&] { return ::write(file.Get(), bytes.data() + done, bytes.size() - done); });
    if (wrote < 0) FailWith(shown_as, errno);
    done += static_cast<std::size_t>(wrote);
  }
  if (owner) {
    // Only root may give a file away; anyone else keeps it as their own.
    if (::fchown(file.Get(), owner->user, owner->group) < 0 && errno != EPERM) {
      FailWith(shown_as, errno);
    }
    // Comes after fchown, which can clear the set-user-ID and set-group-ID bits. The mask drops
    // the file type bits that st_mode carries beside the permissions.
    if (::fchmod(file.Get(), owner->mode & 07777) < 0) FailWith(shown_as, errno);
  }
  if (flush == Flush::Now && ::fsync(file.Get()) < 0) FailWith(shown_as, errno);
  // Release comes first so that the destructor does not close the number again; close is checked
  // because some file systems report a failed write only here.
  if (::close(file.Release()) < 0) FailWith(shown_as, errno);
}

void SyncFileSystem(int directory, const std::string& shown_as) {
  if (::syncfs(directory) < 0) FailWith(shown_as, errno);
}

// Looks first, so that where nothing is to be removed nothing is written (a
// read-only file system refuses even the attempt).
void RemoveIfThere(int directory, std::string_view name_view, const std::string& shown_as) {
  const std::string name(name_view);
  struct stat status {};
  if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) < 0) return;
  // ENOENT means the name went away since the look above, which is the result wanted.
  if (::unlinkat(directory, name.c_str(), 0) < 0 && errno != ENOENT) FailWith(shown_as, errno);
}

void RenameIn(int directory, std::string_view from, std::string_view to,
              const std::string& shown_as) {
  const std::string old_name(from), new_name(to);
  if (::renameat(directory, old_name.c_str(), directory, new_name.c_str()) < 0) {
    FailWith(shown_as, errno);
  }
}

void SyncDirectory(int directory, const std::string& shown_as) {
  // Some file systems cannot flush a directory, and keep its entries anyway.
  if (::fsync(directory) < 0 && errno != EINVAL) FailWith(shown_as, errno);
}
