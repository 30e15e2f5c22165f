// One editor per world: the directory lock, tried from other processes.
#include "console/lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/support.h"

namespace {

// Whether a new process would get the lock in directory: a child tries it
// there and reports through its exit code.
bool ChildGetsLock(const std::filesystem::path& directory) {
  const pid_t child = fork();
  if (child == 0) {
    std::error_code ignored;
    std::filesystem::current_path(directory, ignored);
    _exit(!ignored && LockWorldDirectory() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class WorldLockTest : public InTempDir {
 protected:
  void TearDown() override {
    UnlockWorldDirectory();
    InTempDir::TearDown();
  }
};

TEST_F(WorldLockTest, ASecondEditorInTheDirectoryIsRefusedUntilTheFirstLetsGo) {
  ASSERT_TRUE(LockWorldDirectory());
  EXPECT_FALSE(ChildGetsLock(dir_));
  EXPECT_FALSE(LockWorldDirectory()) << "a second descriptor in this process conflicts too";

  const std::filesystem::path other = dir_ / "other";
  std::filesystem::create_directory(other);
  EXPECT_TRUE(ChildGetsLock(other)) << "another directory is another world";
  std::filesystem::remove(other);

  EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "the lock leaves no file";
  UnlockWorldDirectory();
  EXPECT_TRUE(ChildGetsLock(dir_));
}

// A process killed while it holds the lock leaves nothing that keeps the
// next editor out.
TEST_F(WorldLockTest, TheLockEndsWithItsProcessHoweverItEnds) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const char locked = LockWorldDirectory() ? 'y' : 'n';
    if (write(ready[1], &locked, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char locked = 0;
  ASSERT_EQ(read(ready[0], &locked, 1), 1);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(locked, 'y');
  EXPECT_FALSE(LockWorldDirectory()) << "held by the child";

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(LockWorldDirectory());
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
