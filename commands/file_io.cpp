/*
 * Opens and reads files for the commands through plain system calls, and turns failures into a
 * CommandError worded for the user. Opens and reads go through Retrying, and a Descriptor owns
 * each handle opened here and closes it. OpenRegularFile looks at a name, opens it and looks again
 * at what it opened; ReadWhole builds on that and serves both ReadRegularFile and ReadRegularText.
 * ReadAt stands apart: it works on a handle that the caller has already opened and keeps.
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
  // -1 stands for no handle. close does not go through Retrying: on Linux the number is already
  // free when close reports EINTR, and a second close could hit a descriptor opened since.
  if (handle_ >= 0) ::close(handle_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without this check, assigning an object to itself would close the handle and then keep its
  // dead number.
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = other.Release();
  }
  return *this;
}

// Gives the handle up to the caller, who must now close it; the -1 left behind keeps the
// destructor from closing it as well.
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

std::optional<OpenedFile> OpenRegularFile(int directory, std::string_view name_view,
                                          const std::string& shown_as, Links links) {
  // A string_view need not end in a zero byte, which the system calls rely on.
  const std::string name(name_view);
  // Looked at before it is opened: a device is never opened at all.
  struct stat before {};
  // A failed look is passed over: the open below decides and gives the error. A link seen under
  // Links::Refuse is let through too, to get its own message after O_NOFOLLOW makes the open fail.
  if (::fstatat(directory, name.c_str(), &before,
                links == Links::Refuse ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
      !S_ISREG(before.st_mode) && !S_ISLNK(before.st_mode)) {
    throw CommandError(shown_as + ": " + KindOf(before.st_mode));
  }
  // O_NONBLOCK: a FIFO put there meanwhile opens at once instead of waiting for a writer.
  const int flags =
      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
  Descriptor file(Retrying([&] { return ::openat(directory, name.c_str(), flags); }));
  if (file.Get() < 0) {
    // Saved first, as the fstatat below may overwrite errno.
    const int os_error = errno;
    struct stat link {};
    const bool is_link = ::fstatat(directory, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISLNK(link.st_mode);
    if (links == Links::Refuse && is_link) {
      throw CommandError(shown_as + ": a symbolic link, which import does not follow");
    }
    if (os_error != ENOENT) FailWith(shown_as, os_error);
    // A link whose target is missing is there, but broken.
    if (is_link) throw CommandError(shown_as + ": a symbolic link to a file that is not there");
    return std::nullopt;
  }
  struct stat status {};
  // Asked of the descriptor, not the name, which may lead to another file since the first look.
  if (::fstat(file.Get(), &status) < 0) FailWith(shown_as, errno);
  if (!S_ISREG(status.st_mode)) throw CommandError(shown_as + ": " + KindOf(status.st_mode));
  return OpenedFile{std::move(file), static_cast<std::uint64_t>(status.st_size)};
}

namespace {

// The whole of a file into a buffer of bytes or of characters.
template <typename Buffer>
std::optional<Buffer> ReadWhole(int directory, std::string_view name, const std::string& shown_as,
                                std::size_t largest, std::string_view too_large, Links links) {
  std::optional<OpenedFile> file = OpenRegularFile(directory, name, shown_as, links);
  if (!file) return std::nullopt;
  const auto refuse = [&](std::uint64_t size) {
    throw CommandError(shown_as + ": " + std::to_string(size) + " bytes, " +
                       std::string(too_large));
  };
  if (file->size > largest) refuse(file->size);
  // Read straight into a buffer of the size the file had when it was
  // opened, and on past it in pieces when it grew meanwhile.
  constexpr std::size_t kPiece = 65536;
  // One byte more than the size, so that the end shows without growing: a 100-byte file fills 100
  // of 101 bytes, and the next read returns 0.
  Buffer bytes(static_cast<std::size_t>(file->size) + 1, 0);
  std::size_t done = 0;
  for (;;) {
    // A read with no room left would return 0 and pass for the end of the file.
    if (done == bytes.size()) bytes.resize(done + kPiece);
    const ssize_t got = Retrying(
        [&] { return ::read(file->handle.Get(), bytes.data() + done, bytes.size() - done); });
    if (got < 0) FailWith(shown_as, errno);
    if (got == 0) break;
    // A file that grew after it was opened is held to the same bound.
    if (done + static_cast<std::size_t>(got) > largest)
      refuse(done + static_cast<std::size_t>(got));
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

std::optional<Bytes> ReadRegularFile(int directory, std::string_view name,
                                     const std::string& shown_as, std::size_t largest,
                                     std::string_view too_large, Links links) {
  return ReadWhole<Bytes>(directory, name, shown_as, largest, too_large, links);
}

std::optional<std::string> ReadRegularText(int directory, std::string_view name,
                                           const std::string& shown_as, std::size_t largest,
                                           std::string_view too_large, Links links) {
  return ReadWhole<std::string>(directory, name, shown_as, largest, too_large, links);
}

std::size_t ReadAt(int handle, std::uint64_t offset, std::span<std::uint8_t> bytes,
                   const std::string& shown_as) {
  std::size_t done = 0;
  // pread may give fewer bytes than asked before the end, so this goes on until the span is full
  // or a read returns 0. The handle's own file position stays where it was.
  while (done < bytes.size()) {
    const ssize_t got = Retrying([&] {
      return ::pread(handle, bytes.data() + done, bytes.size() - done,
                     static_cast<off_t>(offset + done));
    });
    if (got < 0) FailWith(shown_as, errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}
