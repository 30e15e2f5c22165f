// What several editors of one world need of the system besides the data
// files' own steps: who the author is, the lock that puts every commit of
// every editor in one order, the identity of a file that another editor may
// replace, and a watch that wakes an editor when another writes. None of it
// is a file step: it changes nothing on the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct RecordFile;

// The author's name: $USER, else the name of the user id, else the number.
std::string LoginName();

// The world's commit lock: an exclusive lock held only while one commit is
// made, so that the commits of every editor of the world go one after
// another. It is a byte-range lock of the open file description on a byte
// of WORLD.DAT past any the editor locks for its presence, which the
// system drops however the holder ends, so that whoever takes it next knows
// that no commit is under way. Locks of two descriptions exclude each other
// within one process too.
class CommitLock {
 public:
  explicit CommitLock(std::string_view name);  // the file locked, opened when first taken
  ~CommitLock();
  CommitLock(const CommitLock&) = delete;
  CommitLock& operator=(const CommitLock&) = delete;
  // Waits for the lock; a file that does not open, or a file system
  // without locks, is done without.
  void Take();
  // Takes it only when it is free at once; whether it is held now.
  bool TryTake();
  void Give();
  bool Held() const { return held_; }

 private:
  bool Open();

 public:
 private:
  std::string name_;
  int handle_ = -1;
  bool held_ = false;
};

// A file's device and inode.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// Of the regular file that name leads to; none when there is none.
std::optional<FileIdentity> IdentityOfName(std::string_view name);
// The size of the regular file name leads to; none when there is none.
std::optional<std::uint64_t> SizeOfName(std::string_view name);
// Of an open file; none when it is not open.
std::optional<FileIdentity> IdentityOf(const RecordFile& file);
// The size of an open file, without a file step; none when it is not open.
std::optional<std::uint64_t> SizeOfOpen(const RecordFile& file);

// A watch that is readable once the file name in the current directory is
// written, or another file takes the name: inotify. -1 when the system
// gives none.
int WatchWorldDirectory(std::string_view name);
// Reads every event the watch holds, without waiting; true when one of them
// concerns name, or some were lost.
bool DrainWorldWatch(int watch, std::string_view name);
void CloseWorldWatch(int watch);
