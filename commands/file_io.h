// Inside the commands library: files read whole with plain system calls,
// and the file layer's steps worded for the commands. Every failure is a
// CommandError that names the file as the user knows it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "files/files.h"

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int handle = -1) : handle_(handle) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : handle_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  int Get() const { return handle_; }
  int Release();

 private:
  int handle_;
};

// "dir/name", or "name" when dir is ".".
std::string JoinPath(const std::string& directory, std::string_view name);

// Opens a directory to read in or write into; never waits on a special file.
Descriptor OpenDirectory(const std::string& path);

// Whether a symbolic link is followed to the file it leads to: the world's
// own files may be links that the user made; the files of an import are
// not followed out of their directory.
enum class Links { Follow, Refuse };

// A regular file open to read, and its size when it was opened.
struct OpenedFile {
  Descriptor handle;
  std::uint64_t size = 0;
};

// Opens name in directory to read; nullopt when nothing has that name. A name
// that is not a regular file (a FIFO, a device, a directory, a dangling link,
// any link with Links::Refuse) is an error that names it, and opening never
// waits or reads a byte of such a file.
std::optional<OpenedFile> OpenRegularFile(int directory, std::string_view name,
                                          const std::string& shown_as, Links links = Links::Follow);

// The whole of name in directory, as OpenRegularFile opens it; nullopt when
// nothing has that name. A file of more than largest bytes is refused before
// it is read: "NAME: 5000000 bytes, " and what too_large says.
std::optional<Bytes> ReadRegularFile(int directory, std::string_view name,
                                     const std::string& shown_as, std::size_t largest = SIZE_MAX,
                                     std::string_view too_large = "", Links links = Links::Follow);

// The same as text, for a file of text.
std::optional<std::string> ReadRegularText(int directory, std::string_view name,
                                           const std::string& shown_as,
                                           std::size_t largest = SIZE_MAX,
                                           std::string_view too_large = "",
                                           Links links = Links::Follow);

// Reads into bytes from offset of an open file, up to its end: the count
// read, less than asked where the file ends.
std::size_t ReadAt(int handle, std::uint64_t offset, std::span<std::uint8_t> bytes,
                   const std::string& shown_as);

// What the system said, for a message: "No such file or directory".
std::string SystemError(int os_error);
[[noreturn]] void FailWith(const std::string& shown_as, int os_error);

// Runs steps of the file layer for a command: a step that fails is a
// CommandError that names shown_as and says what the system said, and the
// run goes on to the command's own way out.
template <typename Steps>
decltype(auto) Worded(std::string_view shown_as, Steps&& steps) {
  const FailedStepsToCaller to_caller;
  try {
    return steps();
  } catch (const FileStepFailure& failure) {
    FailWith(std::string(shown_as), failure.os_error);
  }
}
