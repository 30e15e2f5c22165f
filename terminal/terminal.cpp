// The terminal front end. Each frame is built whole from the screen model
// and the terminal's terminfo entry, and sent with one write when the program
// waits for an event; input is read as raw bytes and decoded here, since curses'
// own key decoding waits a second after Escape and misses keys that xterm's
// terminfo does not list (tmux sends Home as ESC [ 1 ~).
#include "terminal/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "state/exit.h"
#include "terminal/frame.h"
#include "terminal/key_decoder.h"
#include "terminal/profile.h"
#include "terminal/terminfo.h"

namespace {

// How long a lone ESC waits for the rest of a sequence. tmux and xterm send a
// key's whole sequence in one write, so a few tens of milliseconds is plenty.
constexpr int kEscapeDelayMs = 25;

// How long the take-over waits for the terminal to answer its questions. A
// terminal of the kind asked answers the second question, which every one
// answers, at once, so the wait is that long only when nothing answers; an
// answer that comes later is dropped as it is read.
constexpr int kAnswerWaitMs = 200;

/*** Low-level output ***/

void WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the terminal has gone; nothing to tell it
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

/*** Signals ***/

// Signals that would end the program are only noted here, through the
// self-pipe, and end it from the event wait once the terminal is given back;
// so are resizes and the continue after a stop, which redraw.
std::vector<int> NotedSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
                              SIGALRM, SIGPIPE,   SIGVTALRM, SIGXCPU, SIGPROF, SIGIO,
                              SIGPWR,  SIGSTKFLT, SIGWINCH,  SIGCONT};
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) signals.push_back(number);
  return signals;
}
// A crash gives the terminal back as far as a handler safely can, then dies.
const std::vector<int> kCrashSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

int signal_pipe_write = -1;  // written by the handlers, read by the event wait

// What the handlers send and set: prepared at start, since a handler may
// only call write, tcsetattr and their like.
struct HandlerBytes {
  char text[1024] = {};
  std::size_t length = 0;
  void Set(std::string_view bytes) {
    length = std::min(bytes.size(), sizeof text);
    std::memcpy(text, bytes.data(), length);
  }
  void Send() const {
    if (write(STDOUT_FILENO, text, length) < 0) {
      // Nothing more can be done for the screen.
    }
  }
};
struct HandlerState {
  HandlerBytes take_over;     // alternate screen, modes, cursor
  HandlerBytes give_back;     // the reverse
  termios user_modes = {};    // the terminal's modes before the take-over
  termios editor_modes = {};  // raw input, as the editor reads keys
  bool have_modes = false;    // standard input's modes could be read
};
HandlerState handler_state;

void NoteSignal(int number) {
  int saved_errno = errno;
  auto byte = static_cast<unsigned char>(number);
  if (write(signal_pipe_write, &byte, 1) < 0) {
    // A full pipe already holds signals to act on.
  }
  errno = saved_errno;
}

void GiveBackFromHandler() {
  handler_state.give_back.Send();
  if (handler_state.have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &handler_state.user_modes);
}

void GiveBackAndDie(int number) {
  GiveBackFromHandler();
  std::signal(number, SIG_DFL);
  std::raise(number);
}

// Ctrl-Z arrives as a key in raw mode, so a stop comes from kill: the
// terminal is given back, the process stops, and on continuing it is taken
// over again (the SIGCONT note then has everything drawn anew).
void StopWithTerminalGivenBack(int number) {
  int saved_errno = errno;
  GiveBackFromHandler();
  struct sigaction stop = {}, ours = {};
  stop.sa_handler = SIG_DFL;
  sigaction(number, &stop, &ours);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(number);  // stops here until continued
  sigaction(number, &ours, nullptr);
  if (handler_state.have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &handler_state.editor_modes);
  handler_state.take_over.Send();
  // In a process group without job control (started straight from a
  // terminal emulator) the stop is dropped and no SIGCONT comes; the screen
  // given back must be drawn again all the same.
  NoteSignal(SIGCONT);
  errno = saved_errno;
}

/*** The terminal's state ***/

struct TerminalState {
  int signal_pipe_read = -1;  // the event wait's end of the self-pipe
  KeyDecoder decoder;         // bytes read and not yet delivered as keys
  std::optional<Key> held;    // Ctrl-C found typed ahead: the next wait gives it
  // The wait that gave the last key read all the terminal had: the check for
  // a key typed ahead that follows it at once needs no poll. A key that comes
  // in between is found by the next check, or by the wait.
  bool emptied_by_wait = false;
  std::optional<FrameWriter> writer;  // what the terminal shows, and how to draw
  int rows = kScreenRows;             // the terminal's size
  int columns = kScreenColumns;
  bool notice_shown = false;                // the too-small notice is on the terminal
  std::vector<std::function<void()>> undo;  // reverses each step of the take-over
};

