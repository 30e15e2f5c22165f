// Files that the editors of one world share beside its data: a small file
// of fixed-size slots, each held by a lock of an open file description,
// which the system drops however its holder ends; a mark on the world's
// directory that an editor is in it; and a watch of the directory and that
// file. None of it is world data: no step here has the I/O check, each
// tells its caller whether it worked, and nothing is flushed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class SlotFile {
 public:
  SlotFile(std::string name, std::size_t slot_size);
  ~SlotFile();
  SlotFile(const SlotFile&) = delete;
  SlotFile& operator=(const SlotFile&) = delete;

  // Opens the file in the current directory, made anew when nothing has
  // the name, and claims its first free slot. Only a regular file opens,
  // never through a link. A file removed by its last holder as it was
  // opened is made again. False, with nothing open, when it cannot be.
  bool OpenAndClaim();
  bool IsOpen() const { return handle_ >= 0; }
  int Claimed() const { return claimed_; }  // the slot held, -1 for none
  // The whole file as it stands; empty when it cannot be read.
  std::vector<std::uint8_t> ReadAll() const;
  // Whether some other holder has slot locked: only then does it count.
  bool HeldByOther(int slot) const;
  bool WriteClaimed(std::span<const std::uint8_t> bytes) const;
  // Whether the name still leads to the file open: not removed, nor made anew.
  bool StillNamed() const;
  // Gives the slot up, the bytes written over it first; the file is
  // removed when no other holds a slot of it, under a lock of the whole.
  void Leave(std::span<const std::uint8_t> cleared);

 private:
  void Close();

  std::string name_;
  std::size_t slot_size_;
  int handle_ = -1;
  int claimed_ = -1;
};

// A shared lock on the world's directory, held for the run: the mark each
// editor leaves that it is in the world, which the system takes away with
// the process.
class DirectoryMark {
 public:
  DirectoryMark() = default;
  ~DirectoryMark();
  DirectoryMark(const DirectoryMark&) = delete;
  DirectoryMark& operator=(const DirectoryMark&) = delete;
  bool Set();  // on the current directory
  // Whether another editor has its mark on the directory.
  bool OthersThere() const;

 private:
  int handle_ = -1;
};

// An inotify descriptor on the current directory for one name: its
// creation, and once it is there its changes and the close of a writer
// (which a process that is killed makes too).
class NameWatch {
 public:
  explicit NameWatch(std::string name);
  ~NameWatch();
  NameWatch(const NameWatch&) = delete;
  NameWatch& operator=(const NameWatch&) = delete;
  bool Start();
  int Descriptor() const { return handle_; }
  // What was seen since the last look, the descriptor read empty.
  struct Seen {
    bool created = false;  // the name came into being, or was renamed to
    bool changed = false;  // the file was written, or a writer closed it
    bool closed = false;   // a writer closed it
  };
  Seen Take();

 private:
  std::string name_;
  int handle_ = -1;
  int file_watch_ = -1;
};
