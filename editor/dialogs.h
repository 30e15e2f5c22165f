// The map editor's dialogs and what they share: labels written with their
// values, and fields edited where those values begin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "console/events.h"
#include "console/keys.h"
#include "display/display.h"
#include "editor/workspace.h"
#include "fields/fields.h"
#include "view/window.h"

// The dialogs are windows opened over the map editor; each takes the keys
// until its last field is left, saves the map, draws the map again and
// then calls done.
// "e": edits the hotspot on the map cursor's cell, or makes one there.
// "i": edits the map's name and its random script.
// A dialog whose fields another author changed while it was open writes
// nothing, and refused has the words for row 22 (without it, row 22 shows
// them at once).
void OpenHotspotDialog(WindowStack& windows, Workspace& work, Done done);
void OpenHotspotDialog(WindowStack& windows, Workspace& work, Done done, Told refused);
void OpenScreenInfoDialog(WindowStack& windows, Workspace& work, Done done);
void OpenScreenInfoDialog(WindowStack& windows, Workspace& work, Done done, Told refused);
// Whether two stored values agree byte for byte: a text's unused tail too.
template <std::size_t N>
bool SameBytes(const ShortString<N>& one, const ShortString<N>& other) {
  return one.bytes == other.bytes;
}
template <typename Number>
bool SameBytes(Number one, Number other) {
  return one == other;
}

// The note when a dialog's commit was refused: through refused, or on row 22.
void TellRefusal(const Told& refused, const std::string& note);

// Dialog boxes are white on blue from column 10 to 70; their lines start
// at column 12 and are centred in 55 columns.
constexpr int kDialogLeft = 10, kDialogRight = 70, kDialogLineColumn = 12, kDialogLineWidth = 55;
constexpr std::uint8_t kDialogForeground = 15, kDialogBackground = 1;

void WriteAt(int column, int row, std::string_view coded_text);
void WriteCentredAt(int row, std::string_view coded_text);
// Label and value as one coded text, so codes stored in the value take effect.
void WriteLabelled(int column, int row, std::string_view label, std::string_view value);
// The console cursor to where the label leaves its value: the field starts there.
void MoveToValue(int column, int row, std::string_view label);

inline std::string ValueText(std::int32_t number) { return IntToText(number); }
template <std::size_t N>
std::string ValueText(const ShortString<N>& text) {
  return text.Text();
}

// The field a dialog is editing: a stored text's or a number's; none
// before the first is started.
using DialogField = std::variant<std::monostate, LineField, NumberField>;

// A field for a stored value, started at the console cursor.
template <std::size_t N>
void StartField(DialogField& field, const ShortString<N>& text, int width) {
  field.emplace<LineField>(text.Text(), width, TextFieldChars()).Start();
}
inline void StartField(DialogField& field, std::int32_t number, int digits) {
  field.emplace<NumberField>(number, digits).Start();
}

// True when the key ended the field.
inline bool HandleFieldKey(DialogField& field, std::uint8_t code) {
  if (auto* text = std::get_if<LineField>(&field)) return text->HandleKey(code);
  return std::get<NumberField>(field).HandleKey(code);
}

// The dialogs' own key among the fields' keys: F4 opens the script file
// (editor/scripts.h). An extended key's 0 is held back until its scan code
// tells whether it is F4; any other goes on to the field, 0 and all.
struct DialogKeys {
  bool holding_prefix = false;  // a 0 came, its scan code is next
  bool note_shown = false;      // row 22 holds a note, cleared at the next key
};
// Hands code to the field, or runs open_script for F4; true when the key
// ended the field's edit.
bool HandleDialogKey(DialogKeys& keys, DialogField& field, std::uint8_t code,
                     const std::function<void()>& open_script);
// A note on row 22 under a dialog, leaving the cursor and colours where the
// field has them; the next key clears it.
void ShowDialogNote(DialogKeys& keys, std::string_view coded_note);
// The script file a dialog names: the text in its field while that field is
// edited, else what is stored.
template <std::size_t N>
std::string DialogScriptFile(const DialogField& field, bool editing_it,
                             const ShortString<N>& stored) {
  return editing_it ? std::get<LineField>(field).Result() : stored.Text();
}

// True when Enter would end the field: a number field's text must be a number.
inline bool FieldTakesEnter(const DialogField& field) {
  const auto* number = std::get_if<NumberField>(&field);
  return number == nullptr || number->HoldsNumber();
}

// A click on the cells of the field whose label stands at column and row.
// The fields of a dialog are edited in their order: a click on a later
// one ends the field being edited as Enter would, keeps those between as
// Escape would, and starts that one; a click on any other does nothing.
bool OnField(const MouseEvent& click, int column, int row, std::string_view label, int width);

// The later field of fields (a table whose rows have column, row, label and
// width) that event clicks on, while field, the one being edited, is
// editing; none for any other event or click. The field is left as Enter
// would leave it, ready for the dialog to store it and go on to that one.
template <typename Fields>
std::optional<std::size_t> FieldClicked(const Event& event, DialogKeys& keys, DialogField& field,
                                        const Fields& fields, std::size_t editing) {
  const MouseEvent* click = PressOf(event);
  if (!click || !FieldTakesEnter(field)) return std::nullopt;
  for (std::size_t next = editing + 1; next < std::size(fields); ++next) {
    const auto& row = fields[next];
    if (!OnField(*click, row.column, row.row, row.label, row.width)) continue;
    if (keys.note_shown) ShowDialogNote(keys, "");
    HandleFieldKey(field, character::kEnter);
    return next;
  }
  return std::nullopt;
}

// What a field ended with: a text, kept cut to its capacity, or a number.
template <std::size_t N>
void StoreField(const DialogField& field, ShortString<N>& text) {
  text.Set(std::get<LineField>(field).Result());
}
inline std::int32_t FieldNumber(const DialogField& field) {
  return std::get<NumberField>(field).Result();
}
