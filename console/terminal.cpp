// The terminal front end. Output goes through ncursesw, which sends only what
// changed; input is read as raw bytes and decoded here, since curses' own key
// decoding waits a second after Escape and misses keys that xterm's terminfo
// does not list (tmux sends Home as ESC [ 1 ~).
#define _XOPEN_SOURCE_EXTENDED 1  // the wide-character curses calls

#include "console/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include <vector>

#include "console/cp437.h"
#include "console/exit.h"
#include "console/key_decoder.h"
#include "console/palette.h"

namespace {

// How long a lone ESC waits for the rest of a sequence. tmux and xterm send a
// key's whole sequence in one write, so a few tens of milliseconds is plenty.
constexpr int kEscapeDelayMs = 25;

/*** Signals ***/

// The ending signals and resizes are only noted here, through the self-pipe;
// the key wait acts on them, since curses must not be called from a handler.
constexpr int kNotedSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGWINCH};
// A crash restores the terminal as far as a handler safely can, then dies.
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

int signal_pipe_write = -1;  // written by the handler, read by the key wait

// What the crash handler sends and sets: prepared at start, since a handler
// may only call write and tcsetattr.
struct CrashReset {
  char bytes[512] = {};     // cursor style reset, normal cursor, plain colours, main screen
  std::size_t length = 0;   // bytes used
  termios modes = {};       // the terminal's modes before the take-over
  bool have_modes = false;  // standard input's modes could be read
};
CrashReset crash_reset;

void NoteSignal(int number) {
  int saved_errno = errno;
  auto byte = static_cast<unsigned char>(number);
  if (write(signal_pipe_write, &byte, 1) < 0) {
    // A full pipe already holds signals to act on.
  }
  errno = saved_errno;
}

void ResetTerminalAndDie(int number) {
  if (write(STDOUT_FILENO, crash_reset.bytes, crash_reset.length) < 0) {
    // Nothing more can be done for the screen.
  }
  if (crash_reset.have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &crash_reset.modes);
  std::signal(number, SIG_DFL);
  std::raise(number);
}

/*** Capabilities ***/

// A terminfo string capability, or null when the terminal has none.
const char* StringCapability(const char* name) {
  const char* value = tigetstr(name);
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

// A capability without its padding ("$<5>"): delays that no terminal since
// the hardware ones needs.
std::string WithoutPadding(const char* capability) {
  std::string text = capability ? capability : "";
  for (std::size_t start; (start = text.find("$<")) != std::string::npos;) {
    std::size_t end = text.find('>', start);
    if (end == std::string::npos) break;
    text.erase(start, end - start + 1);
  }
  return text;
}

void WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the terminal has gone; nothing to tell it
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Sends a capability past curses, which has flushed its own output by then.
void SendCapability(const char* capability) { WriteAll(STDOUT_FILENO, WithoutPadding(capability)); }

/*** Colours ***/

// What the terminal can show. Measured: xterm-256color, tmux-256color and
// screen-256color have 256 colours and 65536 pairs; xterm, screen and linux
// 8 colours and 64 pairs.
enum class ColourDepth { Monochrome, Eight, Sixteen, Full };

struct CellStyle {
  attr_t attributes;
  short pair;
};

/*** The terminal's state ***/

struct TerminalState {
  SCREEN* curses = nullptr;   // the curses screen on standard output
  int signal_pipe_read = -1;  // the key wait's end of the self-pipe
  KeyDecoder decoder;         // bytes read and not yet delivered as keys
  ColourDepth depth = ColourDepth::Monochrome;
  const char* cursor_style = nullptr;       // Ss (DECSCUSR), or null
  const char* cursor_restore = nullptr;     // Se: the terminal's own cursor again
  Screen shown;                             // the model as last sent to curses
  bool stale = true;                        // every cell must be sent again
  std::optional<CursorShape> shown_shape;   // the shape last set, if any
  int bells_rung = 0;                       // the model's bell count last seen
  std::vector<std::function<void()>> undo;  // reverses each step of the take-over
};

// There is one terminal, so one take-over at a time.
std::optional<TerminalState> state;

// The curses colour pair of a foreground and background: light grey on
// black is pair 0, the one pair that curses will not let a program change.
int PairOf(int foreground, int background) {
  if (state->depth == ColourDepth::Eight) return background * 8 + ((foreground & 7) ^ 7);
  return background * 16 + (foreground ^ 7);
}

// The curses colour that shows a PC colour.
short CursesColour(int pc_colour) {
  switch (state->depth) {
    case ColourDepth::Full:
      return static_cast<short>(
          NearestXterm256Colour(kVgaColours[static_cast<std::size_t>(pc_colour)]));
    case ColourDepth::Sixteen: return static_cast<short>(PcToAnsiColour(pc_colour));
    default: return static_cast<short>(PcToAnsiColour(pc_colour & 7));
  }
}

ColourDepth FindColourDepth() {
  if (!has_colors() || start_color() == ERR) return ColourDepth::Monochrome;
  if (COLORS >= 256 && COLOR_PAIRS >= 128) return ColourDepth::Full;
  if (COLORS >= 16 && COLOR_PAIRS >= 128) return ColourDepth::Sixteen;
  if (COLORS >= 8 && COLOR_PAIRS >= 64) return ColourDepth::Eight;
  return ColourDepth::Monochrome;
}

void PrepareColours() {
  state->depth = FindColourDepth();
  if (state->depth == ColourDepth::Monochrome) return;
  int foregrounds = state->depth == ColourDepth::Eight ? 8 : 16;
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < foregrounds; ++foreground) {
      int pair = PairOf(foreground, background);
      if (pair != 0) {
        init_pair(static_cast<short>(pair), CursesColour(foreground), CursesColour(background));
      }
    }
  }
  assume_default_colors(CursesColour(7), CursesColour(0));
}

