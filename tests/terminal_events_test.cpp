// The terminal front end's one wait, on a pseudo-terminal put in place of
// standard input and output: keys, watched descriptors, the deadline and
// resizes come out of it as events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "console/keys.h"
#include "terminal/terminal.h"

namespace {

using std::chrono::milliseconds;

class TerminalEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    SetSize(80, 25);
    saved_input_ = dup(STDIN_FILENO);
    saved_output_ = dup(STDOUT_FILENO);
    dup2(slave_, STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
    if (const char* term = std::getenv("TERM")) saved_term_ = term;
    setenv("TERM", "xterm", 1);
    front_end_.emplace();
    alarm(10);  // a wait that never ends fails the test: the alarm ends the wait
  }

  void TearDown() override {
    alarm(0);
    front_end_.reset();
    if (saved_input_ >= 0) dup2(saved_input_, STDIN_FILENO);
    if (saved_output_ >= 0) dup2(saved_output_, STDOUT_FILENO);
    for (int descriptor : {saved_input_, saved_output_, slave_, master_}) {
      if (descriptor >= 0) close(descriptor);
    }
    if (saved_term_) {
      setenv("TERM", saved_term_->c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }

  void SetSize(int columns, int rows) {
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }

  // A resize as the terminal tells it: the pseudo-terminal is not the test's
  // controlling terminal, so the signal is sent by hand.
  void Resize(int columns, int rows) {
    SetSize(columns, rows);
    raise(SIGWINCH);
  }

  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The next event, with what the terminal was sent meanwhile kept in shown_.
  Event Wait() {
    Event event = front_end_->WaitForEvent(screen_);
    char bytes[4096];
    for (ssize_t count; (count = read(master_, bytes, sizeof bytes)) > 0;) {
      shown_.append(bytes, static_cast<std::size_t>(count));
    }
    return event;
  }

  int master_ = -1, slave_ = -1;
  int saved_input_ = -1, saved_output_ = -1;
  std::optional<std::string> saved_term_;
  std::optional<TerminalFrontEnd> front_end_;
  Screen screen_;
  std::string shown_;  // the bytes sent to the terminal
};

// A pipe whose ends close with the test.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(ends), 0); }
  ~Pipe() {
    close(ends[0]);
    close(ends[1]);
  }
  int Read() const { return ends[0]; }
  void Put() const { EXPECT_EQ(write(ends[1], "x", 1), 1); }
  void Take() const {
    char byte;
    EXPECT_EQ(read(ends[0], &byte, 1), 1);
  }
};

TEST_F(TerminalEventsTest, KeysTypedComeAsKeyEvents) {
  Type("a\x1b[A");
  Event first = Wait();
  ASSERT_TRUE(std::holds_alternative<Key>(first));
  EXPECT_EQ(std::get<Key>(first).code, 'a');
  Event second = Wait();
  ASSERT_TRUE(std::holds_alternative<Key>(second));
  EXPECT_EQ(std::get<Key>(second).kind, Key::Kind::Extended);
  EXPECT_EQ(std::get<Key>(second).code, scan::kUp);
}

TEST_F(TerminalEventsTest, AWatchedDescriptorBecomingReadableWakesTheWaitNamingIt) {
  Pipe quiet, changed;
  front_end_->Watch(quiet.Read());
  front_end_->Watch(changed.Read());
  Type("a");
  ASSERT_TRUE(std::holds_alternative<Key>(Wait()));  // nothing watched was ready

  std::thread writer([&] {
    std::this_thread::sleep_for(milliseconds(30));
    changed.Put();
  });
  Event event = Wait();
  writer.join();
  ASSERT_TRUE(std::holds_alternative<WorldFilesChanged>(event));
  EXPECT_EQ(std::get<WorldFilesChanged>(event).descriptor, changed.Read());

  // Still readable, it is told again; read, or no longer watched, it is not.
  EXPECT_TRUE(std::holds_alternative<WorldFilesChanged>(Wait()));
  changed.Take();
  quiet.Put();
  front_end_->Unwatch(quiet.Read());
  Type("b");
  Event key = Wait();
  ASSERT_TRUE(std::holds_alternative<Key>(key));
  EXPECT_EQ(std::get<Key>(key).code, 'b');
}

TEST_F(TerminalEventsTest, TheDeadlineGivesOneTimerEventOnceItHasPassed) {
  const auto start = EventClock::now();
  front_end_->SetDeadline(start + milliseconds(60));
  ASSERT_TRUE(std::holds_alternative<TimerEvent>(Wait()));
  EXPECT_GE(EventClock::now() - start, milliseconds(60));

  // The deadline is spent: the next wait lasts until a key comes.
  std::thread typist([&] {
    std::this_thread::sleep_for(milliseconds(30));
    Type("a");
  });
  Event key = Wait();
  typist.join();
  ASSERT_TRUE(std::holds_alternative<Key>(key));

  // A key typed before the deadline comes first, and the deadline still holds.
  front_end_->SetDeadline(EventClock::now() + milliseconds(40));
  Type("b");
  ASSERT_TRUE(std::holds_alternative<Key>(Wait()));
  EXPECT_TRUE(std::holds_alternative<TimerEvent>(Wait()));
}

TEST_F(TerminalEventsTest, AResizeRedrawsAndIsToldWithTheNewSize) {
  Type("a");
  Wait();
  Resize(100, 30);
  Event resized = Wait();
  ASSERT_TRUE(std::holds_alternative<ResizeEvent>(resized));
  EXPECT_EQ(std::get<ResizeEvent>(resized).columns, 100);
  EXPECT_EQ(std::get<ResizeEvent>(resized).rows, 30);

  // Too small: the notice shows, typed keys are held back, Ctrl-C is not.
  shown_.clear();
  Resize(60, 20);
  Event shrunk = Wait();
  ASSERT_TRUE(std::holds_alternative<ResizeEvent>(shrunk));
  EXPECT_EQ(std::get<ResizeEvent>(shrunk).columns, 60);
  EXPECT_NE(shown_.find("olmedit needs 80 x 25; this terminal is 60 x 20"), std::string::npos);
  Type("a\x03");
  Event key = Wait();
  ASSERT_TRUE(std::holds_alternative<Key>(key));
  EXPECT_EQ(std::get<Key>(key).kind, Key::Kind::Break);
}

// The take-over asks the cursor style and the device attributes; keys typed
// around the answers stay keys, and the style told comes back at the end.
TEST_F(TerminalEventsTest, TheCursorStyleIsAskedWithoutLosingAKey) {
  front_end_.reset();
  char bytes[4096];
  while (read(master_, bytes, sizeof bytes) > 0) {
  }
  std::string asked;
  std::thread terminal([this, &asked] {
    char question[256];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (asked.find("\x1b[c") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      const ssize_t count = read(master_, question, sizeof question);
      if (count > 0) asked.append(question, static_cast<std::size_t>(count));
      std::this_thread::sleep_for(milliseconds(1));
    }
    Type("x\x1bP1$r4 q\x1b\\y\x1b[?64;1c");
  });
  front_end_.emplace();
  terminal.join();
  EXPECT_NE(asked.find("\x1bP$q q\x1b\\\x1b[c"), std::string::npos);
  for (int typed : {'x', 'y'}) {
    Event key = Wait();
    ASSERT_TRUE(std::holds_alternative<Key>(key));
    EXPECT_EQ(std::get<Key>(key).code, typed);
  }
  shown_.clear();
  front_end_.reset();
  for (ssize_t count; (count = read(master_, bytes, sizeof bytes)) > 0;) {
    shown_.append(bytes, static_cast<std::size_t>(count));
  }
  EXPECT_NE(shown_.find("\x1b[4 q"), std::string::npos);
  EXPECT_EQ(shown_.find("\x1b[0 q"), std::string::npos);
}

TEST_F(TerminalEventsTest, TheKeyCodeReaderSkipsAResize) {
  StartConsole(*front_end_);
  Resize(100, 30);
  Type("z");
  EXPECT_EQ(ReadKeyCode(), 'z');
}

}  // namespace