// There is one terminal, so one take-over at a time.
std::optional<TerminalState> state;

/*** Taking over and giving back ***/

void SaveTerminalModes() {
  handler_state.have_modes = tcgetattr(STDIN_FILENO, &handler_state.user_modes) == 0;
  state->undo.push_back([] {
    if (handler_state.have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &handler_state.user_modes);
  });
}

// Keys byte by byte as typed: no echo, no line editing, Ctrl-C as byte 3
// rather than SIGINT, Enter as 13, all eight bits.
void SetEditorModes() {
  if (!handler_state.have_modes) return;
  termios modes = handler_state.user_modes;
  modes.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  handler_state.editor_modes = modes;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
}

void OpenSignalPipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "signal pipe");
  }
  state->signal_pipe_read = ends[0];
  signal_pipe_write = ends[1];
  state->undo.push_back([read_end = ends[0], write_end = ends[1]] {
    signal_pipe_write = -1;
    close(read_end);
    close(write_end);
  });
}

// Installs the handler for each signal, keeping the old action for the undo.
void Catch(const std::vector<int>& signals, void (*handler)(int), int flags) {
  for (int number : signals) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    struct sigaction old_action = {};
    sigaction(number, &action, &old_action);
    state->undo.push_back([number, old_action] { sigaction(number, &old_action, nullptr); });
  }
}

[[noreturn]] void RefuseTerminal() {
  const char* type = std::getenv("TERM");
  std::fprintf(stderr, "olmedit: cannot use terminal type \"%s\"\n", type ? type : "");
  throw ProgramExit{1, ""};
}

// In the plain C locale no one has named a character set; terminals today
// speak UTF-8, and without it the glyphs above 127 would not show at all.
bool LocaleIsUtf8() {
  if (std::string_view(nl_langinfo(CODESET)) == "ANSI_X3.4-1968")
    std::setlocale(LC_CTYPE, "C.UTF-8");
  return std::string_view(nl_langinfo(CODESET)) == "UTF-8";
}

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void UseTheTerminalsTerminfo() {
  if (!LoadTerminfo(STDOUT_FILENO)) RefuseTerminal();
  state->undo.push_back(UnloadTerminfo);
  // A screen editor must be able to place the cursor: "dumb" cannot.
  const char* move = tigetstr("cup");
  if (!move || move == reinterpret_cast<const char*>(-1)) RefuseTerminal();
}

// Asks the terminal its cursor style (DECRQSS) and then its device
// attributes, which every terminal answers, in order; so the second answer
// ends the wait. The bytes read meanwhile that answer neither are keys.
std::optional<int> AskCursorStyle() {
  WriteAll(STDOUT_FILENO, "\x1bP$q q\x1b\\\x1b[c");
  const auto deadline = EventClock::now() + std::chrono::milliseconds(kAnswerWaitMs);
  StartAnswers answers;
  std::string bytes;
  while (!answers.attributes) {
    pollfd terminal = {STDIN_FILENO, POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - EventClock::now());
    const int ready = poll(&terminal, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char read_bytes[256];
    const ssize_t count = read(STDIN_FILENO, read_bytes, sizeof read_bytes);
    if (count <= 0) break;  // the wait for keys finds out what happened
    bytes.append(read_bytes, static_cast<std::size_t>(count));
    TakeOutStartAnswers(bytes, answers);
  }
  state->decoder.Feed(bytes);
  return answers.cursor_style;
}

void PrepareFrames(const TerminalOptions& options) {
  TerminalEnvironment environment{Environment("TERM"), Environment("COLORTERM"),
                                  !Environment("TMUX").empty(), LocaleIsUtf8(), options.mouse};
  std::optional<int> cursor_style;
  if (handler_state.have_modes && SetsCursorStyle(environment)) cursor_style = AskCursorStyle();
  state->writer.emplace(ReadTerminalProfile(environment, cursor_style));
  handler_state.take_over.Set(state->writer->Profile().start);
}

// What gives the terminal back: first the bottom row blank in plain colours
// with the cursor at its start, where the shell goes on when the terminal
// has no alternate screen.
std::string GiveBackBytes() {
  const TerminalProfile& profile = state->writer->Profile();
  return profile.move_to(state->rows - 1, 0) + profile.normal + profile.clear_line_end +
         profile.finish;
}

void SendStart() {
  WriteAll(STDOUT_FILENO, state->writer->Profile().start);
  state->undo.push_back([] { WriteAll(STDOUT_FILENO, GiveBackBytes()); });
}

/*** Presenting the screen ***/

void ReadTerminalSize() {
  winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    state->rows = size.ws_row;
    state->columns = size.ws_col;
  } else {
    state->rows = std::max(tigetnum("lines"), 1);
    state->columns = std::max(tigetnum("cols"), 1);
  }
  handler_state.give_back.Set(GiveBackBytes());
}

