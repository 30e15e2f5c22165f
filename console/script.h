// A front end for tests: keys come from a prepared script, and checks can
// run at the moments the program waits for a key.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <variant>

#include "console/console.h"
#include "console/keys.h"

// Thrown when the program waits for a key and the script has none left.
struct KeysExhausted {};

class ScriptedKeys : public FrontEnd {
 public:
  ScriptedKeys& Type(std::string_view characters);  // each byte as a character key
  ScriptedKeys& Char(std::uint8_t code);
  ScriptedKeys& Extended(std::uint8_t scan_code);  // 0, then the scan code
  // Alt and a character, as a terminal's ESC and the character decode.
  ScriptedKeys& Alt(std::uint8_t scan_code, std::uint8_t character);
  ScriptedKeys& Break();  // Ctrl-C
  // Runs check when the program next waits, before the next key is given.
  ScriptedKeys& Then(std::function<void()> check);

  Key WaitForKey(const Screen& screen) override;
  int KeysLeft() const;

 private:
  std::deque<std::variant<Key, std::function<void()>>> steps_;
};
