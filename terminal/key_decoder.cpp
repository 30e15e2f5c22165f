#include "terminal/key_decoder.h"

#include <cstdint>

#include "console/keys.h"
#include "format/cp437.h"
#include "format/utf8.h"

// Byte sequences of xterm, tmux, kitty, screen, rxvt and the Linux console.
// Cursor keys come as CSI or SS3 letters (ESC [ A, ESC O A), editing and
// function keys as CSI number ~ (ESC [ 3 ~), F1 to F4 also as SS3 P to S,
// F1 to F5 on the Linux console as ESC [ [ A to E. Modifiers come as xterm's
// second parameter, 1 + Shift 1 + Alt 2 + Ctrl 4 (ESC [ 1 ; 5 D is Ctrl-Left,
// ESC [ 2 1 ; 3 ~ Alt-F10); in rxvt as the final byte ($ Shift, ^ Ctrl, @ both;
// lower-case a to d are the Shift arrows after CSI, the Ctrl arrows after
// SS3) and as ESC [ 2 5 ~ to ESC [ 3 4 ~ for Shift-F3 to Shift-F10. Alt and a
// key is ESC and the key's bytes. A modified key becomes its PC scan code.
// Mouse reports come in xterm's SGR form, ESC [ < button ; column ; row and
// M for a press or a drag, m for a release; the older X10 form, ESC [ M and
// three raw bytes, is read whole and dropped, as its bytes would be keys.

