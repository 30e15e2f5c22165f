// What a front end delivers through its one wait: a key, a mouse report, a
// new terminal size, a change of the world's files, a deadline reached, or
// a character that no key code stands for.
// An event is one of the structs below; std::visit or std::get_if tells which.
#pragma once

#include <chrono>
#include <cstdint>
#include <variant>

// One key as a front end delivers it. An extended key (arrows, function
// keys, Alt and a key) comes whole, as one Key of kind Extended with its
// scan code; the characters that share a scan code's byte (H P K M and the
// arrows) come as Character with that byte, so code alone treats both alike.
struct Key {
  enum class Kind { Character, Extended, Break };
  Kind kind = Kind::Character;
  std::uint8_t code = 0;           // character code, or scan code of an extended key
  std::uint8_t alt_character = 0;  // for Alt and a character key: that character
  std::uint8_t alt_scan_code = 0;  // for Alt and a special key: the key's scan code alone
  // For a character xterm sends for Alt and a digit 1 to 8 when it sets the
  // eighth bit (± to ¸): the scan code of that Alt key. When code page 437
  // lacks the character (³ ´ ¸) the key is of kind Extended with that code.
  std::uint8_t eight_bit_alt = 0;
};

// Alt and a key the window may take as Escape followed by the key: tmux
// sends an Escape and a key typed soon after it so.
constexpr bool IsAltAndAKey(const Key& key) {
  return key.kind == Key::Kind::Extended && (key.alt_character != 0 || key.alt_scan_code != 0);
}

// That key alone: the character, or the special key with its other modifiers.
constexpr Key WithoutAlt(const Key& key) {
  if (key.alt_character != 0) return {Key::Kind::Character, key.alt_character, key.alt_character};
  return {Key::Kind::Extended, key.alt_scan_code};
}

enum class MouseButton { Left, Middle, Right, WheelUp, WheelDown };
enum class MouseAction { Press, Release, Drag };

// A mouse report on one cell of the screen.
struct MouseEvent {
  int column = 1;  // 1 to 80
  int row = 1;     // 1 to 25
  MouseButton button = MouseButton::Left;
  MouseAction action = MouseAction::Press;
};

// A character typed that code page 437 has not: no key code stands for it,
// so a screen that reads codes never sees it, and one that waits for a
// character can refuse it.
struct UncodedCharacter {
  char32_t character = 0;  // its Unicode code point
};

// The terminal took a new size; the front end has already redrawn for it.
struct ResizeEvent {
  int columns = 0;
  int rows = 0;
};

// A descriptor a subscriber watches became readable; the subscriber reads it.
struct WorldFilesChanged {
  int descriptor = -1;  // the one watched, or -1 from a script
};

// The deadline set on the front end has passed.
struct TimerEvent {};

using Event =
    std::variant<Key, MouseEvent, ResizeEvent, WorldFilesChanged, TimerEvent, UncodedCharacter>;

// The clock of front-end deadlines: steady, so a change of the date moves none.
using EventClock = std::chrono::steady_clock;
