#include "console/key_decoder.h"

#include <cstdint>

#include "console/cp437.h"

// Byte sequences of xterm, tmux, screen, rxvt and the Linux console. Cursor
// keys come as CSI or SS3 letters (ESC [ A, ESC O A), editing and function
// keys as CSI number ~ (ESC [ 3 ~), F1 to F4 also as SS3 P to S, F1 to F5 on
// the Linux console as ESC [ [ A to E. Modified keys add parameters
// (ESC [ 1 ; 5 A is Ctrl-Up); the modifiers are dropped. Alt and a key is
// ESC and the key's byte.

namespace {

constexpr char kEscape = '\x1b';

enum class Outcome { Key, Nothing, NeedMore };

// What the bytes at the front of the input make: a key, nothing (bytes to
// drop), or the start of a sequence that needs more bytes.
struct Parse {
  Outcome outcome;
  std::size_t length;  // bytes used
  Key key;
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
    case 0: return Drop(1);
    case 3: return MakeKey(1, {Key::Kind::Break, 0});
    case 10:
    case 13: return MakeKey(1, Character(13));
    case 8:
    case 127: return MakeKey(1, Character(8));
    default: return MakeKey(1, Character(byte));
  }
}

// Alt and a key: the PC scan codes of the digit row and the letters.
std::optional<Key> AltKey(char byte) {
  struct LetterRow {
    std::string_view letters;
    int first_scan_code;
  };
  constexpr LetterRow kLetterRows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
  if (byte >= '1' && byte <= '9') return Extended(static_cast<std::uint8_t>(120 + byte - '1'));
  if (byte == '0') return Extended(129);
  if (byte == '-') return Extended(130);
  if (byte == '=') return Extended(131);
  char lower = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
  for (const LetterRow& row : kLetterRows) {
    if (auto at = row.letters.find(lower); at != std::string_view::npos) {
      return Extended(static_cast<std::uint8_t>(row.first_scan_code + static_cast<int>(at)));
    }
  }
  return std::nullopt;
}

// The key of a CSI or SS3 sequence that ends in a letter.
std::optional<Key> LetterKey(char final_byte) {
  switch (final_byte) {
    case 'A':
    case 'a':  // rxvt's Shift and Ctrl forms
      return Extended(72);
    case 'B':
    case 'b': return Extended(80);
    case 'C':
    case 'c': return Extended(77);
    case 'D':
    case 'd': return Extended(75);
    case 'H': return Extended(71);
    case 'F': return Extended(79);
    case 'P': return Extended(59);
    case 'Q': return Extended(60);
    case 'R': return Extended(61);
    case 'S': return Extended(62);
    default: return std::nullopt;
  }
}

// The key of CSI number ~ (also ^ and @, rxvt's Ctrl and Ctrl-Shift forms).
std::optional<Key> NumberedKey(int number) {
  switch (number) {
    case 1:
    case 7: return Extended(71);  // Home
    case 2: return Extended(82);  // Ins
    case 3: return Extended(83);  // Del
    case 4:
    case 8: return Extended(79);    // End
    case 5: return Extended(73);    // PgUp
    case 6: return Extended(81);    // PgDn
    case 23: return Extended(133);  // F11
    case 24: return Extended(134);  // F12
    default: break;
  }
  if (number >= 11 && number <= 15) return Extended(static_cast<std::uint8_t>(59 + number - 11));
  if (number >= 17 && number <= 21) return Extended(static_cast<std::uint8_t>(64 + number - 17));
  return std::nullopt;
}

