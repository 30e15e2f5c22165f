#include "files/slots.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The byte of the directory that the editors' marks share: far past
// anything a directory's size could reach.
constexpr off_t kMarkOffset = off_t{1} << 40;
// A file taken by a leaver's lock of the whole is tried again this often.
constexpr int kOpenTries = 20;
// Editors at once in one world, at most.
constexpr int kMostSlots = 256;

struct flock Range(short type, off_t start, off_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  return range;
}

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Opens name for reading and writing: an existing regular file, or one made
// anew; never through a link, never a FIFO or a device, and never waiting.
int OpenOrMake(const std::string& name) {
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  int handle = ::open(name.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
  if (handle < 0 && errno == EEXIST) handle = ::open(name.c_str(), kFlags);
  if (handle < 0) return -1;
  struct stat status {};
  if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(handle);
    return -1;
  }
  return handle;
}

}  // namespace

SlotFile::SlotFile(std::string name, std::size_t slot_size)
    : name_(std::move(name)), slot_size_(slot_size) {}

SlotFile::~SlotFile() { Close(); }

void SlotFile::Close() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
  claimed_ = -1;
}

bool SlotFile::OpenAndClaim() {
  Close();
  for (int tries = 0; tries < kOpenTries; ++tries) {
    handle_ = OpenOrMake(name_);
    if (handle_ < 0) return false;
    // The first slot no other holds; a lock of the whole, a leaver's,
    // keeps every slot until it has removed the file.
    for (int slot = 0; claimed_ < 0 && slot < kMostSlots; ++slot) {
      struct flock range =
          Range(F_WRLCK, static_cast<off_t>(static_cast<std::size_t>(slot) * slot_size_),
                static_cast<off_t>(slot_size_));
      if (::fcntl(handle_, F_OFD_SETLK, &range) == 0) {
        claimed_ = slot;
      } else if (errno != EAGAIN && errno != EACCES) {
        break;
      }
    }
    // Still the file the name leads to: not removed by the last to leave.
    if (claimed_ >= 0 && StillNamed()) return true;
    Close();
  }
  return false;
}

bool SlotFile::StillNamed() const {
  struct stat open_file {};
  struct stat named {};
  return handle_ >= 0 && ::fstat(handle_, &open_file) == 0 && open_file.st_nlink > 0 &&
         ::lstat(name_.c_str(), &named) == 0 && SameFile(open_file, named);
}

std::vector<std::uint8_t> SlotFile::ReadAll() const {
  std::vector<std::uint8_t> bytes;
  struct stat status {};
  if (handle_ < 0 || ::fstat(handle_, &status) != 0 || status.st_size <= 0) return bytes;
  bytes.resize(static_cast<std::size_t>(status.st_size));
  const ssize_t read = ::pread(handle_, bytes.data(), bytes.size(), 0);
  bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
  return bytes;
}

bool SlotFile::HeldByOther(int slot) const {
  if (handle_ < 0 || slot == claimed_) return false;
  struct flock range =
      Range(F_WRLCK, static_cast<off_t>(static_cast<std::size_t>(slot) * slot_size_),
            static_cast<off_t>(slot_size_));
  return ::fcntl(handle_, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

bool SlotFile::WriteClaimed(std::span<const std::uint8_t> bytes) const {
  if (handle_ < 0 || claimed_ < 0) return false;
  const auto offset = static_cast<off_t>(static_cast<std::size_t>(claimed_) * slot_size_);
  return ::pwrite(handle_, bytes.data(), bytes.size(), offset) ==
         static_cast<ssize_t>(bytes.size());
}

void SlotFile::Leave(std::span<const std::uint8_t> cleared) {
  if (handle_ < 0) return;
  WriteClaimed(cleared);
  struct flock whole = Range(F_WRLCK, 0, 0);
  if (::fcntl(handle_, F_OFD_SETLK, &whole) == 0) {
    // No other holds a slot: the last one out removes the file, if the name
    // still leads to it.
    if (StillNamed()) ::unlink(name_.c_str());
  }
  Close();
}

DirectoryMark::~DirectoryMark() {
  if (handle_ >= 0) ::close(handle_);
}

bool DirectoryMark::Set() {
  if (handle_ < 0) handle_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle_ < 0) return false;
  struct flock mark = Range(F_RDLCK, kMarkOffset, 1);
  return ::fcntl(handle_, F_OFD_SETLK, &mark) == 0;
}

bool DirectoryMark::OthersThere() const {
  if (handle_ < 0) return false;
  struct flock probe = Range(F_WRLCK, kMarkOffset, 1);
  return ::fcntl(handle_, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

NameWatch::NameWatch(std::string name) : name_(std::move(name)) {}

NameWatch::~NameWatch() {
  if (handle_ >= 0) ::close(handle_);
}

bool NameWatch::Start() {
  handle_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (handle_ < 0) return false;
  if (::inotify_add_watch(handle_, ".", IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    ::close(handle_);
    handle_ = -1;
    return false;
  }
  file_watch_ =
      ::inotify_add_watch(handle_, name_.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_DONT_FOLLOW);
  return true;
}

NameWatch::Seen NameWatch::Take() {
  Seen seen;
  if (handle_ < 0) return seen;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(handle_, buffer, sizeof buffer);
    if (count <= 0) break;
    for (ssize_t at = 0; at < count;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if (event->wd == file_watch_) {
        if ((event->mask & IN_IGNORED) != 0) file_watch_ = -1;
        seen.changed = seen.changed || (event->mask & (IN_MODIFY | IN_CLOSE_WRITE)) != 0;
        seen.closed = seen.closed || (event->mask & IN_CLOSE_WRITE) != 0;
      } else if (event->len > 0 && name_ == event->name) {
        seen.created = true;
      }
    }
  }
  if (seen.created) {
    // A file made anew is another file: it is watched from here on.
    file_watch_ =
        ::inotify_add_watch(handle_, name_.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_DONT_FOLLOW);
  }
  return seen;
}
