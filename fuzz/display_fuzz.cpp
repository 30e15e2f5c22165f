// Fuzzes the text display: arbitrary bytes go through WriteCoded on the
// screen model, cut into several texts so that escape sequences span calls.
// After every call the cursor must be on the screen and the escape-sequence
// state must hold its invariants; anything else stops the run.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/script.h"
#include "display/display.h"
#include "state/program_state.h"

namespace {

// Stops the run, so that libFuzzer keeps the input as a crash.
void Require(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckInvariants() {
  Require(CursorColumn() >= 1 && CursorColumn() <= kScreenColumns);
  Require(CursorRow() >= 1 && CursorRow() <= kScreenRows);
  const AnsiState& ansi = TheAnsiState();
  Require(ansi.sequence_open || ansi.sequence_text.empty());
  Require(ansi.sequence_text.size() <= kMaxTextBytes);
  Require(ansi.current_colour >= 0 && ansi.current_colour <= 7);
  // The flags of one "J" or "m" sequence are false between sequences.
  Require(!ansi.reset_seen && !ansi.any_code && !ansi.foreground_set && !ansi.background_set);
  // The saved cursor is the start value or a place on the screen.
  Require((ansi.saved_column == 0 && ansi.saved_row == 0) ||
          (ansi.saved_column >= 1 && ansi.saved_column <= kScreenColumns && ansi.saved_row >= 1 &&
           ansi.saved_row <= kScreenRows));
  // The writer never touches the cursor shape.
  Require(TheScreen().shape == CursorShape::Block);
}

}  // namespace

// Each text ends after a NUL byte, which it keeps, or at the 255 bytes a
// text holds; every input byte reaches the writer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScriptedKeys keys;  // the writer never reads a key
  ResetProgramState();
  StartConsole(keys);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    std::size_t length = input.find('\0');
    length = length == std::string_view::npos ? input.size() : length + 1;
    if (length > kMaxTextBytes) length = kMaxTextBytes;
    WriteCoded(input.substr(0, length));
    CheckInvariants();
    input.remove_prefix(length);
  }
  return 0;
}
