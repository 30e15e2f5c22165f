/*
 * Turns UTF-8 bytes into code points and back, keeping no state between calls: the length in each
 * result counts the bytes judged so far.
 */
#include "format/utf8.h"

Utf8Character DecodeUtf8(std::string_view bytes) {
  using Outcome = Utf8Character::Outcome;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {Outcome::Character, lead, 1};
  std::size_t length = 0;
  char32_t character = 0;
  // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, character = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, character = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, character = lead & 0x07u;
  } else {
    return {Outcome::Invalid, 0, 1};  // not a lead byte
  }
  for (std::size_t at = 1; at < length; ++at) {
    if (at == bytes.size()) return {Outcome::NeedMore, 0, at};
    const auto next = static_cast<unsigned char>(bytes[at]);
    if ((next & 0xC0u) != 0x80u) return {Outcome::Invalid, 0, at};  // the byte starts anew
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    character = (character << 6) | (next & 0x3Fu);
  }
  // The lead byte alone lets E0 80 80 (overlong) and ED A0 80 (a surrogate) through, so the
  // finished value is checked too.
  const bool overlong = (length == 3 && character < 0x800) || (length == 4 && character < 0x10000);
  const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
  if (overlong || surrogate || character > 0x10FFFF) return {Outcome::Invalid, 0, length};
  return {Outcome::Character, character, length};
}

void AppendUtf8(std::string& text, char32_t character) {
  auto byte = [&text](char32_t value) { text.push_back(static_cast<char>(value)); };
  if (character < 0x80) {
    byte(character);
  } else if (character < 0x800) {
    byte(0xC0 | (character >> 6));
    byte(0x80 | (character & 0x3F));
  } else {
    // U+2588 becomes E2 96 88.
    byte(0xE0 | (character >> 12));
    byte(0x80 | ((character >> 6) & 0x3F));
    byte(0x80 | (character & 0x3F));
  }
}
