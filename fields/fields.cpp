// The line input fields: a one-line text editor, and the number field built on it.
#include "fields/fields.h"

#include <limits>

#include "console/console.h"
#include "console/keys.h"
#include "fields/field_editing.h"
#include "state/program_state.h"

namespace {

constexpr std::uint8_t kBell = 7;  // written to the console, it rings
constexpr std::uint8_t kWhite = 15, kBlue = 1, kBlack = 0;

std::uint8_t ReadFieldKey() {
  const std::uint8_t key = ReadKeyCode();
  return TheFieldSettings().upper_case ? UpperCase(key) : key;
}

bool IsAllowed(const TextField& field, std::uint8_t byte) { return field.allowed.test(byte); }

std::size_t CursorIndex(const TextField& field) { return static_cast<std::size_t>(field.cursor); }

// The first key only decides how the edit begins: from the initial text,
// or from an empty one, and where the cursor stands.
void BeginEdit(TextField& field, std::uint8_t key) {
  if (key == character::kExtendedPrefix) {
    const std::uint8_t scan_code = ReadFieldKey();
    field.working = scan_code == scan::kRight || scan_code == scan::kInsert ? field.initial : "";
    field.cursor = scan_code == scan::kInsert ? 0 : 1;
    field.insert = scan_code == scan::kInsert;
  } else if (IsAllowed(field, key)) {
    field.working = std::string(1, static_cast<char>(key));
    field.cursor = 1;
    field.against_end = field.width == 1;
  } else {
    field.working.clear();
    field.cursor = 0;
  }
}

// A byte that the field has no room for: one more after a byte typed into
// the last cell, or one to insert into a full text, which would push the
// text's last byte out.
bool NoRoomFor(const TextField& field) {
  const bool full = field.working.size() >= static_cast<std::size_t>(field.width);
  return field.against_end || (field.insert && full);
}

// A typed byte goes in at the cursor, over the byte there unless inserting;
// past the end of the text it is appended. A byte with no room is refused
// with a bell and the field stays as it is.
void TypeByte(TextField& field, std::uint8_t byte) {
  if (NoRoomFor(field)) {
    WriteChar(kBell);
    return;
  }
  const std::size_t at = CursorIndex(field);
  if (!field.insert && at < field.working.size()) field.working.erase(at, 1);
  if (at < field.working.size()) {
    field.working.insert(at, 1, static_cast<char>(byte));
  } else {
    field.working.push_back(static_cast<char>(byte));
  }
  if (field.cursor != field.width) ++field.cursor;
  field.against_end = field.cursor >= field.width;
}

// Deletes the byte left of the cursor, when there is one, and moves left.
void Backspace(TextField& field) {
  if (field.working.empty()) return;
  if (field.cursor >= 1 && CursorIndex(field) <= field.working.size()) {
    field.working.erase(CursorIndex(field) - 1, 1);
  }
  if (field.cursor > 0) --field.cursor;
}

// At the end of the text Right lengthens it with a space, up to the last cell.
void MoveRight(TextField& field) {
  if (!IsAllowed(field, ' ')) return;
  if (CursorIndex(field) != field.working.size()) {
    ++field.cursor;
  } else if (field.cursor + 1 != field.width) {
    field.working.push_back(' ');
    ++field.cursor;
  }
}

// The position past the end of the text counts as holding no byte, so Left
// only moves the cursor.
void MoveLeft(TextField& field) {
  if (field.cursor > 0) --field.cursor;
}

void DeleteAtCursor(TextField& field) {
  if (CursorIndex(field) < field.working.size()) field.working.erase(CursorIndex(field), 1);
}

void RunExtendedKey(TextField& field, std::uint8_t scan_code) {
  switch (scan_code) {
    case scan::kRight: MoveRight(field); break;
    case scan::kLeft: MoveLeft(field); break;
    case scan::kDelete: DeleteAtCursor(field); break;
    case scan::kInsert: field.insert = !field.insert; break;
    default: break;
  }
}

// One pass of the edit loop for key; an overlong text loses one byte a pass.
void RunKey(TextField& field, std::uint8_t key) {
  const int cursor_before = field.cursor;
  const std::size_t length_before = field.working.size();
  if (IsAllowed(field, key)) {
    TypeByte(field, key);
  } else if (key == character::kBackspace) {
    Backspace(field);
  } else if (key == character::kExtendedPrefix) {
    RunExtendedKey(field, ReadFieldKey());
  }
  if (field.working.size() > static_cast<std::size_t>(field.width)) field.working.pop_back();
  if (field.cursor >= field.width) --field.cursor;
  // A key that moved the cursor or shortened the text makes room again.
  if (!IsAllowed(field, key) &&
      (field.cursor != cursor_before || field.working.size() != length_before)) {
    field.against_end = false;
  }
}

// Edits until Enter or Escape; returns the last key.
std::uint8_t EditUntilDone(TextField& field) {
  const std::uint8_t first = ReadFieldKey();
  BeginEdit(field, first);
  if (first == character::kEnter || first == character::kEscape) return first;
  DrawField(field);
  std::uint8_t key = 0;
  do {
    key = ReadFieldKey();
    RunKey(field, key);
    DrawField(field);
  } while (key != character::kEnter && key != character::kEscape);
  return key;
}

}  // namespace