// The first number of a CSI's parameters; 1 when it is left out.
int FirstParameter(std::string_view parameters) {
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

std::optional<Key> CsiKey(std::string_view parameters, char final_byte) {
  // A parameter string starting with < = > ? is a report from the terminal.
  if (!parameters.empty() && parameters.front() >= '<') return std::nullopt;
  int number = FirstParameter(parameters);
  if (final_byte == '~' || final_byte == '^' || final_byte == '@') return NumberedKey(number);
  if (number != 1) return std::nullopt;
  return LetterKey(final_byte);
}

// ESC [ ...: parameters, intermediates, one final byte.
Parse ParseCsi(std::string_view bytes) {
  std::size_t at = 2;
  if (at == bytes.size()) return NeedMore();
  if (bytes[at] == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
    if (bytes.size() < 4) return NeedMore();
    char letter = bytes[3];
    if (letter < 'A' || letter > 'E') return Drop(4);
    return MakeKey(4, Extended(static_cast<std::uint8_t>(59 + letter - 'A')));
  }
  while (at < bytes.size() && IsCsiParameter(bytes[at])) ++at;
  std::size_t parameters_end = at;
  while (at < bytes.size() && IsCsiIntermediate(bytes[at])) ++at;
  if (at == bytes.size()) return NeedMore();
  if (!IsCsiFinal(bytes[at])) return Drop(at);  // broken off: the byte starts anew
  return MaybeKey(at + 1, CsiKey(bytes.substr(2, parameters_end - 2), bytes[at]));
}

// ESC O, optional parameters, one letter.
Parse ParseSs3(std::string_view bytes) {
  std::size_t at = 2;
  while (at < bytes.size() && IsCsiParameter(bytes[at])) ++at;
  if (at == bytes.size()) return NeedMore();
  if (!IsCsiFinal(bytes[at])) return Drop(at);
  return MaybeKey(at + 1, LetterKey(bytes[at]));
}

Parse ParseEscape(std::string_view bytes) {
  if (bytes.size() == 1) return NeedMore();
  char next = bytes[1];
  if (next == '[') return ParseCsi(bytes);
  if (next == 'O') return ParseSs3(bytes);
  // A second Escape or a Ctrl-C stands on its own: the first ESC was a key.
  if (next == kEscape || next == '\x03') return MakeKey(1, Character(27));
  return MaybeKey(2, AltKey(next));
}

// One UTF-8 character: its code page 437 byte, or nothing.
Parse ParseUtf8(std::string_view bytes) {
  auto lead = static_cast<std::uint8_t>(bytes[0]);
  std::size_t length = 0;
  char32_t character = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    character = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    character = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    character = lead & 0x07u;
  } else {
    return Drop(1);  // not a lead byte
  }
  for (std::size_t at = 1; at < length; ++at) {
    if (at == bytes.size()) return NeedMore();
    auto next = static_cast<std::uint8_t>(bytes[at]);
    if ((next & 0xC0u) != 0x80u) return Drop(at);  // cut short: the byte starts anew
    character = (character << 6) | (next & 0x3Fu);
  }
  bool overlong = (length == 3 && character < 0x800) || (length == 4 && character < 0x10000);
  bool surrogate = character >= 0xD800 && character <= 0xDFFF;
  if (overlong || surrogate || character > 0x10FFFF) return Drop(length);
  std::optional<std::uint8_t> byte = UnicodeToCp437(character);
  return MaybeKey(length, byte ? std::optional(Character(*byte)) : std::nullopt);
}

Parse ParseKey(std::string_view bytes) {
  auto first = static_cast<std::uint8_t>(bytes[0]);
  if (bytes[0] == kEscape) return ParseEscape(bytes);
  if (first < 0x80) return ParseSingleByte(first);
  return ParseUtf8(bytes);
}

// No more bytes are coming: what an unfinished sequence stands for.
Parse SettleIncomplete(std::string_view bytes) {
  if (bytes == "\x1b") return MakeKey(1, Character(27));
  // ESC [ and ESC O alone are Alt-[ and Alt-O.
  if (bytes.size() == 2 && bytes[0] == kEscape) return MaybeKey(2, AltKey(bytes[1]));
  return Drop(bytes.size());
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) { pending_.append(bytes); }

std::optional<Key> KeyDecoder::Next(bool input_idle) {
  while (!pending_.empty()) {
    Parse parse = ParseKey(pending_);
    if (parse.outcome == Outcome::NeedMore) {
      if (!input_idle) return std::nullopt;
      parse = SettleIncomplete(pending_);
    }
    pending_.erase(0, parse.length);
    if (parse.outcome == Outcome::Key) return parse.key;
  }
  return std::nullopt;
}