namespace {

constexpr char kEscape = '\x1b';

// xterm sends Alt and a digit 1 to 8, with the eighth bit set, as U+00B1 to
// U+00B8 (± ² ³ ´ µ ¶ · ¸).
constexpr char32_t kEightBitAlt1 = 0xB1;

enum class Outcome { Key, Mouse, Nothing, NeedMore, Uncoded };

// What the bytes at the front of the input make: a key, a mouse report,
// nothing (bytes to drop), the start of a sequence that needs more bytes, or
// a character that code page 437 lacks.
struct Parse {
  Outcome outcome;
  std::size_t length;  // bytes used
  Key key;
  char32_t uncoded = 0;   // the character, for Uncoded
  MouseEvent mouse = {};  // the report, for Mouse
};

Parse MakeKey(std::size_t length, Key key) { return {Outcome::Key, length, key}; }
Parse Drop(std::size_t length) { return {Outcome::Nothing, length, {}}; }
Parse NeedMore() { return {Outcome::NeedMore, 0, {}}; }

Key Character(std::uint8_t code) { return {Key::Kind::Character, code}; }
Key Extended(std::uint8_t scan_code) { return {Key::Kind::Extended, scan_code}; }

Parse MaybeKey(std::size_t length, std::optional<Key> key) {
  return key ? MakeKey(length, *key) : Drop(length);
}

bool IsCsiParameter(char byte) { return byte >= 0x30 && byte <= 0x3F; }
bool IsCsiIntermediate(char byte) { return byte >= 0x20 && byte <= 0x2F; }
bool IsCsiFinal(char byte) { return byte >= 0x40 && byte <= 0x7E; }

// A plain byte: a control key or a printable character.
Parse ParseSingleByte(std::uint8_t byte) {
  switch (byte) {
    case 0: return MakeKey(1, Extended(scan::kCtrlAt));
    case character::kBreak: return MakeKey(1, {Key::Kind::Break, 0});
    case character::kBackspace:
    case character::kDelete: return MakeKey(1, Character(character::kBackspace));
    default: return MakeKey(1, Character(byte));
  }
}

// Alt and a key: the PC scan codes of the digit row and the letters.
std::optional<Key> AltKey(char byte) {
  if (byte >= '1' && byte <= '9')
    return Extended(static_cast<std::uint8_t>(scan::kAlt1 + byte - '1'));
  if (byte == '0') return Extended(scan::kAlt0);
  if (byte == '-') return Extended(scan::kAltMinus);
  if (byte == '=') return Extended(scan::kAltEquals);
  char lower = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
  for (const AltLetterRow& row : kAltLetterRows) {
    if (auto at = row.letters.find(lower); at != std::string_view::npos) {
      return Extended(static_cast<std::uint8_t>(row.first_scan_code + at));
    }
  }
  return std::nullopt;
}

// A special key as a sequence names it: its plain scan code and the
// modifiers that the sequence itself stands for.
struct SpecialKey {
  std::uint8_t plain;
  KeyModifiers modifiers;
};

// The key of a CSI or SS3 sequence that ends in a letter. rxvt's lower-case
// arrows carry lower_case_modifiers.
std::optional<SpecialKey> LetterKey(char final_byte, KeyModifiers lower_case_modifiers) {
  switch (final_byte) {
    case 'A': return SpecialKey{scan::kUp, {}};
    case 'B': return SpecialKey{scan::kDown, {}};
    case 'C': return SpecialKey{scan::kRight, {}};
    case 'D': return SpecialKey{scan::kLeft, {}};
    case 'a': return SpecialKey{scan::kUp, lower_case_modifiers};
    case 'b': return SpecialKey{scan::kDown, lower_case_modifiers};
    case 'c': return SpecialKey{scan::kRight, lower_case_modifiers};
    case 'd': return SpecialKey{scan::kLeft, lower_case_modifiers};
    case 'H': return SpecialKey{scan::kHome, {}};
    case 'F': return SpecialKey{scan::kEnd, {}};
    case 'P': return SpecialKey{scan::kF1, {}};
    case 'Q': return SpecialKey{scan::kF2, {}};
    case 'R': return SpecialKey{scan::kF3, {}};
    case 'S': return SpecialKey{scan::kF4, {}};
    default: return std::nullopt;
  }
}

// The key of CSI number ~.
std::optional<SpecialKey> NumberedKey(int number) {
  constexpr KeyModifiers kShift{.shift = true};
  switch (number) {
    case 1:
    case 7: return SpecialKey{scan::kHome, {}};
    case 2: return SpecialKey{scan::kInsert, {}};
    case 3: return SpecialKey{scan::kDelete, {}};
    case 4:
    case 8: return SpecialKey{scan::kEnd, {}};
    case 5: return SpecialKey{scan::kPageUp, {}};
    case 6: return SpecialKey{scan::kPageDown, {}};
    case 23: return SpecialKey{scan::kF11, {}};
    case 24: return SpecialKey{scan::kF12, {}};
    case 25:
    case 26: return SpecialKey{static_cast<std::uint8_t>(scan::kF3 + number - 25), kShift};
    case 28:
    case 29: return SpecialKey{static_cast<std::uint8_t>(scan::kF5 + number - 28), kShift};
    default: break;
  }
  if (number >= 11 && number <= 15) {
    return SpecialKey{static_cast<std::uint8_t>(scan::kF1 + number - 11), {}};
  }
  if (number >= 17 && number <= 21) {
    return SpecialKey{static_cast<std::uint8_t>(scan::kF6 + number - 17), {}};
  }
  if (number >= 31 && number <= 34) {  // rxvt's Shift-F7 to Shift-F10
    return SpecialKey{static_cast<std::uint8_t>(scan::kF6 + 1 + number - 31), kShift};
  }
  return std::nullopt;
}

// The index-th number of a CSI's parameters (from 0); 1 when it is left out.
int Parameter(std::string_view parameters, int index) {
  for (; index > 0; --index) {
    const std::size_t separator = parameters.find(';');
    if (separator == std::string_view::npos) return 1;
    parameters.remove_prefix(separator + 1);
  }
  int number = 0;
  bool any_digit = false;
  for (char byte : parameters) {
    if (byte < '0' || byte > '9') break;
    number = number * 10 + (byte - '0');
    any_digit = true;
    if (number > 999) break;  // no key has a number this large
  }
  return any_digit ? number : 1;
}

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4. kitty's further
// bits (Super, Caps Lock, Num Lock and so on) have no PC code and are dropped.
KeyModifiers XtermModifiers(int parameter) {
  const int bits = parameter - 1;
  return {.shift = (bits & 1) != 0, .ctrl = (bits & 4) != 0, .alt = (bits & 2) != 0};
}

// rxvt's final bytes after a key number: ~ alone, $ Shift, ^ Ctrl, @ both.
std::optional<KeyModifiers> RxvtModifiers(char final_byte) {
  switch (final_byte) {
    case '~': return KeyModifiers{};
    case '$': return KeyModifiers{.shift = true};
    case '^': return KeyModifiers{.ctrl = true};
    case '@': return KeyModifiers{.shift = true, .ctrl = true};
    default: return std::nullopt;
  }
}

KeyModifiers Together(KeyModifiers first, KeyModifiers second) {
  return {first.shift || second.shift, first.ctrl || second.ctrl, first.alt || second.alt};
}

// The PC key of a special key with the modifiers of its sequence and extra
// ones; with Alt, it keeps the code of the key without Alt too.
std::optional<Key> PcKey(std::optional<SpecialKey> key, KeyModifiers modifiers) {
  if (!key) return std::nullopt;
  KeyModifiers held = Together(key->modifiers, modifiers);
  Key pc_key = Extended(ModifiedScanCode(key->plain, held));
  if (held.alt) {
    held.alt = false;
    pc_key.alt_scan_code = ModifiedScanCode(key->plain, held);
  }
  return pc_key;
}

std::optional<Key> CsiKey(std::string_view parameters, char final_byte, KeyModifiers extra) {
  // A parameter string starting with < = > ? is a report from the terminal.
  if (!parameters.empty() && parameters.front() >= '<') return std::nullopt;
  const int number = Parameter(parameters, 0);
  const KeyModifiers modifiers = Together(XtermModifiers(Parameter(parameters, 1)), extra);
  if (auto rxvt = RxvtModifiers(final_byte)) {
    return PcKey(NumberedKey(number), Together(*rxvt, modifiers));
  }
  if (number != 1) return std::nullopt;
  return PcKey(LetterKey(final_byte, {.shift = true}), modifiers);
}

// rxvt's Shift form of a numbered key ends in $, which in other sequences
// is an intermediate byte: it ends the sequence after a plain number.
bool IsRxvtShiftEnd(std::string_view parameters, char byte) {
  return byte == '$' && !parameters.empty() &&
         parameters.find_first_not_of("0123456789") == std::string_view::npos;
}

// One number of a mouse report: digits only, none left out; nothing when
// it is not one or is too large for any screen.
std::optional<int> ReportNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  int number = 0;
  for (char byte : digits) {
    if (byte < '0' || byte > '9') return std::nullopt;
    number = number * 10 + (byte - '0');
  }
  return number;
}