FieldSettings& TheFieldSettings() { return ProgramPart<FieldSettings>(); }

CharSet TextFieldChars() {
  CharSet set;
  for (int byte = 32; byte <= 125; ++byte) set.set(static_cast<std::size_t>(byte));
  return set;
}

CharSet NumberFieldChars() {
  CharSet set;
  set.set(' ');
  set.set('-');
  for (int digit = '0'; digit <= '9'; ++digit) set.set(static_cast<std::size_t>(digit));
  return set;
}

std::string FitToWidth(std::string_view text, int width) {
  std::string fitted(text);
  fitted.resize(static_cast<std::size_t>(width), ' ');
  return fitted;
}

void TrimTrailingSpaces(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

// The field keeps to its own row: a control byte in a text from the file
// (a line feed, say) moves the console cursor while the text is written.
void DrawField(const TextField& field) {
  MoveCursor(field.start_column, field.row);
  const bool highlight = TheFieldSettings().highlight;
  if (highlight) {
    SetBackground(kBlue);
    SetForeground(kWhite);
  }
  // Straight to the console: a backtick in the text shows as a backtick.
  WriteText(FitToWidth(field.working, field.width));
  if (highlight) {
    SetBackground(kBlack);
    SetForeground(kWhite);
  }
  MoveCursor(field.start_column + field.cursor, field.row);
}

std::string EditTextField(std::string_view text, int width, const CharSet& allowed, bool& escaped) {
  TextField field;
  field.allowed = allowed;
  field.initial = std::string(text);
  field.working = field.initial;
  field.start_column = CursorColumn();
  field.row = CursorRow();
  field.width = width;
  DrawField(field);
  const std::uint8_t last_key = EditUntilDone(field);
  escaped = last_key == character::kEscape;
  if (escaped || field.working.empty()) return field.initial;
  TrimTrailingSpaces(field.working);
  return field.working;
}

std::optional<std::int32_t> ParseFieldNumber(std::string_view text) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return std::nullopt;
  const bool negative = text[at] == '-';
  if (negative) ++at;
  if (at == text.size()) return std::nullopt;
  // Counted in 64 bits and stopped as soon as it leaves the 32-bit range.
  const std::int64_t limit =
      std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
  std::int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    magnitude = magnitude * 10 + (text[at] - '0');
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t EditNumberField(std::int32_t value, int digits, bool& escaped) {
  const std::int32_t saved = value;
  const int start_column = CursorColumn();
  std::optional<std::int32_t> number;
  do {
    MoveCursor(start_column, CursorRow());
    number =
        ParseFieldNumber(EditTextField(std::to_string(value), digits, NumberFieldChars(), escaped));
    value = number.value_or(0);
  } while (!escaped && !number);
  return escaped ? saved : value;
}
