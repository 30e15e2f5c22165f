// A watch on the file layer: every file step tells the installed observer
// as it begins, and the observer may make it fail as if the system had
// refused it. The tests install one to count steps and to fail each in turn.
#pragma once

class FileStepObserver {
 public:
  virtual ~FileStepObserver() = default;
  // A step begins: the operating system error it is to fail with, or 0 to run it.
  virtual int OnFileStep() = 0;
  // Whether copies may go through the kernel; false sends them through the
  // read and write path that serves where the kernel cannot copy.
  virtual bool AllowsKernelCopy() const { return true; }
};

// Installs observer for every step from now on, or none for nullptr; the
// caller keeps it alive while installed. It outlives the program's runs.
void SetFileStepObserver(FileStepObserver* observer);
