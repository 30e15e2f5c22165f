// Where the other authors are: editors of one world in one directory, as
// presence objects of this process (the locks belong to each object's own
// open file, so two here are two editors) and of a child process that
// ends or is killed; and the screens that show them.
#include "presence/presence.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "console/console.h"
#include "console/keys.h"
#include "console/script.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool PresenceFileThere() { return fs::exists(fs::symlink_status("EDITORS.DAT")); }

// Waits, as the loop does, for presence's descriptor, and reads it; true
// once until holds, within two seconds.
bool RefreshUntil(Presence& presence, const std::function<bool()>& until) {
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd watched{presence.Descriptor(), POLLIN, 0};
    ::poll(&watched, 1, 20);
    if (const auto again = presence.LookAgainAt()) std::this_thread::sleep_until(*again);
    presence.Refresh();
    if (until()) return true;
  }
  return false;
}

std::vector<std::string> Names(const Presence& presence) {
  std::vector<std::string> names;
  for (const Author& other : presence.Others()) names.push_back(other.name);
  return names;
}

class PresenceTest : public InTempDir {};

TEST_F(PresenceTest, TwoEditorsSeeEachOtherMoveAndLeaveAndTheFileIsThereOnlyWhileBothAre) {
  Presence alice;
  ASSERT_TRUE(alice.Join("alice"));
  alice.Publish({0, {3, 4}, {}});
  EXPECT_FALSE(PresenceFileThere()) << "one editor alone writes nothing";

  {
    Presence bob;
    ASSERT_TRUE(bob.Join("bob"));
    bob.Publish({2, {7, 1}, {40, 9}});
    EXPECT_TRUE(PresenceFileThere()) << "the second editor makes it";
    ASSERT_TRUE(RefreshUntil(alice, [&] { return !alice.Others().empty(); }));
    EXPECT_EQ(alice.Others(), (std::vector<Author>{{"bob", {2, {7, 1}, {40, 9}}}}));
    ASSERT_TRUE(RefreshUntil(bob, [&] { return !bob.Others().empty(); }))
        << "the first takes a slot when the file is made";
    EXPECT_EQ(bob.Others(), (std::vector<Author>{{"alice", {0, {3, 4}, {}}}}));

    bob.Publish({2, {7, 1}, {41, 9}});
    ASSERT_TRUE(RefreshUntil(alice, [&] { return alice.Others().at(0).place.cell.x == 41; }));
  }
  ASSERT_TRUE(RefreshUntil(alice, [&] { return alice.Others().empty(); })) << "bob left";
  EXPECT_TRUE(PresenceFileThere()) << "alice is still in it";
  alice.Leave();
  EXPECT_FALSE(PresenceFileThere()) << "the last out removes it";
}

// A child process joins as carol and ends without leaving: by _exit, or
// killed while it waits.
struct Ending {
  const char* what;
  bool killed;
};

