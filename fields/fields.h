// Line input fields: one-line editors for the dialogs' text and number
// fields. A field is handed one key code at a time, as the window that
// holds it receives them; it never reads a key itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "fields/field_editing.h"

// How every field behaves; a part of the program state (state/program_state.h).
struct FieldSettings {
  bool highlight = true;    // fields drawn white on blue
  bool upper_case = false;  // keys upper-cased before a field sees them
};
FieldSettings& TheFieldSettings();

CharSet TextFieldChars();    // bytes 32 to 125
CharSet NumberFieldChars();  // the space, the minus sign and the digits

// A text edited in a field of width cells; the bytes of allowed are taken
// as typed characters. Escape gives back the text unchanged; Enter gives
// back the edited text without its trailing spaces, or the text itself when
// the field was left empty.
class LineField {
 public:
  LineField(std::string_view text, int width, const CharSet& allowed);
  // Shows the text in the field's cells from the console cursor on, with
  // the cursor on the first cell; the field stays where it was started.
  void Start();
  // One key code as the PC gives it (0, then an extended key's scan code);
  // true when Enter or Escape ended the edit.
  bool HandleKey(std::uint8_t code);
  std::string Result() const;
  bool Escaped() const { return last_key_ == character::kEscape; }

 private:
  enum class Stage {
    FirstKey,       // the first key decides how the edit begins
    FirstScanCode,  // the first key was extended: its scan code decides
    Editing,        // each key edits the text
    ScanCode,       // an extended key's scan code is next
    Ended,          // by Enter or Escape
  };
  TextField field_;
  Stage stage_ = Stage::FirstKey;
  std::uint8_t last_key_ = 0;  // Enter or Escape once the edit has ended
};

// A signed number edited in a field of digits cells, which takes the number
// set as typed characters. A text that is not a number asks again in the
// same field, starting from 0; Escape gives back the value unchanged.
class NumberField {
 public:
  NumberField(std::int32_t value, int digits);
  // Starts the field at the console cursor, as a line field does.
  void Start();
  // True when Enter on a number, or Escape, ended the edit.
  bool HandleKey(std::uint8_t code);
  // The number taken, or after Escape the one the caller passed.
  std::int32_t Result() const { return escaped_ ? value_ : number_; }
  // True when Enter now would take the text as a number and end the edit.
  bool HoldsNumber() const;
  bool Escaped() const { return escaped_; }

 private:
  std::int32_t value_;    // the number the caller passed
  int digits_;            // cells of the field
  int start_column_ = 1;  // console column of its first cell
  LineField line_;
  std::int32_t number_ = 0;  // what Enter took
  bool escaped_ = false;
};
