// Text display: the colour-code writer and its text helpers, and the small
// widgets (boxes, prompts, cursor shapes) that every screen is built from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A text with inline backtick colour codes and escape sequences, at most 255 bytes.
using CodedText = std::string;
constexpr std::size_t kMaxTextBytes = 255;

// The writer's escape-sequence state, alive for the whole run.
struct AnsiState {
  bool sequence_open = false;  // an escape sequence is being collected
  bool await_bracket = false;  // the byte just taken was ESC, so "[" must follow
  std::string sequence_text;   // bytes since the ESC, from "[" to the final byte
  bool bold = false;
  bool blink = false;
};
AnsiState& TheAnsiState();
void ResetAnsiState();  // the state at program start

void WriteCoded(std::string_view text);
void WriteCodedLine(std::string_view text);
std::string StripCodes(std::string_view text);
std::string CentreText(std::string_view text, std::int16_t width);
void PadWithSpaces(std::string& text, std::int32_t count);
std::string UpperCaseText(std::string_view text);
std::string IntToText(std::int32_t value);

// Draws a frame from (left, top) to (right, bottom) with a centred title.
void DrawBox(int left, int right, int top, int bottom, std::uint8_t foreground,
             std::uint8_t background, bool fill, std::string_view title);
void PressAnyKey();  // the prompt at the cursor, one key, the prompt erased
void WaitKey();      // hides the cursor and waits for one key
// Waits for a key whose upper case is one of allowed, and returns that upper case.
std::uint8_t ChooseKey(std::string_view allowed);
void ClearScreen();  // black screen, cursor at (1, 1), foreground kept
void ShowBlockCursor();
void ShowUnderlineCursor();
void HideCursor();
