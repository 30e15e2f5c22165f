// UTF-8, the one decoder and encoder of the program: the terminal's input,
// the text form, the pages and pictures of the atlas all go through these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What the bytes at the start of a text hold.
struct Utf8Character {
  enum class Outcome {
    Character,  // a whole, valid character: character, in length bytes
    NeedMore,   // the bytes end inside a character that may yet be whole
    Invalid,    // length bytes that cannot be, or begin, a valid character
  };
  Outcome outcome = Outcome::Invalid;
  char32_t character = 0;
  std::size_t length = 0;
};

// Decodes the character at the start of bytes (not empty). Overlong forms,
// surrogates and code points past U+10FFFF are invalid as a whole; a lead
// byte that starts nothing, or a character cut by a byte that does not
// continue it, is invalid up to that byte.
Utf8Character DecodeUtf8(std::string_view bytes);

// Appends the UTF-8 form of a character (below U+10000, as every entry of
// code page 437 is) to text.
void AppendUtf8(std::string& text, char32_t character);
