// The pieces of the line input fields, for the fields' own use and tests.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The bytes a field takes as typed characters.
using CharSet = std::bitset<256>;

// One text field while it is being edited.
struct TextField {
  std::string initial;       // the text the caller passed
  std::string working;       // the text being edited
  int cursor = 0;            // cell of the cursor within the field, from 0
  bool insert = false;       // typed bytes go in before the cursor's byte instead of over it
  int start_column = 1;      // console column of the field's first cell
  int row = 1;               // console row of the field
  int width = 0;             // cells of the field
  bool against_end = false;  // a byte was just typed into the last cell: the next finds no room
  CharSet allowed;           // the bytes taken as typed characters
};

// Shows the working text in the field's cells and puts the cursor on its cell.
void DrawField(const TextField& field);
// The text filled up with spaces, or cut, to exactly width bytes.
std::string FitToWidth(std::string_view text, int width);
void TrimTrailingSpaces(std::string& text);
// A number field's text as a signed 32-bit number: leading spaces, an
// optional minus sign, then digits to the end. Anything else is no number.
std::optional<std::int32_t> ParseFieldNumber(std::string_view text);
