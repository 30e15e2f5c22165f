// The line input fields: a one-line text editor, and the number field built on it.
#include "fields/fields.h"

#include <limits>
#include <optional>

#include "console/console.h"
#include "console/keys.h"
#include "fields/field_editing.h"
#include "state/program_state.h"

namespace {

constexpr std::uint8_t kBell = 7;  // written to the console, it rings
constexpr std::uint8_t kWhite = 15, kBlue = 1, kBlack = 0;

// Every code a field is given, an extended key's scan code too.
std::uint8_t FieldKey(std::uint8_t code) {
  return TheFieldSettings().upper_case ? UpperCase(code) : code;
}

bool IsAllowed(const TextField& field, std::uint8_t byte) { return field.allowed.test(byte); }

std::size_t CursorIndex(const TextField& field) { return static_cast<std::size_t>(field.cursor); }

// The first key only decides how the edit begins: from the initial text,
// or from an empty one, and where the cursor stands. An extended key
// decides by its scan code.
void BeginExtendedEdit(TextField& field, std::uint8_t scan_code) {
  field.working = scan_code == scan::kRight || scan_code == scan::kInsert ? field.initial : "";
  field.cursor = scan_code == scan::kInsert ? 0 : 1;
  field.insert = scan_code == scan::kInsert;
}

void BeginEdit(TextField& field, std::uint8_t key) {
  if (IsAllowed(field, key)) {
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

// One key of the edit, with its scan code when it is an extended key; an
// overlong text loses one byte a key.
void RunKey(TextField& field, std::uint8_t key, std::uint8_t scan_code = 0) {
  const int cursor_before = field.cursor;
  const std::size_t length_before = field.working.size();
  if (IsAllowed(field, key)) {
    TypeByte(field, key);
  } else if (key == character::kBackspace) {
    Backspace(field);
  } else if (key == character::kExtendedPrefix) {
    RunExtendedKey(field, scan_code);
  }
  if (field.working.size() > static_cast<std::size_t>(field.width)) field.working.pop_back();
  if (field.cursor >= field.width) --field.cursor;
  // A key that moved the cursor or shortened the text makes room again.
  if (!IsAllowed(field, key) &&
      (field.cursor != cursor_before || field.working.size() != length_before)) {
    field.against_end = false;
  }
}

// The prefix of an extended key, when the field does not take it as a byte.
bool IsExtendedPrefix(const TextField& field, std::uint8_t key) {
  return key == character::kExtendedPrefix && !IsAllowed(field, key);
}

bool EndsEdit(std::uint8_t key) { return key == character::kEnter || key == character::kEscape; }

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

LineField::LineField(std::string_view text, int width, const CharSet& allowed) {
  field_.allowed = allowed;
  field_.initial = std::string(text);
  field_.working = field_.initial;
  field_.width = width;
}

void LineField::Start() {
  field_.start_column = CursorColumn();
  field_.row = CursorRow();
  DrawField(field_);
}

bool LineField::HandleKey(std::uint8_t code) {
  const std::uint8_t key = FieldKey(code);
  switch (stage_) {
    case Stage::FirstKey:
      // A first 0 is an extended key's, whatever bytes the field takes.
      if (key == character::kExtendedPrefix) {
        stage_ = Stage::FirstScanCode;
        return false;
      }
      BeginEdit(field_, key);
      if (EndsEdit(key)) break;
      stage_ = Stage::Editing;
      DrawField(field_);
      return false;
    case Stage::FirstScanCode:
      BeginExtendedEdit(field_, key);
      stage_ = Stage::Editing;
      DrawField(field_);
      return false;
    case Stage::Editing:
      if (IsExtendedPrefix(field_, key)) {
        stage_ = Stage::ScanCode;
        return false;
      }
      RunKey(field_, key);
      DrawField(field_);
      if (EndsEdit(key)) break;
      return false;
    case Stage::ScanCode:
      RunKey(field_, character::kExtendedPrefix, key);
      DrawField(field_);
      stage_ = Stage::Editing;
      return false;
    case Stage::Ended: return true;
  }
  stage_ = Stage::Ended;
  last_key_ = key;
  return true;
}

std::string LineField::Result() const {
  if (Escaped() || field_.working.empty()) return field_.initial;
  std::string text = field_.working;
  TrimTrailingSpaces(text);
  return text;
}

NumberField::NumberField(std::int32_t value, int digits)
    : value_(value), digits_(digits), line_(std::to_string(value), digits, NumberFieldChars()) {}

void NumberField::Start() {
  start_column_ = CursorColumn();
  line_.Start();
}

bool NumberField::HoldsNumber() const { return ParseFieldNumber(line_.Result()).has_value(); }

bool NumberField::HandleKey(std::uint8_t code) {
  if (!line_.HandleKey(code)) return false;
  escaped_ = line_.Escaped();
  if (escaped_) return true;
  if (const std::optional<std::int32_t> number = ParseFieldNumber(line_.Result())) {
    number_ = *number;
    return true;
  }
  // No number: the same field again, from 0.
  MoveCursor(start_column_, CursorRow());
  line_ = LineField("0", digits_, NumberFieldChars());
  line_.Start();
  return false;
}
