// A front end for tests: keys come from a prepared script, and checks can
// run at the moments the program waits for a key.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <variant>

#include "console/console.h"

// Thrown when the program waits for a key and the script has none left.
struct KeysExhausted {};

class ScriptedKeys : public FrontEnd {
 public:
  ScriptedKeys& Type(std::string_view characters);  // each byte as a character key
  ScriptedKeys& Char(std::uint8_t code);
  ScriptedKeys& Extended(std::uint8_t scan_code);  // 0, then the scan code
  ScriptedKeys& Break();                           // Ctrl-C
  // Runs check when the program next waits, before the next key is given.
  ScriptedKeys& Then(std::function<void()> check);

  Key WaitForKey(const Screen& screen) override;
  int KeysLeft() const;

 private:
  std::deque<std::variant<Key, std::function<void()>>> steps_;
};

// Scan codes of the extended keys the program uses.
namespace scan {
constexpr std::uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77;
constexpr std::uint8_t kHome = 71, kEnd = 79, kPageUp = 73, kPageDown = 81;
constexpr std::uint8_t kInsert = 82, kDelete = 83;
constexpr std::uint8_t kF1 = 59, kF5 = 63, kF10 = 68, kF11 = 133, kF12 = 134;
constexpr std::uint8_t kAlt1 = 120;  // Alt-1 to Alt-9 are 120 to 128, Alt-0 129
}  // namespace scan
