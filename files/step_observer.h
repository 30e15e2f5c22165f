// A watch on the file layer: every file step tells the installed observer
// as it begins, and the observer may make it fail as if the system had
// refused it. The tests install one to count steps and to fail each in turn.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// What a file step did to the disk, told once it is done: a test rebuilds
// from these what a power cut at any moment could have left.
struct FileEvent {
  enum class Kind {
    Create,         // path is a new, empty file (what had the name before is gone)
    Write,          // bytes at offset of path
    Resize,         // path cut or grown to offset bytes
    Sync,           // path's data is on the disk
    Rename,         // path takes new_path, replacing what had it
    Erase,          // path is removed
    SyncDirectory,  // the names in the directory path are on the disk
  };
  Kind kind = Kind::Write;
  std::string_view path;
  std::string_view new_path;
  std::uint64_t offset = 0;
  std::span<const std::uint8_t> bytes;
};

class FileStepObserver {
 public:
  virtual ~FileStepObserver() = default;
  // A step begins: the operating system error it is to fail with, or 0 to run it.
  virtual int OnFileStep() = 0;
  // Whether copies may go through the kernel; false sends them through the
  // read and write path that serves where the kernel cannot copy.
  virtual bool AllowsKernelCopy() const { return true; }
  // A step that changed the disk, or made a change durable, is done. A copy
  // is told as the writes it makes when it goes through the program.
  virtual void OnFileEvent(const FileEvent& event) { static_cast<void>(event); }
};

// Installs observer for every step from now on, or none for nullptr; the
// caller keeps it alive while installed. It outlives the program's runs.
void SetFileStepObserver(FileStepObserver* observer);
