// The console: an 80 by 25 screen of cells, one cursor, one current
// attribute, a cursor shape and an event source. Everything the program shows
// is drawn into this model; a front end presents it and supplies the events.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/events.h"
#include "console/programs.h"

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// Attribute byte: bits 0-3 foreground, bits 4-6 background, bit 7 blink.
constexpr std::uint8_t kStartAttribute = 0x07;  // light grey on black

struct Cell {
  std::uint8_t glyph = ' ';                  // code page 437 byte
  std::uint8_t attribute = kStartAttribute;  // colours and blink
};

enum class CursorShape { Block, Underline, Hidden };

struct Screen {
  std::array<Cell, kScreenColumns * kScreenRows> cells;  // row-major, row 1 first
  int column = 1;                                        // cursor, 1 to 80
  int row = 1;                                           // cursor, 1 to 25
  std::uint8_t attribute = kStartAttribute;              // used by every write
  CursorShape shape = CursorShape::Block;
  int bells = 0;  // bells sounded since start, for the front end to ring

  Cell& At(int col, int line) {
    return cells[static_cast<std::size_t>((line - 1) * kScreenColumns + col - 1)];
  }
  const Cell& At(int col, int line) const {
    return cells[static_cast<std::size_t>((line - 1) * kScreenColumns + col - 1)];
  }
};

// Presents the screen and waits for events: the terminal, or a test script.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Shows the screen as it stands, then waits for the next event.
  virtual Event WaitForEvent(const Screen& screen) = 0;
  // A key typed already and waiting, given without a wait and without
  // showing the screen; none when the next event is no key, or Ctrl-C,
  // which a wait gives.
  virtual std::optional<Key> TakeWaitingKey() { return std::nullopt; }
  // Shows the screen as it stands without waiting: before work that the
  // program does after a key's frame, so that the key does not wait on it.
  virtual void Show(const Screen& screen) { static_cast<void>(screen); }

  // Has the wait watch descriptor too (an inotify descriptor, say): while it
  // is readable, or closed at the far end, the wait gives WorldFilesChanged
  // naming it, so the subscriber reads it before the next wait. Unwatch it
  // before closing it.
  void Watch(int descriptor);
  void Unwatch(int descriptor);
  // The wait gives one TimerEvent once deadline has passed; nullopt for none.
  void SetDeadline(std::optional<EventClock::time_point> deadline) { deadline_ = deadline; }
  // Gives the terminal back, runs program and waits for its end, and takes
  // the terminal again as it was; the next wait draws the whole screen.
  virtual ProgramEnd RunProgramOutside(const OutsideProgram& program) {
    return StartAndWait(program);
  }

 protected:
  const std::vector<int>& WatchedDescriptors() const { return watched_; }
  std::optional<EventClock::time_point> Deadline() const { return deadline_; }

 private:
  std::vector<int> watched_;                        // what the wait watches besides its own
  std::optional<EventClock::time_point> deadline_;  // when a TimerEvent is due
};

// Starts the console afresh on a blank screen, with events from front_end.
void StartConsole(FrontEnd& front_end);
const Screen& TheScreen();
// Puts back a screen as TheScreen() was copied: its cells, cursor, colours
// and cursor shape; the bells rung since go on counting.
void RestoreScreen(const Screen& saved);

void MoveCursor(int column, int row);  // off-screen positions are ignored
int CursorColumn();
int CursorRow();
void SetForeground(std::uint8_t colour);  // 16 and up: low four bits, blinking
void SetBackground(std::uint8_t colour);  // taken mod 8
void ClearConsole();
void ClearLineEnd();
void WriteChar(std::uint8_t byte);   // bytes 7, 8, 10 and 13 act as controls
void WriteGlyph(std::uint8_t byte);  // every byte as its glyph, controls too
void WriteText(std::string_view bytes);
void WriteBool(std::uint8_t flag);
void WriteLineBreak();
std::uint8_t UpperCase(std::uint8_t byte);
void SetCursorShape(CursorShape shape);

// Both reads below present the screen and wait through the front end's one
// wait. Ctrl-C (a Key of kind Break) ends the program there, so neither
// gives it.

// The next event, for a loop that handles events. A key comes whole: an
// extended key as one Key of kind Extended with its scan code, where
// ReadKeyCode gives 0 and then the code. Typed H P K M come as Character
// with the arrows' codes, so a screen that acts on code alone moves with
// both, as the screens on ReadKeyCode do, and one that needs the letters
// (a text field) checks kind. When ReadKeyCode has given the 0 of an
// extended key and not yet its code, that key comes first, with no wait:
// whole, or as the key without Alt after UnfoldAltKey.
Event NextEvent();
// Whether a key typed ahead is waiting: then NextEvent gives it at once,
// without showing the screen, and the loop handles it with those before it.
bool KeyTypedAhead();
// Shows the screen now, through the front end, without waiting.
void ShowScreen();

// The PC's key protocol over the events: waits for a key, skipping every
// other event, and gives its character code, or 0 and then at once, on the
// next call, the scan code of an extended key.
std::uint8_t ReadKeyCode();
// The same protocol for a key that NextEvent gave: its first code now (the
// character's, or 0), and the scan code of an extended key from
// TakePendingKeyCode, which has none when no code is left to give.
std::uint8_t FirstKeyCode(const Key& key);
std::optional<std::uint8_t> TakePendingKeyCode();

// After ReadKeyCode has given the 0 of a key typed as Alt and a character:
// that character. Nothing for any other key.
std::optional<std::uint8_t> AltCharacterOfPendingKey();
// After the 0 of Alt and a key (IsAltAndAKey): drops the scan code, and the
// key alone, a character or a special key, comes next, whole.
void UnfoldAltKey();

// One of the author's programs run through the console's front end, with the
// terminal given back until it ends (FrontEnd::RunProgramOutside).
ProgramEnd RunProgramOutside(const OutsideProgram& program);
// Runs before the terminal is given to a program outside: what the keys
// typed ahead have changed is made durable first, as before a wait.
void BeforeProgramsOutside(std::function<void()> settle);

// The glyph bytes of one screen row, for tests and diagnostics.
std::string RowText(int row);
