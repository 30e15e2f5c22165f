// The line input fields: a one-line text editor, and the number field built on it.
#include "fields/fields.h"

#include <limits>

#include "console/console.h"
#include "fields/field_editing.h"

namespace {

FieldSettings settings;

constexpr std::uint8_t kExtended = 0;  // an extended key's scan code follows
constexpr std::uint8_t kBackspace = 8, kEnter = 13, kEscape = 27;
constexpr std::uint8_t kScanLeft = 75, kScanRight = 77, kScanInsert = 82, kScanDelete = 83;
constexpr std::uint8_t kWhite = 15, kBlue = 1, kBlack = 0;

std::uint8_t ReadFieldKey() {
  const std::uint8_t key = ReadKeyCode();
  return settings.upper_case ? UpperCase(key) : key;
}

bool IsAllowed(std::uint8_t byte) { return settings.allowed.test(byte); }

std::size_t CursorIndex(const TextField& field) { return static_cast<std::size_t>(field.cursor); }

// The first key only decides how the edit begins: from the initial text,
// or from an empty one, and where the cursor stands.
void BeginEdit(TextField& field, std::uint8_t key) {
  if (key == kExtended) {
    const std::uint8_t scan = ReadFieldKey();
    field.working = scan == kScanRight || scan == kScanInsert ? field.initial : "";
    field.cursor = scan == kScanInsert ? 0 : 1;
    field.insert = scan == kScanInsert;
  } else if (IsAllowed(key)) {
    field.working = std::string(1, static_cast<char>(key));
    field.cursor = 1;
  } else {
    field.working.clear();
    field.cursor = 0;
  }
}

// A typed byte goes in at the cursor, over the byte there unless inserting;
// past the end of the text it is appended.
void TypeByte(TextField& field, std::uint8_t byte) {
  const std::size_t at = CursorIndex(field);
  if (!field.insert && at < field.working.size()) field.working.erase(at, 1);
  if (at < field.working.size()) {
    field.working.insert(at, 1, static_cast<char>(byte));
  } else {
    field.working.push_back(static_cast<char>(byte));
  }
  if (field.cursor != field.width) ++field.cursor;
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
  if (!IsAllowed(' ')) return;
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

void RunExtendedKey(TextField& field, std::uint8_t scan) {
  switch (scan) {
    case kScanRight: MoveRight(field); break;
    case kScanLeft: MoveLeft(field); break;
    case kScanDelete: DeleteAtCursor(field); break;
    case kScanInsert: field.insert = !field.insert; break;
    default: break;
  }
}

// One pass of the edit loop for key; an overlong text loses one byte a pass.
void RunKey(TextField& field, std::uint8_t key) {
  if (IsAllowed(key)) {
    TypeByte(field, key);
  } else if (key == kBackspace) {
    Backspace(field);
  } else if (key == kExtended) {
    RunExtendedKey(field, ReadFieldKey());
  }
  if (field.working.size() > static_cast<std::size_t>(field.width)) field.working.pop_back();
  if (field.cursor >= field.width) --field.cursor;
}

// Edits until Enter or Escape; returns the last key.
std::uint8_t EditUntilDone(TextField& field) {
  const std::uint8_t first = ReadFieldKey();
  BeginEdit(field, first);
  if (first == kEnter || first == kEscape) return first;
  DrawField(field);
  std::uint8_t key = 0;
  do {
    key = ReadFieldKey();
    RunKey(field, key);
    DrawField(field);
  } while (key != kEnter && key != kEscape);
  return key;
}

}  // namespace

FieldSettings& TheFieldSettings() { return settings; }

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

void InitFieldInput() {
  settings.highlight = true;
  settings.upper_case = false;
  settings.allowed = TextFieldChars();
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
  if (settings.highlight) {
    SetBackground(kBlue);
    SetForeground(kWhite);
  }
  // Straight to the console: a backtick in the text shows as a backtick.
  WriteText(FitToWidth(field.working, field.width));
  if (settings.highlight) {
    SetBackground(kBlack);
    SetForeground(kWhite);
  }
  MoveCursor(field.start_column + field.cursor, field.row);
}

std::string EditTextField(std::string_view text, int width, bool& escaped) {
  TextField field;
  field.initial = std::string(text);
  field.working = field.initial;
  field.start_column = CursorColumn();
  field.row = CursorRow();
  field.width = width;
  DrawField(field);
  const std::uint8_t last_key = EditUntilDone(field);
  settings.allowed = TextFieldChars();
  escaped = last_key == kEscape;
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
    settings.allowed = NumberFieldChars();
    number = ParseFieldNumber(EditTextField(std::to_string(value), digits, escaped));
    value = number.value_or(0);
  } while (!escaped && !number);
  return escaped ? saved : value;
}