// The SGR report's button byte: its low two bits and 64 for the wheel, 32
// for a drag; Shift, Alt and Ctrl (4, 8, 16) are left aside. Motion with no
// button held (3 with 32), the wheel's sideways buttons and the extra
// buttons (128 and up) mean nothing to the editor.
std::optional<MouseEvent> MouseReport(std::string_view parameters, char final_byte) {
  constexpr std::size_t kNumbers = 3;  // button, column, row, and no more
  int numbers[kNumbers] = {};
  for (std::size_t index = 0; index < kNumbers; ++index) {
    const std::size_t separator = parameters.find(';');
    const bool last = separator == std::string_view::npos;
    const std::optional<int> read = ReportNumber(parameters.substr(0, separator));
    if (!read || last != (index + 1 == kNumbers)) return std::nullopt;
    numbers[index] = *read;
    parameters.remove_prefix(last ? parameters.size() : separator + 1);
  }
  const int bits = numbers[0];
  const int column = numbers[1], row = numbers[2];
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return std::nullopt;
  if (bits >= 128) return std::nullopt;
  MouseEvent event{column, row, MouseButton::Left, MouseAction::Press};
  const bool drag = (bits & 32) != 0;
  const int button = bits & 3;
  if ((bits & 64) != 0) {
    if (button > 1 || drag || final_byte != 'M') return std::nullopt;
    event.button = button == 0 ? MouseButton::WheelUp : MouseButton::WheelDown;
    return event;
  }
  if (button == 3) return std::nullopt;
  constexpr MouseButton kButtons[] = {MouseButton::Left, MouseButton::Middle, MouseButton::Right};
  event.button = kButtons[button];
  if (final_byte == 'm') {
    event.action = MouseAction::Release;
  } else if (drag) {
    event.action = MouseAction::Drag;
  }
  return event;
}

