// Line input fields: one-line editors for the dialogs' text and number fields.
#pragma once

#include <bitset>

// The bytes a field takes as typed characters.
using CharSet = std::bitset<256>;

struct FieldSettings {
  bool highlight = false;   // fields drawn white on blue
  bool upper_case = false;  // keys upper-cased before a text field sees them
  CharSet allowed;          // what a text field takes as typed characters
};
FieldSettings& TheFieldSettings();

CharSet TextFieldChars();    // bytes 32 to 125
CharSet NumberFieldChars();  // the space, the minus sign and the digits

// The settings at start-up: highlight on, no upper-casing, the text set.
void InitFieldInput();
