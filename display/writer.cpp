// The colour-code writer: a backtick and a code byte change colours, clear
// the screen or break the line; ESC opens an escape sequence that is collected
// and, once complete, handed to the interpreter.
#include <algorithm>

#include "console/console.h"
#include "display/ansi.h"
#include "display/display.h"
#include "state/program_state.h"

namespace {

// The bytes that end an escape sequence.
bool IsFinalByte(std::uint8_t byte) {
  constexpr std::string_view kFinalBytes =
      "\x0e"
      "ABCDHJKfkmsu";
  return kFinalBytes.find(static_cast<char>(byte)) != std::string_view::npos;
}

// Foreground colour of a code byte, or -1 when it is not a foreground code.
int ForegroundOfCode(std::uint8_t code) {
  if (code >= '1' && code <= '9') return code - '0';
  switch (code) {
    case '0': return 10;
    case '!': return 11;
    case '@': return 12;
    case '#': return 13;
    case '$': return 14;
    case '%': return 15;
    default: return -1;
  }
}

void WriteTab() {
  WriteChar(' ');
  while (CursorColumn() % 8 != 0) WriteChar(' ');
}

// Applies the code at text[i] (the byte after a backtick); returns the index
// of the last byte the code consumed.
std::size_t ApplyCode(std::string_view text, std::size_t i) {
  auto code = static_cast<std::uint8_t>(text[i]);
  if (int colour = ForegroundOfCode(code); colour >= 0) {
    SetForeground(static_cast<std::uint8_t>(colour));
  } else if (code == 'b') {
    SetForeground(20);  // blinking red
  } else if (code == 'r') {
    if (i + 1 < text.size()) {
      ++i;
      auto digit = static_cast<std::uint8_t>(text[i]);
      if (digit >= '0' && digit <= '8') SetBackground(static_cast<std::uint8_t>(digit - '0'));
    }
  } else if (code == 'C' || code == 'c') {
    ClearConsole();
    WriteLineBreak();
    WriteLineBreak();
  } else if (code == '.') {
    WriteLineBreak();
  }
  return i;
}

// A byte while an escape sequence is open.
void CollectSequenceByte(std::uint8_t byte) {
  AnsiState& ansi = TheAnsiState();
  if (ansi.await_bracket && byte != '[') {
    ansi.bold = false;
    ansi.blink = false;
    ansi.sequence_open = false;
    ansi.sequence_text.clear();
    WriteChar(27);  // the ESC shows as its glyph; this byte is dropped
    return;
  }
  ansi.await_bracket = false;
  if (ansi.sequence_text.size() < kMaxTextBytes) ansi.sequence_text += static_cast<char>(byte);
  if (byte == 13) {
    ansi.sequence_open = false;  // a carriage return abandons the sequence
    ansi.sequence_text.clear();
  } else if (IsFinalByte(byte)) {
    // Complete. A sequence longer than 255 bytes goes with the 255 it kept,
    // and the last of those decides what it does.
    ansi.sequence_open = false;
    InterpretSequence(ansi.sequence_text);
    ansi.sequence_text.clear();
  }
}

}  // namespace

AnsiState& TheAnsiState() { return ProgramPart<AnsiState>(); }

void WriteCoded(std::string_view text) {
  text = text.substr(0, std::min(text.size(), kMaxTextBytes));
  AnsiState& ansi = TheAnsiState();
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte == 12) {
      ClearConsole();
    } else if (byte == 9) {
      WriteTab();
    } else if (byte == 27) {
      ansi.sequence_open = true;
      ansi.await_bracket = true;
    } else if (byte == '`') {
      // A backtick in the last place is its own code byte, which means nothing.
      if (i + 1 < text.size()) i = ApplyCode(text, i + 1);
    } else if (ansi.sequence_open) {
      CollectSequenceByte(byte);
    } else {
      WriteChar(byte);
    }
  }
}

void WriteCodedLine(std::string_view text) {
  WriteCoded(text);
  WriteLineBreak();
}

std::string StripCodes(std::string_view text) {
  std::string visible;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '`') {
      ++i;  // the code byte goes with its backtick
    } else {
      visible += text[i];
    }
  }
  return visible;
}

std::string CentreText(std::string_view text, std::int16_t width) {
  auto visible = static_cast<std::int16_t>(StripCodes(text).size());
  auto count = static_cast<std::int16_t>((width - visible) / 2);
  std::string run;
  PadWithSpaces(run, count);
  std::string centred = run;
  centred += text;
  centred += run;
  if (centred.size() > kMaxTextBytes) centred.resize(kMaxTextBytes);
  return centred;
}

void PadWithSpaces(std::string& text, std::int32_t count) {
  while (static_cast<std::int32_t>(text.size()) < count) text += ' ';
}

std::string UpperCaseText(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(UpperCase(static_cast<std::uint8_t>(c)));
  return upper;
}

std::string IntToText(std::int32_t value) { return std::to_string(value); }