// ESC [ < ...: a mouse report. Any byte but a digit or a separator before its
// M or m breaks it off, and starts anew, as a key typed after a report cut
// short should not be lost.
Parse ParseMouseReport(std::string_view bytes) {
  std::size_t at = 3;
  while (at < bytes.size() && ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == ';')) ++at;
  if (at == bytes.size()) return NeedMore();
  if (bytes[at] != 'M' && bytes[at] != 'm') return Drop(at);
  const std::optional<MouseEvent> event = MouseReport(bytes.substr(3, at - 3), bytes[at]);
  if (!event) return Drop(at + 1);
  Parse parse = Drop(at + 1);
  parse.outcome = Outcome::Mouse;
  parse.mouse = *event;
  return parse;
}

// ESC [ M and three bytes: the X10 form of a mouse report, dropped whole.
constexpr std::size_t kX10ReportLength = 6;

// ESC [ ...: parameters, intermediates, one final byte. extra: the
// modifiers of an ESC in front (Alt).
Parse ParseCsi(std::string_view bytes, KeyModifiers extra) {
  std::size_t at = 2;
  if (at == bytes.size()) return NeedMore();
  if (bytes[at] == '<') return ParseMouseReport(bytes);
  if (bytes[at] == 'M') {
    return bytes.size() < kX10ReportLength ? NeedMore() : Drop(kX10ReportLength);
  }
  if (bytes[at] == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
    if (bytes.size() < 4) return NeedMore();
    char letter = bytes[3];
    if (letter < 'A' || letter > 'E') return Drop(4);
    return MaybeKey(
        4, PcKey(SpecialKey{static_cast<std::uint8_t>(scan::kF1 + letter - 'A'), {}}, extra));
  }
  while (at < bytes.size() && IsCsiParameter(bytes[at])) ++at;
  const std::string_view parameters = bytes.substr(2, at - 2);
  if (at < bytes.size() && IsRxvtShiftEnd(parameters, bytes[at])) {
    return MaybeKey(at + 1, CsiKey(parameters, '$', extra));
  }
  while (at < bytes.size() && IsCsiIntermediate(bytes[at])) ++at;
  if (at == bytes.size()) return NeedMore();
  if (!IsCsiFinal(bytes[at])) return Drop(at);  // broken off: the byte starts anew
  return MaybeKey(at + 1, CsiKey(parameters, bytes[at], extra));
}

// ESC O, optional parameters (an older xterm's modifier), one letter.
Parse ParseSs3(std::string_view bytes, KeyModifiers extra) {
  std::size_t at = 2;
  while (at < bytes.size() && IsCsiParameter(bytes[at])) ++at;
  if (at == bytes.size()) return NeedMore();
  if (!IsCsiFinal(bytes[at])) return Drop(at);
  const KeyModifiers modifiers =
      Together(XtermModifiers(Parameter(bytes.substr(2, at - 2), 0)), extra);
  return MaybeKey(at + 1, PcKey(LetterKey(bytes[at], {.ctrl = true}), modifiers));
}

// ESC and a CSI or SS3 sequence: Alt and that key, as rxvt sends it.
Parse ParseAltSequence(std::string_view bytes) {
  if (bytes.size() == 2) return NeedMore();
  // No Alt and mouse: an Escape typed just before a click stands alone.
  if (bytes[2] == '[' && bytes.size() > 3 && (bytes[3] == '<' || bytes[3] == 'M')) {
    return MakeKey(1, Character(character::kEscape));
  }
  constexpr KeyModifiers kAlt{.alt = true};
  const std::string_view sequence = bytes.substr(1);
  Parse parse = sequence[1] == '[' ? ParseCsi(sequence, kAlt) : ParseSs3(sequence, kAlt);
  if (parse.outcome != Outcome::NeedMore) ++parse.length;
  return parse;
}

// ESC and a printable character or a control key: Alt and that key, which
// also keeps the character (tmux sends an Escape and a key typed soon after
// it so). A character without an Alt scan code gives 0; a control key keeps
// the code it has alone (DEL Backspace's 8).
std::optional<Key> AltCharacterKey(char byte) {
  auto code = static_cast<std::uint8_t>(byte);
  if (code == 0 || code >= 0x80) return std::nullopt;
  if (code < 0x20 || code == character::kDelete) {
    Key key = Extended(0);
    key.alt_character = code == character::kDelete ? character::kBackspace : code;
    return key;
  }
  Key key = AltKey(byte).value_or(Extended(0));
  key.alt_character = code;
  return key;
}

