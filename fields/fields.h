// Line input fields: one-line editors for the dialogs' text and number fields.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

// The bytes a field takes as typed characters.
using CharSet = std::bitset<256>;

// How every field behaves; a part of the program state (state/program_state.h).
struct FieldSettings {
  bool highlight = true;    // fields drawn white on blue
  bool upper_case = false;  // keys upper-cased before a text field sees them
};
FieldSettings& TheFieldSettings();

CharSet TextFieldChars();    // bytes 32 to 125
CharSet NumberFieldChars();  // the space, the minus sign and the digits

// Edits text in a field of width cells that starts at the console cursor;
// the bytes of allowed are taken as typed characters. Escape hands back the
// text unchanged with escaped set; Enter hands back the edited text without
// its trailing spaces, or the text itself when the field was left empty.
std::string EditTextField(std::string_view text, int width, const CharSet& allowed, bool& escaped);

// Edits a signed number in a field of digits cells at the console cursor,
// which takes the number set as typed characters.
// A text that is not a number asks again, starting from 0; Escape hands
// back value unchanged with escaped set.
std::int32_t EditNumberField(std::int32_t value, int digits, bool& escaped);