bool TooSmall() { return state->rows < kScreenRows || state->columns < kScreenColumns; }

// Sends the screen, or the size notice, in one write.
void Present(const Screen& screen) {
  if (!TooSmall()) {
    state->notice_shown = false;
    WriteAll(STDOUT_FILENO, state->writer->Frame(screen));
  } else if (!state->notice_shown) {
    state->notice_shown = true;
    WriteAll(STDOUT_FILENO, state->writer->SizeNotice(state->rows, state->columns));
  }
}

// The terminal's contents are unknown now: everything is drawn anew.
void RedrawAll(const Screen& screen) {
  ReadTerminalSize();
  state->notice_shown = false;
  state->writer->Invalidate();
  Present(screen);
}

/*** Waiting for events ***/

enum class Wakeup { Input, Idle, Signal, Watched, Deadline };

// What ended a wait, and for Watched the descriptor that did.
struct Woken {
  Wakeup what;
  int descriptor = -1;
};

// The poll's timeout: the escape delay or the time left to the deadline,
// whichever ends first, rounded up so the deadline has passed when it ends.
int TimeoutMs(int escape_ms, std::optional<EventClock::time_point> deadline) {
  if (!deadline) return escape_ms;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - EventClock::now()).count();
  int left_ms = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
  return escape_ms < 0 ? left_ms : std::min(escape_ms, left_ms);
}

// Waits for the terminal, the signals and the watched descriptors together.
Woken WaitForWakeup(int escape_ms, const std::vector<int>& watched,
                    std::optional<EventClock::time_point> deadline) {
  std::vector<pollfd> polled = {{STDIN_FILENO, POLLIN, 0}, {state->signal_pipe_read, POLLIN, 0}};
  for (int descriptor : watched) polled.push_back({descriptor, POLLIN, 0});
  for (;;) {
    int ready = poll(polled.data(), polled.size(), TimeoutMs(escape_ms, deadline));
    if (ready < 0 && errno == EINTR) continue;  // the pipe now holds the signal
    if (ready < 0) throw std::system_error(errno, std::generic_category(), "poll");
    if (polled[1].revents != 0) return {Wakeup::Signal};
    if (polled[0].revents != 0) return {Wakeup::Input};
    for (std::size_t at = 2; at < polled.size(); ++at) {
      if (polled[at].revents != 0) return {Wakeup::Watched, polled[at].fd};
    }
    if (deadline && EventClock::now() >= *deadline) return {Wakeup::Deadline};
    return {Wakeup::Idle};
  }
}

[[noreturn]] void EndWithSignal(int number) { throw ProgramExit{128 + number, ""}; }

// True when the read took all the terminal had: it filled less than its buffer.
bool ReadInput() {
  char bytes[256];
  ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
  if (count > 0) {
    state->decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(count)));
    return static_cast<std::size_t>(count) < sizeof bytes;
  }
  if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    EndWithSignal(SIGHUP);  // the terminal has gone, as if it had hung up
  }
  return false;
}

// Redraws after a resize or a continue, ends the program on the others; a
// resize is told to the caller too.
std::optional<ResizeEvent> ActOnSignals(const Screen& screen) {
  unsigned char numbers[64];
  ssize_t count = read(state->signal_pipe_read, numbers, sizeof numbers);
  bool redraw = false, resized = false;
  for (ssize_t at = 0; at < count; ++at) {
    int number = numbers[at];
    if (number == SIGWINCH) {
      redraw = resized = true;
    } else if (number == SIGCONT) {
      // Stopped by SIGSTOP, the shell may have set its own modes meanwhile.
      if (handler_state.have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &handler_state.editor_modes);
      redraw = true;
    } else if (number == SIGINT) {
      EndWithBreak();
    } else {
      EndWithSignal(number);
    }
  }
  if (redraw) RedrawAll(screen);
  if (!resized) return std::nullopt;
  return ResizeEvent{state->columns, state->rows};
}

