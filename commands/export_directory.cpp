// The new directory an export writes into, built under a hidden name and
// renamed into place once whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "commands/commands.h"
#include "commands/file_io.h"

namespace {

bool IsThere(int directory, const std::string& name) {
  struct stat status {};
  return ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Renames from to to in directory, failing rather than replacing what is
// there; where the file system cannot do that in one step, it looks first.
int RenameWithoutReplacing(int directory, const std::string& from, const std::string& to) {
  if (::renameat2(directory, from.c_str(), directory, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (IsThere(directory, to)) return EEXIST;
  return ::renameat(directory, from.c_str(), directory, to.c_str()) == 0 ? 0 : errno;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::string AlreadyThere(const std::string& path) {
  return path + ": already exists; export writes a new directory";
}

}  // namespace

ExportDirectory::ExportDirectory(const std::string& path) : path_(path) {
  std::filesystem::path where(path);
  while (where.has_relative_path() && where.filename().empty()) where = where.parent_path();
  name_ = where.filename().string();
  if (name_.empty() || name_ == "." || name_ == "..") {
    throw CommandError(path + ": export writes a new directory, not one that is there");
  }
  parent_ = where.has_parent_path() ? where.parent_path().string() : ".";
  Descriptor parent = OpenDirectory(parent_);
  if (IsThere(parent.Get(), name_)) throw CommandError(AlreadyThere(path));
  std::string pattern = JoinPath(parent_, "." + name_ + ".XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) FailWith(path, errno);
  temporary_name_ = std::filesystem::path(pattern).filename().string();
  parent_handle_ = parent.Release();
  handle_ = ::openat(parent_handle_, temporary_name_.c_str(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle_ < 0) FailWith(pattern, errno);
}

ExportDirectory::~ExportDirectory() {
  if (!finished_ && handle_ >= 0) {
    for (const std::string& file : files_) ::unlinkat(handle_, file.c_str(), 0);
    ::unlinkat(parent_handle_, temporary_name_.c_str(), AT_REMOVEDIR);
  }
  if (handle_ >= 0) ::close(handle_);
  if (parent_handle_ >= 0) ::close(parent_handle_);
}

void ExportDirectory::WriteFile(std::string_view name, std::span<const std::uint8_t> bytes) {
  const std::string file(name);
  if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..") {
    throw CommandError("an export file may not be named '" + file + "'");
  }
  // Named first: a write that fails (a full disk) leaves a part of the file,
  // which goes with the rest.
  files_.push_back(file);
  WriteNewFile(handle_, file, bytes, std::nullopt, JoinPath(path_, file), Flush::Later);
}

void ExportDirectory::WriteFile(std::string_view name, std::string_view text) {
  WriteFile(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void ExportDirectory::Discard() {
  for (const std::string& file : files_) {
    if (::unlinkat(handle_, file.c_str(), 0) < 0 && errno != ENOENT) {
      FailWith(JoinPath(path_, file), errno);
    }
  }
  files_.clear();
}

// The hidden directory was made for the owner alone; the export gets the
// permissions of any new directory.
// The files are flushed together, in one step rather than one each: a
// world of 1600 maps is 1601 files.
void ExportDirectory::Finish() {
  if (::fchmod(handle_, 0777 & ~CurrentUmask()) < 0) FailWith(path_, errno);
  SyncFileSystem(handle_, path_);
  SyncDirectory(handle_, path_);
  if (const int os_error = RenameWithoutReplacing(parent_handle_, temporary_name_, name_)) {
    if (os_error == EEXIST || os_error == ENOTEMPTY) throw CommandError(AlreadyThere(path_));
    FailWith(path_, os_error);
  }
  finished_ = true;
  SyncDirectory(parent_handle_, parent_);
}
