#include "files/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// How long a lock found taken is tried again: far longer than a look takes.
constexpr int kLockTries = 50;
constexpr std::chrono::milliseconds kLockPause{2};

std::vector<int> locked_directories;  // the directories and files locked, open for the run

// The directory that the file named name really lies in: the current one,
// or for a symbolic link the one the link leads to. A name that is not there
// yet, or a link that leads nowhere, lies in the current directory.
std::string RealDirectoryOf(std::string_view name) {
  char* resolved = ::realpath(std::string(name).c_str(), nullptr);
  if (resolved == nullptr) return ".";
  std::string path = resolved;
  std::free(resolved);
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SameDirectory(int handle, int other) {
  struct stat first {
  }, second{};
  return ::fstat(handle, &first) == 0 && ::fstat(other, &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Takes an exclusive flock on handle, which is kept open for the run, unless
// a lock is held on the same file or directory already. False when another
// process holds it.
bool TakeLock(int handle) {
  for (int held : locked_directories) {
    if (SameDirectory(handle, held)) {
      ::close(handle);
      return true;
    }
  }
  // A command that reads the world looks whether an editor is there by
  // taking a shared lock for a moment; a lock found taken is tried again for
  // a while, so that such a look never keeps an editor out.
  int result;
  for (int tries = 0;; ++tries) {
    result = ::flock(handle, LOCK_EX | LOCK_NB);
    if (result == 0 || (errno != EINTR && errno != EWOULDBLOCK)) break;
    if (errno == EWOULDBLOCK) {
      if (tries == kLockTries) break;
      std::this_thread::sleep_for(kLockPause);
    }
  }
  if (result < 0) {
    const bool held_elsewhere = errno == EWOULDBLOCK;
    ::close(handle);
    return !held_elsewhere;
  }
  locked_directories.push_back(handle);
  return true;
}

// flock on the directory itself: a lock on a descriptor of its own, so no
// lock file is left behind when the editor is killed. False when another
// process holds it.
bool LockDirectory(const std::string& directory) {
  const int handle = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return true;
  return TakeLock(handle);
}

// A data file open to read for its lock, when it is a regular file (a link
// is followed to it); -1 otherwise. Nothing else is ever opened.
int OpenDataFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) < 0 || !S_ISREG(status.st_mode)) return -1;
  const int handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) return -1;
  if (::fstat(handle, &status) < 0 || !S_ISREG(status.st_mode)) {
    ::close(handle);
    return -1;
  }
  return handle;
}

// The lock of a data file's identity, its device and inode: a hard link
// gives the file a name in another directory, which no directory's lock
// covers. A file not there yet has no identity to lock.
bool LockDataFile(std::string_view name) {
  const int handle = OpenDataFile(std::string(name));
  return handle < 0 || TakeLock(handle);
}

}  // namespace

bool LockWorldDirectories(std::initializer_list<std::string_view> data_files) {
  UnlockWorldDirectories();
  bool locked = LockDirectory(".");
  for (std::string_view name : data_files) {
    if (locked) locked = LockDirectory(RealDirectoryOf(name));
  }
  for (std::string_view name : data_files) {
    if (locked) locked = LockDataFile(name);
  }
  if (!locked) UnlockWorldDirectories();
  return locked;
}

void UnlockWorldDirectories() {
  for (int handle : locked_directories) ::close(handle);
  locked_directories.clear();
}

namespace {

// Whether another process holds the lock on handle, which this closes.
bool HeldElsewhere(int handle) {
  if (handle < 0) return false;
  int result;
  do {
    result = ::flock(handle, LOCK_SH | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  const bool held = result < 0 && errno == EWOULDBLOCK;
  ::close(handle);  // which gives back the shared lock, if it was had
  return held;
}

bool HeldElsewhere(const std::string& directory) {
  return HeldElsewhere(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

bool WorldLockHeld(const std::string& directory,
                   std::initializer_list<std::string_view> data_files) {
  if (HeldElsewhere(directory)) return true;
  for (std::string_view name : data_files) {
    char* resolved = ::realpath((directory + "/" + std::string(name)).c_str(), nullptr);
    if (resolved == nullptr) continue;  // not there: the directory's own lock says it all
    std::string path = resolved;
    std::free(resolved);
    const std::size_t slash = path.rfind('/');
    if (HeldElsewhere(slash == 0 ? "/" : path.substr(0, slash))) return true;
  }
  for (std::string_view name : data_files) {
    if (HeldElsewhere(OpenDataFile(directory + "/" + std::string(name)))) return true;
  }
  return false;
}
