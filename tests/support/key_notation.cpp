/*
 * Turns a text of keys into calls on a ScriptedKeys: plain bytes go straight to Char, while a
 * bracketed name is looked up in a table and, if absent there, read as a decimal code.
 */
#include "tests/support/key_notation.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

struct NamedKey {
  std::string_view name;
  bool extended;
  std::uint8_t code;
};
constexpr std::array<NamedKey, 12> kNamedKeys{{
    {"Enter", false, character::kEnter},
    {"Esc", false, character::kEscape},
    {"BS", false, character::kBackspace},
    {"Tab", false, character::kTab},
    {"Left", true, scan::kLeft},
    {"Right", true, scan::kRight},
    {"Up", true, scan::kUp},
    {"Down", true, scan::kDown},
    {"Home", true, scan::kHome},
    {"Ins", true, scan::kInsert},
    {"Del", true, scan::kDelete},
    {"F1", true, scan::kF1},
}};

void PressNamed(ScriptedKeys& keys, std::string_view name) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.name != name) continue;
    if (key.extended) {
      keys.Extended(key.code);
    } else {
      keys.Char(key.code);
    }
    return;
  }
  const int code = std::stoi(std::string(name));  // throws on a misspelt name
  // Keeps the cast below from wrapping: 256 would otherwise be typed as code 0.
  if (code < 0 || code > 255) throw std::out_of_range("key code " + std::string(name));
  keys.Char(static_cast<std::uint8_t>(code));
}

}  // namespace

ScriptedKeys& PressKeys(ScriptedKeys& keys, std::string_view notation) {
  for (std::size_t at = 0; at < notation.size(); ++at) {
    if (notation[at] != '<') {
      keys.Char(static_cast<std::uint8_t>(notation[at]));
      continue;
    }
    const std::size_t end = notation.find('>', at);
    if (end == std::string_view::npos) throw std::invalid_argument("unclosed key name");
    PressNamed(keys, notation.substr(at + 1, end - at - 1));
    // Rests on the '>' so that the loop's increment reaches the byte after it: for "<Up>x", at
    // goes from 0 to 3, then to 4.
    at = end;
  }
  return keys;
}
