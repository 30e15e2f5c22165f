#include "files/shared.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/files.h"

namespace {

// The byte of WORLD.DAT that the commit lock takes; the presence lock of
// an editor takes byte 0 of its files (files/lock.cpp).
constexpr off_t kCommitByte = 1;

bool SetLock(int handle, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kCommitByte;
  lock.l_len = 1;
  int result;
  do {
    result = ::fcntl(handle, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

std::string LoginName() {
  if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') return user;
  if (const struct passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name) {
    return entry->pw_name;
  }
  return "uid " + std::to_string(::getuid());
}

CommitLock::CommitLock(std::string_view name) : name_(name) {}

CommitLock::~CommitLock() {
  if (handle_ >= 0) ::close(handle_);
}

bool CommitLock::Open() {
  if (handle_ >= 0) return true;
  // Only a regular file is opened, and never for long: a FIFO would wait.
  const int handle = ::open(name_.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) return false;
  struct stat status {};
  if (::fstat(handle, &status) < 0 || !S_ISREG(status.st_mode)) {
    ::close(handle);
    return false;
  }
  handle_ = handle;
  return true;
}

void CommitLock::Take() {
  if (!held_ && Open()) held_ = SetLock(handle_, F_WRLCK, true);
}

bool CommitLock::TryTake() {
  if (!held_ && Open()) held_ = SetLock(handle_, F_WRLCK, false);
  return held_;
}

void CommitLock::Give() {
  if (!held_) return;
  SetLock(handle_, F_UNLCK, false);
  held_ = false;
}

std::optional<FileIdentity> IdentityOfName(std::string_view name) {
  struct stat status {};
  if (::stat(std::string(name).c_str(), &status) < 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return FileIdentity{status.st_dev, status.st_ino};
}

std::optional<std::uint64_t> SizeOfName(std::string_view name) {
  struct stat status {};
  if (::stat(std::string(name).c_str(), &status) < 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

std::optional<FileIdentity> IdentityOf(const RecordFile& file) {
  struct stat status {};
  if (file.handle < 0 || ::fstat(file.handle, &status) < 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

std::optional<std::uint64_t> SizeOfOpen(const RecordFile& file) {
  struct stat status {};
  if (file.handle < 0 || ::fstat(file.handle, &status) < 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

namespace {

// The file itself, for its writes: the directory is watched only for names
// made or renamed into it, so that another program writing there all the
// time (a log) never wakes the editor. A link is followed to the file.
void WatchFile(int watch, std::string_view name) {
  ::inotify_add_watch(watch, std::string(name).c_str(), IN_MODIFY);
}

}  // namespace

int WatchWorldDirectory(std::string_view name) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) return -1;
  // A journal made, or renamed into place by a compaction.
  if (::inotify_add_watch(watch, ".", IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    ::close(watch);
    return -1;
  }
  WatchFile(watch, name);
  return watch;
}

bool DrainWorldWatch(int watch, std::string_view name) {
  bool concerned = false;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(watch, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      struct inotify_event event {};
      std::memcpy(&event, buffer + at, sizeof event);
      const char* event_name = buffer + at + sizeof event;
      if ((event.mask & (IN_Q_OVERFLOW | IN_MODIFY)) != 0) concerned = true;
      if (event.len > 0 && std::string_view(event_name) == name) {
        concerned = true;
        WatchFile(watch, name);  // a new file has the name
      }
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return concerned;
}

void CloseWorldWatch(int watch) {
  if (watch >= 0) ::close(watch);
}