CellStyle StyleOf(std::uint8_t attribute) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  attr_t attributes = (attribute & 0x80) ? A_BLINK : A_NORMAL;
  bool bright = (foreground & 8) != 0;
  switch (state->depth) {
    case ColourDepth::Monochrome:
      if (bright) attributes |= A_BOLD;
      if (background != 0) attributes |= A_REVERSE;
      return {attributes, 0};
    case ColourDepth::Eight:
      if (bright) attributes |= A_BOLD;  // eight colours: bold brightens
      break;
    default: break;
  }
  return {attributes, static_cast<short>(PairOf(foreground, background))};
}

/*** Taking over and giving back ***/

void SaveTerminalModes() {
  crash_reset.have_modes = tcgetattr(STDIN_FILENO, &crash_reset.modes) == 0;
  state->undo.push_back([] {
    if (crash_reset.have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &crash_reset.modes);
  });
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
template <std::size_t count>
void Catch(const int (&signals)[count], void (*handler)(int), int flags) {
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
void AssumeUtf8WhereUnset() {
  if (std::string_view(nl_langinfo(CODESET)) == "ANSI_X3.4-1968")
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

void StartCurses() {
  AssumeUtf8WhereUnset();
  // The handlers are in place already, so curses installs none of its own.
  state->curses = newterm(nullptr, stdout, stdin);
  if (!state->curses) RefuseTerminal();
  state->undo.push_back([curses = state->curses] {
    endwin();
    delscreen(curses);
  });
  // A screen editor must be able to place the cursor: "dumb" cannot.
  if (!StringCapability("cup")) RefuseTerminal();
  raw();  // Ctrl-C arrives as byte 3, not as SIGINT
  noecho();
  nonl();
  typeahead(-1);  // finish every frame even when keys are waiting
}

void FindCursorStyle() {
  // xterm, xterm-256color and tmux-256color have Ss and Se (tmux passes the
  // shape on to the terminal outside); screen and linux do not, and there
  // curs_set(2) is the nearest thing to a block.
  state->cursor_style = StringCapability("Ss");
  state->cursor_restore = StringCapability("Se");
  state->undo.push_back([] {
    if (state->cursor_style) SendCapability(state->cursor_restore);
    curs_set(1);
  });
}

void PrepareCrashReset() {
  std::string reset;
  if (state->cursor_style) reset += WithoutPadding(state->cursor_restore);
  for (const char* name : {"cnorm", "sgr0", "rmcup"})
    reset += WithoutPadding(StringCapability(name));
  crash_reset.length = std::min(reset.size(), sizeof crash_reset.bytes);
  std::memcpy(crash_reset.bytes, reset.data(), crash_reset.length);
}

/*** Presenting the screen ***/

bool TooSmall() { return LINES < kScreenRows || COLS < kScreenColumns; }

void ShowSizeNotice() {
  erase();
  std::string notice = "olmedit needs 80 x 25; this terminal is " + std::to_string(COLS) + " x " +
                       std::to_string(LINES);
  mvaddstr(0, 0, notice.c_str());
  state->stale = true;  // the whole model goes out once the terminal is large enough
}

void DrawCell(int column, int row, Cell cell) {
  CellStyle style = StyleOf(cell.attribute);
  wchar_t text[2] = {static_cast<wchar_t>(Cp437Glyph(cell.glyph)), L'\0'};
  cchar_t shown;
  setcchar(&shown, text, style.attributes, style.pair, nullptr);
  mvadd_wch(row - 1, column - 1, &shown);
}

bool SameCell(Cell a, Cell b) { return a.glyph == b.glyph && a.attribute == b.attribute; }

// Sends curses the cells that differ from what it was last given.
void DrawChangedCells(const Screen& screen) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      Cell cell = screen.At(column, row);
      if (state->stale || !SameCell(cell, state->shown.At(column, row)))
        DrawCell(column, row, cell);
    }
  }
  state->shown = screen;
  state->stale = false;
  move(screen.row - 1, screen.column - 1);
}

