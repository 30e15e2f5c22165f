// Inside the commands library: files read whole and files written fresh and
// durably, with plain system calls. Every failure is a CommandError that
// names the file as the user knows it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/commands.h"

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int handle = -1) : handle_(handle) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : handle_(other.Release()) {}
  int Get() const { return handle_; }
  int Release();

 private:
  int handle_;
};

// "dir/name", or "name" when dir is ".".
std::string JoinPath(const std::string& directory, std::string_view name);

// Opens a directory to read in or write into; never waits on a special file.
Descriptor OpenDirectory(const std::string& path);

// The whole of name in directory; nullopt when nothing has that name. A name
// that is not a regular file (a FIFO, a device, a directory, a dangling link)
// is an error, and opening never waits.
std::optional<Bytes> ReadRegularFile(int directory, std::string_view name,
                                     const std::string& shown_as);

// Who owns a file and its permission bits, to give a replacement the same.
struct FileOwner {
  uid_t user;
  gid_t group;
  mode_t mode;
};

// Whether a new file is flushed to disk at once, or by the caller later
// with many others in one step (SyncFileSystem).
enum class Flush { Now, Later };

// Writes a file that must not exist yet (no link is followed) and gives it
// owner when there is one (as far as the system lets).
void WriteNewFile(int directory, std::string_view name, std::span<const std::uint8_t> bytes,
                  const std::optional<FileOwner>& owner, const std::string& shown_as,
                  Flush flush = Flush::Now);

// Flushes every file of the file system that directory is on: one step for
// the many files of an export.
void SyncFileSystem(int directory, const std::string& shown_as);

// Removes name when it is there; the name itself, never what a link points to.
void RemoveIfThere(int directory, std::string_view name, const std::string& shown_as);

void RenameIn(int directory, std::string_view from, std::string_view to,
              const std::string& shown_as);

// Flushes the directory's entries to disk, so renames and new names last.
void SyncDirectory(int directory, const std::string& shown_as);

// What the system said, for a message: "No such file or directory".
std::string SystemError(int os_error);
[[noreturn]] void FailWith(const std::string& shown_as, int os_error);