Parse ParseUtf8(std::string_view bytes);

// ESC and a character beyond ASCII: Alt and that character, with no Alt scan
// code (tmux sends an Escape and a glyph pasted soon after it so).
Parse ParseAltUtf8(std::string_view bytes) {
  Parse parse = ParseUtf8(bytes.substr(1));
  if (parse.outcome == Outcome::NeedMore) return parse;
  if (parse.outcome == Outcome::Uncoded) parse.outcome = Outcome::Nothing;  // Alt and it: no key
  if (parse.outcome == Outcome::Key && parse.key.kind != Key::Kind::Character) {
    parse.outcome = Outcome::Nothing;  // an eight-bit Alt digit the code page lacks
  } else if (parse.outcome == Outcome::Key) {
    Key key = Extended(0);
    key.alt_character = parse.key.code;
    parse.key = key;
  }
  ++parse.length;
  return parse;
}

// ESC P, a digit, $ r and the rest up to ESC \\: the terminal's answer to a
// question of a setting (DECRQSS), come too late for the take-over that
// asked; dropped whole. ESC P and anything else is Alt-P.
Parse ParseSettingReport(std::string_view bytes) {
  constexpr std::string_view kAfterDigit = "$r";
  for (std::size_t at = 2; at < 5; ++at) {
    if (at == bytes.size()) return NeedMore();
    const bool fits =
        at == 2 ? bytes[at] >= '0' && bytes[at] <= '9' : bytes[at] == kAfterDigit[at - 3];
    if (!fits) return MaybeKey(2, AltCharacterKey('P'));
  }
  const std::size_t end = bytes.find("\x1b\\", 5);
  if (end == std::string_view::npos) return NeedMore();
  return Drop(end + 2);
}

Parse ParseEscape(std::string_view bytes) {
  if (bytes.size() == 1) return NeedMore();
  char next = bytes[1];
  if (next == 'P') return ParseSettingReport(bytes);
  if (next == '[') return ParseCsi(bytes, {});
  if (next == 'O') return ParseSs3(bytes, {});
  if (next == kEscape && (bytes.size() == 2 || bytes[2] == '[' || bytes[2] == 'O')) {
    return ParseAltSequence(bytes);
  }
  // A second Escape or a Ctrl-C stands on its own: the first ESC was a key.
  if (next == kEscape || next == '\x03') return MakeKey(1, Character(character::kEscape));
  if (static_cast<std::uint8_t>(next) >= 0x80) return ParseAltUtf8(bytes);
  return MaybeKey(2, AltCharacterKey(next));
}

// One UTF-8 character beyond ASCII: its code page 437 byte, or the
// character that the code page lacks.
Parse ParseUtf8(std::string_view bytes) {
  if (static_cast<std::uint8_t>(bytes[0]) < 0x80) return Drop(1);  // not a lead byte
  const Utf8Character decoded = DecodeUtf8(bytes);
  switch (decoded.outcome) {
    case Utf8Character::Outcome::NeedMore: return NeedMore();
    case Utf8Character::Outcome::Invalid: return Drop(decoded.length);
    case Utf8Character::Outcome::Character: break;
  }
  std::optional<std::uint8_t> byte = UnicodeToCp437(decoded.character);
  if (decoded.character >= kEightBitAlt1 && decoded.character < kEightBitAlt1 + 8) {
    const auto alt = static_cast<std::uint8_t>(scan::kAlt1 + decoded.character - kEightBitAlt1);
    Key key = byte ? Character(*byte) : Extended(alt);
    key.eight_bit_alt = alt;
    return MakeKey(decoded.length, key);
  }
  if (!byte) return {Outcome::Uncoded, decoded.length, {}, decoded.character};
  return MakeKey(decoded.length, Character(*byte));
}

Parse ParseKey(std::string_view bytes) {
  auto first = static_cast<std::uint8_t>(bytes[0]);
  if (bytes[0] == kEscape) return ParseEscape(bytes);
  if (first < 0x80) return ParseSingleByte(first);
  return ParseUtf8(bytes);
}

