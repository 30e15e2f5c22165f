// Text display: the colour-code writer and its text helpers, and the small
// widgets (boxes, prompts, cursor shapes) that every screen is built from.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A text with inline backtick colour codes and escape sequences, at most 255 bytes.
using CodedText = std::string;
constexpr std::size_t kMaxTextBytes = 255;

// The text display's escape-sequence state, alive for the whole run: what the
// writer has collected, and the attributes the interpreter keeps.
struct AnsiState {
  bool sequence_open = false;  // an escape sequence is being collected
  bool await_bracket = false;  // the byte just taken was ESC, so "[" must follow
  std::string sequence_text;   // bytes since the ESC, from "[" to the final byte
  bool bold = false;           // code 1 came: later colour codes take the bright form
  bool blink = false;          // code 5 came: later colour codes blink
  int current_colour = 0;      // ANSI colour index 0 to 7 of the last foreground code
  // Set while the codes of one "J" or "m" sequence are carried out, read when
  // they end, and false between sequences.
  bool reset_seen = false;      // code 0 came
  bool any_code = false;        // code 0, 2, 5, 30 to 37 or 40 to 47 came
  bool foreground_set = false;  // a code 30 to 37 came
  bool background_set = false;  // a code 40 to 47 came
  int saved_column = 0;         // the cursor stored by "s"; 0 until the first
  int saved_row = 0;            // the cursor stored by "s"; 0 until the first
};
AnsiState& TheAnsiState();  // a part of the program state (state/program_state.h)

void WriteCoded(std::string_view text);
void WriteCodedLine(std::string_view text);
std::string StripCodes(std::string_view text);
std::string CentreText(std::string_view text, std::int16_t width);
void PadWithSpaces(std::string& text, std::int32_t count);
std::string UpperCaseText(std::string_view text);
std::string IntToText(std::int32_t value);

// Draws a frame from (left, top) to (right, bottom) with a centred title.
void DrawBox(int left, int top, int right, int bottom, std::uint8_t foreground,
             std::uint8_t background, bool fill, std::string_view title);
// A help box: the dialog frame, white on blue from column 10 to 70, and each
// line at column 12 of its row, centred in 55 columns.
struct HelpLine {
  int row;
  std::string_view text;
};
void DrawHelpBox(std::string_view title, int top, int bottom, std::span<const HelpLine> lines);
void ClearScreen();  // black screen, cursor at (1, 1), foreground kept
void ShowBlockCursor();
void ShowUnderlineCursor();
void HideCursor();