// The next whole key or mouse report, resize, watched descriptor readable or
// deadline passed.
Event NextEvent(const Screen& screen, const std::vector<int>& watched,
                std::optional<EventClock::time_point> deadline) {
  if (state->held) return *std::exchange(state->held, std::nullopt);
  for (;;) {
    if (std::optional<Event> input = state->decoder.NextInput(false)) return *input;
    int escape_ms = state->decoder.HasIncomplete() ? kEscapeDelayMs : -1;
    Woken woken = WaitForWakeup(escape_ms, watched, deadline);
    switch (woken.what) {
      case Wakeup::Input: state->emptied_by_wait = ReadInput(); break;
      case Wakeup::Idle:
        if (std::optional<Event> input = state->decoder.NextInput(true)) return *input;
        break;
      case Wakeup::Signal:
        if (std::optional<ResizeEvent> resize = ActOnSignals(screen)) return *resize;
        break;
      case Wakeup::Watched: return WorldFilesChanged{woken.descriptor};
      case Wakeup::Deadline: return TimerEvent{};
    }
  }
}

// The keys, characters and mouse reports that the size notice holds back:
// all but Ctrl-C.
bool HeldBackByNotice(const Event& event) {
  if (std::holds_alternative<MouseEvent>(event)) return true;
  if (std::holds_alternative<UncodedCharacter>(event)) return true;
  const Key* key = std::get_if<Key>(&event);
  return key && key->kind != Key::Kind::Break;
}

}  // namespace

bool StandardStreamsAreTerminals() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

TerminalFrontEnd::TerminalFrontEnd(const TerminalOptions& options) {
  if (state) throw std::logic_error("the terminal is taken over already");
  state.emplace();
  try {
    SaveTerminalModes();
    OpenSignalPipe();
    Catch(NotedSignals(), NoteSignal, SA_RESTART);
    // A file grown past the size limit fails its write (error 101) rather
    // than killing the editor.
    Catch({SIGXFSZ}, SIG_IGN, 0);
    UseTheTerminalsTerminfo();
    Catch(kCrashSignals, GiveBackAndDie, static_cast<int>(SA_RESETHAND | SA_NODEFER));
    Catch({SIGTSTP}, StopWithTerminalGivenBack, SA_RESTART);
    // Raw before the frames are prepared: the terminal's answers to the
    // questions asked then are read as they come, without echo.
    SetEditorModes();
    PrepareFrames(options);
    ReadTerminalSize();
    SendStart();
  } catch (...) {
    Restore();
    throw;
  }
}

TerminalFrontEnd::~TerminalFrontEnd() { Restore(); }

void TerminalFrontEnd::Restore() {
  if (!state) return;
  for (auto step = state->undo.rbegin(); step != state->undo.rend(); ++step) (*step)();
  state.reset();
}

ProgramEnd TerminalFrontEnd::RunProgramOutside(const OutsideProgram& program) {
  if (!state) throw std::logic_error("the terminal has been given back");
  GiveBackFromHandler();
  const ProgramEnd end = StartAndWait(program);
  if (handler_state.have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &handler_state.editor_modes);
  handler_state.take_over.Send();
  // What the program left on the terminal is unknown, and so may its size be.
  ReadTerminalSize();
  state->notice_shown = false;
  state->writer->Invalidate();
  return end;
}

Event TerminalFrontEnd::WaitForEvent(const Screen& screen) {
  if (!state) throw std::logic_error("the terminal has been given back");
  Present(screen);
  for (;;) {
    state->emptied_by_wait = false;
    Event event = NextEvent(screen, WatchedDescriptors(), Deadline());
    if (std::holds_alternative<TimerEvent>(event)) SetDeadline(std::nullopt);
    if (!std::holds_alternative<Key>(event)) state->emptied_by_wait = false;
    if (!TooSmall() || !HeldBackByNotice(event)) return event;
  }
}

std::optional<Key> TerminalFrontEnd::TakeWaitingKey() {
  if (!state) return std::nullopt;
  // Only the first check after the wait may go by what the wait read.
  const bool emptied_by_wait = std::exchange(state->emptied_by_wait, false);
  if (state->held || TooSmall()) return std::nullopt;
  // A mouse report or a character the code page lacks before it keeps the
  // key for the wait, in its order.
  std::optional<Key> key = state->decoder.NextKeyAhead();
  if (!key && !emptied_by_wait && !state->decoder.OtherInputFirst()) {
    // Bytes the terminal has sent and the program not yet read; a signal
    // waiting goes first, through the wait.
    pollfd polled[] = {{STDIN_FILENO, POLLIN, 0}, {state->signal_pipe_read, POLLIN, 0}};
    if (poll(polled, 2, 0) <= 0 || polled[1].revents != 0 || polled[0].revents == 0) {
      return std::nullopt;
    }
    ReadInput();
    key = state->decoder.NextKeyAhead();
  }
  if (key && key->kind == Key::Kind::Break) {
    state->held = key;
    return std::nullopt;
  }
  return key;
}

void TerminalFrontEnd::Show(const Screen& screen) {
  if (state) Present(screen);
}