// No more bytes are coming: what an unfinished sequence stands for.
Parse SettleIncomplete(std::string_view bytes) {
  // A lone Escape, or the first of two: the Escape key.
  if (bytes == "\x1b" || bytes.starts_with("\x1b\x1b")) {
    return MakeKey(1, Character(character::kEscape));
  }
  // ESC [ and ESC O alone are Alt-[ and Alt-O.
  if (bytes.size() == 2 && bytes[0] == kEscape) return MaybeKey(2, AltCharacterKey(bytes[1]));
  return Drop(bytes.size());
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) { pending_.append(bytes); }

std::optional<Key> KeyDecoder::Next(bool input_idle) {
  while (std::optional<Event> input = NextInput(input_idle)) {
    if (const Key* key = std::get_if<Key>(&*input)) return *key;
  }
  return std::nullopt;
}

std::optional<Event> KeyDecoder::NextInput(bool input_idle) {
  while (!pending_.empty()) {
    Parse parse = ParseKey(pending_);
    if (parse.outcome == Outcome::NeedMore) {
      if (!input_idle) return std::nullopt;
      parse = SettleIncomplete(pending_);
    }
    pending_.erase(0, parse.length);
    if (parse.outcome == Outcome::Key) return parse.key;
    if (parse.outcome == Outcome::Uncoded) return UncodedCharacter{parse.uncoded};
    if (parse.outcome == Outcome::Mouse) return parse.mouse;
  }
  return std::nullopt;
}

namespace {

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

// The style of a DECRQSS answer's text ("1$r4 q"); xterm has said 1 for a
// valid request where DEC said 0, so either is taken.
std::optional<int> CursorStyleOf(std::string_view text) {
  if (text.size() < 5 || !IsDigit(text[0]) || text.substr(1, 2) != "$r") return std::nullopt;
  text.remove_prefix(3);
  if (!text.ends_with(" q") || text.size() > 4) return std::nullopt;
  text.remove_suffix(2);
  int style = 0;
  for (char byte : text) {
    if (!IsDigit(byte)) return std::nullopt;
    style = style * 10 + (byte - '0');
  }
  return style;
}

}  // namespace

void TakeOutStartAnswers(std::string& bytes, StartAnswers& answers) {
  for (std::size_t from = 0;;) {
    const std::size_t at = bytes.find(kEscape, from);
    if (at == std::string::npos) return;
    from = at + 1;
    const std::string_view rest = std::string_view(bytes).substr(at);
    if (rest.starts_with("\x1bP")) {
      const std::size_t end = rest.find("\x1b\\", 2);
      if (end == std::string_view::npos) continue;
      const std::string_view text = rest.substr(2, end - 2);
      if (text.size() < 3 || !IsDigit(text[0]) || text.substr(1, 2) != "$r") continue;
      if (std::optional<int> style = CursorStyleOf(text)) answers.cursor_style = style;
      bytes.erase(at, end + 2);
      from = at;  // what followed the answer is there now
    } else if (rest.starts_with("\x1b[?")) {
      std::size_t end = 3;
      while (end < rest.size() && (IsDigit(rest[end]) || rest[end] == ';')) ++end;
      if (end == rest.size() || rest[end] != 'c') continue;
      answers.attributes = true;
      bytes.erase(at, end + 1);
      from = at;
    }
  }
}

std::optional<Key> KeyDecoder::NextKeyAhead() {
  while (!pending_.empty() && !OtherInputFirst()) {
    const Parse parse = ParseKey(pending_);
    if (parse.outcome == Outcome::NeedMore) return std::nullopt;
    pending_.erase(0, parse.length);
    if (parse.outcome == Outcome::Key) return parse.key;
  }
  return std::nullopt;
}

bool KeyDecoder::OtherInputFirst() const {
  for (std::string_view bytes = pending_; !bytes.empty();) {
    const Parse parse = ParseKey(bytes);
    if (parse.outcome == Outcome::Mouse || parse.outcome == Outcome::Uncoded) return true;
    if (parse.outcome != Outcome::Nothing) return false;
    bytes.remove_prefix(parse.length);
  }
  return false;
}
