// Faults in the file layer for tests: while one of these lives, it counts
// every file step, fails the one a test chooses, and may keep copies out of
// the kernel so that the read and write path is taken.
#pragma once

#include "files/step_observer.h"

class FileFaults : public FileStepObserver {
 public:
  FileFaults();  // installed from here on
  ~FileFaults() override;
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;

  long StepsTaken() const { return steps_taken_; }
  // The n-th file step from now (1 = the next) fails with os_error, once.
  void FailStep(long n, int os_error);
  void AllowKernelCopy(bool allowed) { kernel_copy_allowed_ = allowed; }

  int OnFileStep() override;
  bool AllowsKernelCopy() const override { return kernel_copy_allowed_; }

 private:
  long steps_taken_ = 0;
  long failing_step_ = -1;  // the step to fail, counted like steps_taken_; -1: none
  int failing_error_ = 0;
  bool kernel_copy_allowed_ = true;
};