void ShowCursorShape(CursorShape shape) {
  if (state->shown_shape == shape) return;
  state->shown_shape = shape;
  if (shape == CursorShape::Hidden) {
    curs_set(0);
  } else if (state->cursor_style) {
    curs_set(1);
    long style = shape == CursorShape::Block ? 2 : 4;  // DECSCUSR: steady block, steady underline
    SendCapability(tparm(state->cursor_style, style));
  } else {
    curs_set(shape == CursorShape::Block ? 2 : 1);
  }
}

void RingBells(const Screen& screen) {
  if (screen.bells > state->bells_rung) beep();
  state->bells_rung = screen.bells;
}

void Present(const Screen& screen) {
  bool too_small = TooSmall();
  if (too_small) {
    ShowSizeNotice();
  } else {
    DrawChangedCells(screen);
  }
  refresh();
  ShowCursorShape(too_small ? CursorShape::Hidden : screen.shape);
  RingBells(screen);
}

// Takes the terminal's new size and has everything drawn anew.
void FollowResize() {
  winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  erase();
  clearok(curscr, TRUE);
  state->stale = true;
}

/*** Reading keys ***/

enum class Wakeup { Input, Idle, Signal };

Wakeup WaitForInput(int timeout_ms) {
  pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {state->signal_pipe_read, POLLIN, 0}};
  for (;;) {
    int ready = poll(watched, 2, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;  // the pipe now holds the signal
    if (ready < 0) throw std::system_error(errno, std::generic_category(), "poll");
    if (ready == 0) return Wakeup::Idle;
    if (watched[1].revents != 0) return Wakeup::Signal;
    return Wakeup::Input;
  }
}

[[noreturn]] void EndWithSignal(int number) { throw ProgramExit{128 + number, ""}; }

void ReadInput() {
  char bytes[256];
  ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
  if (count > 0) {
    state->decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(count)));
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    EndWithSignal(SIGHUP);  // the terminal has gone, as if it had hung up
  }
}

void ActOnSignals(const Screen& screen) {
  unsigned char numbers[64];
  ssize_t count = read(state->signal_pipe_read, numbers, sizeof numbers);
  bool resized = false;
  for (ssize_t at = 0; at < count; ++at) {
    int number = numbers[at];
    if (number == SIGWINCH) {
      resized = true;
    } else if (number == SIGINT) {
      EndWithBreak();
    } else {
      EndWithSignal(number);
    }
  }
  if (resized) {
    FollowResize();
    Present(screen);
  }
}

Key NextKey(const Screen& screen) {
  for (;;) {
    if (std::optional<Key> key = state->decoder.Next(false)) return *key;
    switch (WaitForInput(state->decoder.HasIncomplete() ? kEscapeDelayMs : -1)) {
      case Wakeup::Input: ReadInput(); break;
      case Wakeup::Idle:
        if (std::optional<Key> key = state->decoder.Next(true)) return *key;
        break;
      case Wakeup::Signal: ActOnSignals(screen); break;
    }
  }
}

}  // namespace

bool StandardStreamsAreTerminals() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

TerminalFrontEnd::TerminalFrontEnd() {
  if (state) throw std::logic_error("the terminal is taken over already");
  state.emplace();
  try {
    SaveTerminalModes();
    OpenSignalPipe();
    Catch(kNotedSignals, NoteSignal, SA_RESTART);
    StartCurses();
    PrepareColours();
    FindCursorStyle();
    PrepareCrashReset();
    Catch(kCrashSignals, ResetTerminalAndDie, static_cast<int>(SA_RESETHAND | SA_NODEFER));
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

Key TerminalFrontEnd::WaitForKey(const Screen& screen) {
  if (!state) throw std::logic_error("the terminal has been given back");
  Present(screen);
  for (;;) {
    Key key = NextKey(screen);
    // While the size notice shows, only Break gets through.
    if (key.kind == Key::Kind::Break || !TooSmall()) return key;
  }
}
