/*
 * Gives the dialogs their shared drawing and input steps: text is written at a cell, keys pass
 * through a filter to the field being edited, and notes come and go without disturbing that
 * field's cursor. DialogKeys carries the filter's state from one key to the next. A label's length
 * without its codes fixes where its value starts, for placing the cursor and for testing clicks
 * alike.
 */
#include "editor/dialogs.h"

#include "console/console.h"
#include "console/keys.h"
#include "editor/scripts.h"
#include "view/view.h"

void WriteAt(int column, int row, std::string_view coded_text) {
  MoveCursor(column, row);
  WriteCoded(coded_text);
}

void WriteCentredAt(int row, std::string_view coded_text) {
  WriteAt(kDialogLineColumn, row, CentreText(coded_text, kDialogLineWidth));
}

void WriteLabelled(int column, int row, std::string_view label, std::string_view value) {
  WriteAt(column, row, std::string(label) + std::string(value));
}

void MoveToValue(int column, int row, std::string_view label) {
  MoveCursor(column + static_cast<int>(StripCodes(label).size()), row);
}

bool HandleDialogKey(DialogKeys& keys, DialogField& field, std::uint8_t code,
                     const std::function<void()>& open_script) {
  // Cleared before the key is handled, so a note that open_script puts up stays until the
  // following key.
  if (keys.note_shown) {
    ShowDialogNote(keys, "");
    keys.note_shown = false;
  }
  if (keys.holding_prefix) {
    keys.holding_prefix = false;
    if (code == kOpenScriptScanCode) {
      open_script();
      return false;
    }
    HandleFieldKey(field, character::kExtendedPrefix);  // a 0 never ends a field
    return HandleFieldKey(field, code);
  }
  if (code == character::kExtendedPrefix) {
    keys.holding_prefix = true;
    return false;
  }
  return HandleFieldKey(field, code);
}

void ShowDialogNote(DialogKeys& keys, std::string_view coded_note) {
  const Screen& screen = TheScreen();
  const int column = screen.column, row = screen.row;
  const std::uint8_t attribute = screen.attribute;
  if (coded_note.empty()) {
    ClearMessage();
  } else {
    ShowMessage(coded_note);
  }
  MoveCursor(column, row);
  // The attribute holds blink in bit 7, but SetForeground takes it as 16: 0x9F gives foreground 31
  // and background 1.
  SetForeground(static_cast<std::uint8_t>((attribute & 0x0F) | ((attribute & 0x80) ? 16 : 0)));
  SetBackground(static_cast<std::uint8_t>((attribute >> 4) & 0x07));
  keys.note_shown = !coded_note.empty();
}

bool OnField(const MouseEvent& click, int column, int row, std::string_view label, int width) {
  // Label "`%Name: " at column 12 shows 6 characters, so a width of 20 covers columns 18 to 37.
  const int first = column + static_cast<int>(StripCodes(label).size());
  return click.row == row && click.column >= first && click.column < first + width;
}

void TellRefusal(const Told& refused, const std::string& note) {
  if (refused) {
    refused(note);
  } else {
    ShowMessage(note);
  }
}
