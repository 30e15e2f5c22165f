/*
 * Counts the file steps reported through the observer hook and makes one chosen step return an
 * error, then disarms itself.
 */
#include "tests/support/file_faults.h"

FileFaults::FileFaults() { SetFileStepObserver(this); }

FileFaults::~FileFaults() { SetFileStepObserver(nullptr); }

void FileFaults::FailStep(long n, int os_error) {
  failing_step_ = steps_taken_ + n;
  failing_error_ = os_error;
}

int FileFaults::OnFileStep() {
  ++steps_taken_;
  if (steps_taken_ != failing_step_) return 0;
  failing_step_ = -1;
  return failing_error_;
}
