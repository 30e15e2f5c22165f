#include "console/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

int locked_directory = -1;  // the descriptor the lock is held on, kept open for the run

}  // namespace

// flock on the directory itself: a lock on a descriptor of its own, so no
// lock file is left behind when the editor is killed.
bool LockWorldDirectory() {
  const int handle = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return true;
  int result;
  do {
    result = ::flock(handle, LOCK_EX | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    const bool held_elsewhere = errno == EWOULDBLOCK;
    ::close(handle);
    return !held_elsewhere;
  }
  UnlockWorldDirectory();
  locked_directory = handle;
  return true;
}

void UnlockWorldDirectory() {
  if (locked_directory >= 0) ::close(locked_directory);
  locked_directory = -1;
}
