// Windows: each screen the program shows (the world screen, the map
// editor, a dialog, a box) and the keys it takes, as an object on one
// stack. The loop of the entry asks the top window to draw what it shows
// while it waits, reads the next key code, and hands the code to the top
// window. A box or a dialog is a window opened over the one it serves,
// which it tells when it closes. (Not the console's Screen, the cells.)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/events.h"

class Window {
 public:
  virtual ~Window() = default;
  // Draws what the window shows before the program waits for its next key code.
  virtual void Prepare() {}
  // One key code as the PC gives it: a character's code, or 0 and then, as
  // the next code, an extended key's scan code (console/keys.h).
  virtual void HandleKey(std::uint8_t code) = 0;
  // Any other event: a mouse report, a resize, a change of the world's
  // files, a timer. A window that takes none leaves this as it is.
  virtual void HandleEvent(const Event&) {}
  // Whether the window gives this Alt key a meaning of its own: Alt and a key
  // (IsAltAndAKey) or a character of xterm's eight-bit Alt (eight_bit_alt),
  // asked as the Alt key. Alt and a key that it does not take comes as Escape
  // and then the key, since tmux joins an Escape and a key typed soon after
  // it so; an eight-bit character stays the character.
  virtual bool TakesAltKey(const Key&) const { return false; }
  // The world's files changed while another window was over this one: what
  // it shows of them is drawn again once it is on top again.
  virtual void NoteWorldChanged() {}
};

// The mouse report of event when it is a press of button; else null.
const MouseEvent* PressOf(const Event& event, MouseButton button = MouseButton::Left);
// A press of a button, not a turn of the wheel: what closes a box that
// waits for any key, as a key would.
bool IsClick(const Event& event);

class WindowStack {
 public:
  // Puts a new window on top; it takes the keys from the next one on.
  template <typename WindowType, typename... Arguments>
  WindowType& Open(Arguments&&... arguments) {
    auto window = std::make_unique<WindowType>(std::forward<Arguments>(arguments)...);
    WindowType& opened = *window;
    windows_.push_back(std::move(window));
    return opened;
  }
  // Takes the top window off. It lives on until the key it is handling is
  // done with, so that it may close itself and then tell the one below.
  void CloseTop();
  Window& Top() { return *windows_.back(); }
  bool Empty() const { return windows_.empty(); }
  // Every window under the top one told that the world's files changed.
  void NoteWorldChangedBelowTop();
  // Reads an event other than a key before the windows see it: a source of
  // the loop's own (a descriptor it watches, a deadline it set) takes its
  // event, and says false when the event was for it alone.
  using EventFilter = std::function<bool(const Event& event)>;
  void LookFirst(EventFilter filter) { look_first_ = std::move(filter); }
  bool ForTheWindows(const Event& event) const { return !look_first_ || look_first_(event); }
  // Drops the windows closed while the last key was handled.
  void DropClosed() { closed_.clear(); }

 private:
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<Window>> closed_;
  EventFilter look_first_;
};

// What a box tells the window below it when it closes.
using Done = std::function<void()>;
// A note for row 22 of the window below.
using Told = std::function<void(const std::string& coded_note)>;
using Answered = std::function<void(bool yes)>;

// One turn of the loop: the top window prepares, then takes the next key
// code, or the next event that is not a key. A key is handed over code by
// code, as the PC gives them (an extended key's 0, then its scan code on the
// next turn, with no wait between), an Alt key the window gives no meaning
// of its own as Escape and then the key. Keys typed ahead are taken with no
// wait between them: before_wait runs only before a real wait, and
// typed_ahead, when given, before a key is handled whenever another is
// waiting, so that the keys of one burst are handled together and the
// screen shown once after them. A WorldFilesChanged goes to files_changed,
// when given, first, and on to the top window only when it says so: the
// session takes in what other editors wrote, and the windows show it, the
// ones under the top one noting it for when they are on top again.
using FilesChanged = std::function<bool(const WorldFilesChanged&)>;
void TakeTurn(WindowStack& windows, const std::function<void()>& before_wait,
              const std::function<void()>& typed_ahead = {},
              const FilesChanged& files_changed = {});
// The one loop: turn after turn; it ends only as the program does, by
// ProgramExit.
[[noreturn]] void RunWindows(WindowStack& windows, const std::function<void()>& before_wait,
                             const std::function<void()>& typed_ahead = {},
                             const FilesChanged& files_changed = {});
