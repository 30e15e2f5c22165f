// One editor per world: the directory lock, tried from other processes.
#include "files/lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/support.h"

namespace {

// Whether a new process would get the lock in directory: a child tries it
// there and reports through its exit code.
bool ChildGetsLock(const std::filesystem::path& directory) {
  const pid_t child = fork();
  if (child == 0) {
    std::error_code ignored;
    std::filesystem::current_path(directory, ignored);
    _exit(!ignored && LockWorldDirectories({"WORLD.DAT", "MAP.DAT"}) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a child gets in directory: 'j' when it joins as an editor, 'x' when
// it takes the world alone as import does, '-' for neither; and 'h' when its
// look sees an editor there.
std::string ChildSees(const std::filesystem::path& directory) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "?";
  const pid_t child = fork();
  if (child == 0) {
    std::error_code ignored;
    std::filesystem::current_path(directory, ignored);
    std::string seen;
    seen += WorldLockHeld(".", {"WORLD.DAT", "MAP.DAT"}) ? 'h' : '-';
    seen += LockWorldDirectories({"WORLD.DAT", "MAP.DAT"}) ? 'x' : '-';
    UnlockWorldDirectories();
    seen += JoinWorldDirectories({"WORLD.DAT", "MAP.DAT"}) ? 'j' : '-';
    _exit(write(pipe_ends[1], seen.data(), seen.size()) == 3 ? 0 : 1);
  }
  close(pipe_ends[1]);
  char seen[3] = {};
  const ssize_t got = read(pipe_ends[0], seen, sizeof seen);
  close(pipe_ends[0]);
  waitpid(child, nullptr, 0);
  return got == 3 ? std::string(seen, 3) : "?";
}

class WorldLockTest : public InTempDir {
 protected:
  void TearDown() override {
    UnlockWorldDirectories();
    InTempDir::TearDown();
  }
};

TEST_F(WorldLockTest, ASecondEditorInTheDirectoryIsRefusedUntilTheFirstLetsGo) {
  ASSERT_TRUE(LockWorldDirectories({}));
  EXPECT_FALSE(ChildGetsLock(dir_));

  const std::filesystem::path other = dir_ / "other";
  std::filesystem::create_directory(other);
  EXPECT_TRUE(ChildGetsLock(other)) << "another directory is another world";
  std::filesystem::remove(other);

  EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "the lock leaves no file";
  UnlockWorldDirectories();
  EXPECT_TRUE(ChildGetsLock(dir_));
}

// Editors share a world from its directory; a command that replaces the
// files is refused while one is in it, and one that reaches the files
// through links from elsewhere would keep a journal of its own: refused.
TEST_F(WorldLockTest, EditorsJoinFromTheWorldsDirectoryAndKeepImportOut) {
  namespace fs = std::filesystem;
  WriteFileBytes("WORLD.DAT", Bytes(3200, 0));
  WriteFileBytes("MAP.DAT", Bytes{});
  EXPECT_EQ(ChildSees(dir_), "-xj") << "an empty world";
  ASSERT_TRUE(JoinWorldDirectories({"WORLD.DAT", "MAP.DAT"}));
  EXPECT_EQ(ChildSees(dir_), "h-j") << "a second editor joins; import is kept out";
  const fs::path linked = dir_ / "linked";
  fs::create_directory(linked);
  fs::create_symlink(dir_ / "WORLD.DAT", linked / "WORLD.DAT");
  fs::create_symlink(dir_ / "MAP.DAT", linked / "MAP.DAT");
  EXPECT_EQ(ChildSees(linked), "h--") << "the same files through links";
  UnlockWorldDirectories();
  EXPECT_EQ(ChildSees(linked), "-xj");
  for (const char* name : {"WORLD.DAT", "MAP.DAT"}) fs::remove(linked / name);
  fs::remove(linked);
}

// The lock goes with the files really edited: an editor that reaches this
// world's files through links is a second editor of this world.
TEST_F(WorldLockTest, LinksToTheFilesTakeTheLockOfTheDirectoryTheyLeadTo) {
  namespace fs = std::filesystem;
  const fs::path world = dir_ / "world", linked = dir_ / "linked", half = dir_ / "half";
  for (const fs::path& directory : {world, linked, half}) fs::create_directory(directory);
  WriteFileBytes(world / "WORLD.DAT", Bytes(3200, 0));
  WriteFileBytes(world / "MAP.DAT", Bytes{});
  fs::create_symlink(world / "WORLD.DAT", linked / "WORLD.DAT");
  fs::create_symlink(world / "MAP.DAT", linked / "MAP.DAT");
  fs::create_symlink("../world/MAP.DAT", half / "MAP.DAT");

  fs::current_path(world);
  ASSERT_TRUE(LockWorldDirectories({"WORLD.DAT", "MAP.DAT"}));
  EXPECT_FALSE(ChildGetsLock(linked)) << "both files through links";
  EXPECT_FALSE(ChildGetsLock(half)) << "one file through a relative link";
  EXPECT_TRUE(WorldLockHeld(linked.string(), {"WORLD.DAT", "MAP.DAT"}))
      << "a reader of the links sees the editor";
  UnlockWorldDirectories();
  EXPECT_FALSE(WorldLockHeld(linked.string(), {"WORLD.DAT", "MAP.DAT"}));

  // And the other way round: the editor of the links holds the world too.
  fs::current_path(half);
  ASSERT_TRUE(LockWorldDirectories({"WORLD.DAT", "MAP.DAT"}));
  EXPECT_FALSE(ChildGetsLock(world));
  EXPECT_FALSE(ChildGetsLock(half));
  EXPECT_TRUE(ChildGetsLock(dir_)) << "a directory that reaches neither";
  fs::current_path(dir_);
}

// A hard link gives the same file a name in another directory, where no
// directory lock reaches: the files' own identity is locked too.
TEST_F(WorldLockTest, HardLinksToTheFilesTakeTheLockOfTheFiles) {
  namespace fs = std::filesystem;
  const fs::path world = dir_ / "world", both = dir_ / "both", maps_only = dir_ / "maps-only";
  for (const fs::path& directory : {world, both, maps_only}) fs::create_directory(directory);
  WriteFileBytes(world / "WORLD.DAT", Bytes(3200, 0));
  WriteFileBytes(world / "MAP.DAT", Bytes{});
  fs::create_hard_link(world / "WORLD.DAT", both / "WORLD.DAT");
  fs::create_hard_link(world / "MAP.DAT", both / "MAP.DAT");
  WriteFileBytes(maps_only / "WORLD.DAT", Bytes(3200, 0));
  fs::create_hard_link(world / "MAP.DAT", maps_only / "MAP.DAT");

  fs::current_path(world);
  ASSERT_TRUE(LockWorldDirectories({"WORLD.DAT", "MAP.DAT"}));
  EXPECT_FALSE(ChildGetsLock(both)) << "both files";
  EXPECT_FALSE(ChildGetsLock(maps_only)) << "MAP.DAT alone";
  EXPECT_TRUE(WorldLockHeld(both.string(), {"WORLD.DAT", "MAP.DAT"}))
      << "a reader of the other names sees the editor";
  UnlockWorldDirectories();
  EXPECT_TRUE(ChildGetsLock(both));
  EXPECT_FALSE(WorldLockHeld(both.string(), {"WORLD.DAT", "MAP.DAT"}));

  fs::current_path(maps_only);
  ASSERT_TRUE(LockWorldDirectories({"WORLD.DAT", "MAP.DAT"}));
  EXPECT_FALSE(ChildGetsLock(world));
  fs::current_path(dir_);
}

// A process killed while it holds the lock leaves nothing that keeps the
// next editor out.
TEST_F(WorldLockTest, TheLockEndsWithItsProcessHoweverItEnds) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const char locked = LockWorldDirectories({}) ? 'y' : 'n';
    if (write(ready[1], &locked, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char locked = 0;
  ASSERT_EQ(read(ready[0], &locked, 1), 1);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(locked, 'y');
  EXPECT_FALSE(LockWorldDirectories({})) << "held by the child";

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(LockWorldDirectories({}));
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// The commands that read a world look whether an editor is there by taking
// a shared lock for a moment: that look neither keeps an editor out nor sees
// another reader as an editor.
TEST_F(WorldLockTest, ALookByAReaderNeverKeepsAnEditorOut) {
  EXPECT_FALSE(WorldLockHeld(".", {"WORLD.DAT", "MAP.DAT"})) << "no editor yet";
  const int reader = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(reader, LOCK_SH), 0);
  EXPECT_FALSE(WorldLockHeld(".", {"WORLD.DAT", "MAP.DAT"})) << "a reader is no editor";
  std::thread look([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(reader);
  });
  EXPECT_TRUE(LockWorldDirectories({}));
  look.join();
  EXPECT_FALSE(ChildGetsLock(dir_));
  const pid_t child = fork();
  if (child == 0) _exit(WorldLockHeld(".", {"WORLD.DAT", "MAP.DAT"}) ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a reader sees the editor";
}

}  // namespace