TEST_F(PresenceTest, AnEditorThatEndsWithoutLeavingIsGoneAtOnce) {
  for (const Ending& ending : {Ending{"_exit", false}, Ending{"kill -9", true}}) {
    SCOPED_TRACE(ending.what);
    Presence alice;
    ASSERT_TRUE(alice.Join("alice"));
    alice.Publish({0, {1, 1}, {}});
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Presence carol;
      carol.Join("carol");
      carol.Publish({1, {1, 1}, {5, 5}});
      char byte = 1;
      if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(2);
      ::_exit(0);  // no destructor runs: the slot is left as it is
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_TRUE(
        RefreshUntil(alice, [&] { return Names(alice) == std::vector<std::string>{"carol"}; }));
    if (ending.killed) {
      ::kill(child, SIGKILL);
    } else {
      ASSERT_EQ(::write(go[1], &byte, 1), 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int end : {ready[0], ready[1], go[0], go[1]}) ::close(end);
    EXPECT_EQ(ending.killed ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0,
              true);
    EXPECT_TRUE(RefreshUntil(alice, [&] { return alice.Others().empty(); }));
    alice.Leave();
    EXPECT_FALSE(PresenceFileThere());
  }
}

// The file is not the editors' to trust: a link or a FIFO at its name is
// never opened, and another editor's slot is read only as far as it makes sense.
TEST_F(PresenceTest, APresenceFileThatIsNoPlainFileIsLeftAloneAndBadSlotsAreSkipped) {
  WriteFileBytes("elsewhere", Bytes{1, 2, 3});
  fs::create_symlink("elsewhere", "EDITORS.DAT");
  {
    Presence alice, bob;
    ASSERT_TRUE(alice.Join("alice"));
    ASSERT_TRUE(bob.Join("bob"));
    alice.Publish({0, {1, 1}, {}});
    bob.Publish({0, {2, 1}, {}});
    alice.Refresh();
    EXPECT_TRUE(bob.Others().empty());
  }
  EXPECT_EQ(ReadFileBytes("elsewhere"), (Bytes{1, 2, 3}));
  EXPECT_TRUE(fs::is_symlink("EDITORS.DAT"));
  fs::remove("EDITORS.DAT");

  ASSERT_EQ(::mkfifo("EDITORS.DAT", 0600), 0);
  {
    Presence alice, bob;
    ASSERT_TRUE(alice.Join("alice"));
    ASSERT_TRUE(bob.Join("bob")) << "joins without waiting on the FIFO";
    EXPECT_TRUE(bob.Others().empty());
  }
  fs::remove("EDITORS.DAT");

  // A slot held, but with a place off the grid and a name with controls.
  Presence alice;
  ASSERT_TRUE(alice.Join("alice"));
  Presence odd;
  ASSERT_TRUE(odd.Join("a\x1b[2Jb"));
  odd.Publish({3, {2, 2}, {9, 9}});
  ASSERT_TRUE(RefreshUntil(alice, [&] { return !alice.Others().empty(); }));
  EXPECT_EQ(Names(alice), std::vector<std::string>{"a?[2Jb"}) << "controls shown as ?";
  odd.Publish({3, {81, 2}, {9, 9}});
  EXPECT_TRUE(RefreshUntil(alice, [&] { return alice.Others().empty(); }))
      << "a place off the grid is no place";
}

// ---- The screens, in a whole run beside another editor in this process ----

class PresenceScreensTest : public InTempDir {
 protected:
  // Runs the editor, seeing the others, until the script ends.
  static void Run(ScriptedKeys& keys) {
    keys.WatchDescriptors();
    try {
      RunProgram(keys, {}, SeeOthers::Yes);
    } catch (const KeysExhausted&) {
    }
    EXPECT_EQ(keys.KeysLeft(), 0);
  }
  // Another editor's moves, and the wait for this run to see them: bob
  // reads the file (this run's slot, made when it joined) and moves.
  static void Move(Presence& bob, const Place& place) {
    bob.Refresh();
    bob.Publish(place);
  }
};

const Cell& ScreenAt(int column, int row) { return TheScreen().At(column, row); }
int Background(int column, int row) { return (ScreenAt(column, row).attribute >> 4) & 7; }

TEST_F(PresenceScreensTest, TheWorldScreenMarksTheOthersPositionsCountsThemAndNamesOneHere) {
  WriteFileBytes("WORLD.DAT", WorldBytes({{5, 3, 1}}));
  WriteFileBytes("MAP.DAT", EncodeMap(GrassMap()));
  Presence bob;
  ASSERT_TRUE(bob.Join("bob"));
  ScriptedKeys keys;
  keys.Char(' ')
      .Then([&bob] {
        Move(bob, {0, {5, 3}, {}});
      })
      .Timer()  // a turn, so that the run reads the watch
      .Then([] {
        EXPECT_EQ(ScreenAt(5, 3).glyph, 2) << "bob's position";
        EXPECT_EQ(Background(5, 3), 2) << "on the position's own colour";
        EXPECT_EQ(Trimmed(RowText(21)), "X: 1 Y:  1  Map Number: 0  Others: 1");
        EXPECT_EQ(MessageLine(), "");
      });
  PressKeys(keys, "<Right><Right><Right><Right><Down><Down>");
  keys.Then([&bob] {
        EXPECT_EQ(MessageLine(), "Here too: bob");
        Move(bob, {1, {6, 3}, {10, 10}});  // on to the map editor, elsewhere
      })
      .Timer()
      .Then([] {
        EXPECT_EQ(ScreenAt(5, 3).glyph, ' ') << "the mark bob left is gone";
        EXPECT_EQ(Background(5, 3), 2);
        EXPECT_EQ(ScreenAt(6, 3).glyph, 2);
        EXPECT_EQ(Background(6, 3), 1) << "an empty position stays blue";
        EXPECT_EQ(MessageLine(), "");
      })
      .Then([&bob] { bob.Leave(); })
      .Timer()
      .Then([] {
        EXPECT_EQ(ScreenAt(6, 3).glyph, ' ');
        EXPECT_EQ(Trimmed(RowText(21)), "X: 5 Y:  3  Map Number: 1");
      });
  Run(keys);
  EXPECT_FALSE(PresenceFileThere());
}

TEST_F(PresenceScreensTest, TheMapEditorMarksAnotherCursorOnThisMapKeepingItsGlyph) {
  MapRecord map = GrassMap();
  map.Cell(4, 2).glyph = 'T';
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}, {2, 1, 2}}));
  WriteFileBytes("MAP.DAT", Joined(EncodeMap(map), EncodeMap(GrassMap())));
  Presence bob;
  ASSERT_TRUE(bob.Join("bob"));
  ScriptedKeys keys;
  keys.Char(' ')
      .Char(character::kEnter)
      .Then([&bob] {
        Move(bob, {1, {1, 1}, {4, 2}});
      })
      .Timer()
      .Then([] {
        EXPECT_EQ(ScreenAt(4, 2).glyph, 'T') << "the cell under the mark shows";
        EXPECT_EQ(ScreenAt(4, 2).attribute, 0x5F) << "white on magenta";
        EXPECT_EQ(MessageLine(), "");
      });
  PressKeys(keys, "<Right><Right><Right><Down>");
  keys.Then([&bob] {
        EXPECT_EQ(MessageLine(), "Here too: bob");
        Move(bob, {2, {2, 1}, {4, 2}});  // the same cell of another map
      })
      .Timer()
      .Then([] {
        EXPECT_EQ(ScreenAt(4, 2).glyph, 'T');
        EXPECT_EQ(ScreenAt(4, 2).attribute, 0x2A) << "grass, as the map has it";
        EXPECT_EQ(MessageLine(), "");
      });
  Run(keys);
}

}  // namespace
