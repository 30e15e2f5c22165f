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

// The mark of an editor present: a read lock of the open file description
// on byte 0, which a look tests without taking anything, so that two looks
// never see each other, and which the system drops with the editor.
// Byte 2 of the directory an editor runs in marks it as that editor's home,
// where its journal is: editors share a world only from one directory, so
// that they share one journal.
constexpr off_t kPresentByte = 0, kHomeByte = 2;

void MarkPresent(int handle, off_t byte = kPresentByte) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  while (::fcntl(handle, F_OFD_SETLK, &lock) < 0 && errno == EINTR) {
  }
}

bool MarkedPresent(int handle, off_t byte = kPresentByte) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return ::fcntl(handle, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Takes a flock on handle, which is kept open for the run, unless a lock
// is held on the same file or directory already: exclusive for a command
// that replaces the files, shared for an editor, which many may hold at
// once. False when another process holds one that excludes it.
bool TakeLock(int handle, bool shared) {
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
    result = ::flock(handle, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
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
  if (shared) MarkPresent(handle);
  locked_directories.push_back(handle);
  return true;
}

// flock on the directory itself: a lock on a descriptor of its own, so no
// lock file is left behind when the editor is killed. False when another
// process holds it.
bool LockDirectory(const std::string& directory, bool shared) {
  const int handle = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return true;
  return TakeLock(handle, shared);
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
bool LockDataFile(std::string_view name, bool shared) {
  const int handle = OpenDataFile(std::string(name));
  return handle < 0 || TakeLock(handle, shared);
}

// Whether an editor is in the world through other names: present on a
// directory the data files lie in or on the files, with no editor at home
// in the current directory. It keeps another journal, so it is another
// editor of the world, not one to join.
bool EditorElsewhere(std::initializer_list<std::string_view> data_files) {
  const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0) return false;
  const bool at_home = MarkedPresent(home, kHomeByte);
  bool elsewhere = false;
  const auto look = [&](int handle) {
    if (handle < 0) return;
    if (!SameDirectory(handle, home) && MarkedPresent(handle)) elsewhere = true;
    ::close(handle);
  };
  for (std::string_view name : data_files) {
    look(::open(RealDirectoryOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    look(OpenDataFile(std::string(name)));
  }
  ::close(home);
  return elsewhere && !at_home;
}

bool LockWorld(std::initializer_list<std::string_view> data_files, bool shared) {
  UnlockWorldDirectories();
  if (shared && EditorElsewhere(data_files)) return false;
  bool locked = LockDirectory(".", shared);
  if (locked && shared && !locked_directories.empty()) {
    MarkPresent(locked_directories.front(), kHomeByte);
  }
  for (std::string_view name : data_files) {
    if (locked) locked = LockDirectory(RealDirectoryOf(name), shared);
  }
  for (std::string_view name : data_files) {
    if (locked) locked = LockDataFile(name, shared);
  }
  if (!locked) UnlockWorldDirectories();
  return locked;
}

}  // namespace

bool LockWorldDirectories(std::initializer_list<std::string_view> data_files) {
  return LockWorld(data_files, false);
}

bool JoinWorldDirectories(std::initializer_list<std::string_view> data_files) {
  return LockWorld(data_files, true);
}

void UnlockWorldDirectories() {
  for (int handle : locked_directories) ::close(handle);
  locked_directories.clear();
}

namespace {

// Whether another process holds the lock on handle, or an editor is
// present there, which this closes.
bool HeldElsewhere(int handle) {
  if (handle < 0) return false;
  int result;
  do {
    result = ::flock(handle, LOCK_SH | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  const bool held = (result < 0 && errno == EWOULDBLOCK) || MarkedPresent(handle);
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
