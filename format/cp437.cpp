#include "format/cp437.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Unicode code point of each byte of code page 437, eight bytes a line.
// clang-format off
constexpr std::array<char32_t, 256> kCp437 = {
    // 00: NUL ☺ ☻ ♥ ♦ ♣ ♠ •
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    // 08: ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    // 10: ► ◄ ↕ ‼ ¶ § ▬ ↨
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    // 18: ↑ ↓ → ← ∟ ↔ ▲ ▼
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 20: SP ! " # $ % & '
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    // 28: ( ) * + , - . /
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    // 30: 0 1 2 3 4 5 6 7
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    // 38: 8 9 : ; < = > ?
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    // 40: @ A B C D E F G
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    // 48: H I J K L M N O
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    // 50: P Q R S T U V W
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    // 58: X Y Z [ \ ] ^ _
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    // 60: ` a b c d e f g
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    // 68: h i j k l m n o
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    // 70: p q r s t u v w
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    // 78: x y z { | } ~ ⌂
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 80: Ç ü é â ä à å ç
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    // 88: ê ë è ï î ì Ä Å
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    // 90: É æ Æ ô ö ò û ù
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    // 98: ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // A0: á í ó ú ñ Ñ ª º
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    // A8: ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // B0: ░ ▒ ▓ │ ┤ ╡ ╢ ╖
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    // B8: ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    // C0: └ ┴ ┬ ├ ─ ┼ ╞ ╟
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    // C8: ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    // D0: ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    // D8: ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // E0: α ß Γ π Σ σ µ τ
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    // E8: Φ Θ Ω δ ∞ φ ε ∩
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    // F0: ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    // F8: ° ∙ · √ ⁿ ² ■ NBSP
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// The close ASCII form of each byte, for terminals that cannot show the
// code page's own glyph: sixteen bytes a line, 20 to 7E as themselves.
// clang-format off
constexpr std::string_view kAsciiForms =
    " @@v*%&*#o#mfdd*"    // 00: NUL ☺ ☻ ♥ ♦ ♣ ♠ • ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    "><|!PS_|^v><L-^v"    // 10: ► ◄ ↕ ‼ ¶ § ▬ ↨ ↑ ↓ → ← ∟ ↔ ▲ ▼
    " !\"#$%&'()*+,-./"  // 20
    "0123456789:;<=>?"    // 30
    "@ABCDEFGHIJKLMNO"    // 40
    "PQRSTUVWXYZ[\\]^_"   // 50
    "`abcdefghijklmno"    // 60
    "pqrstuvwxyz{|}~^"    // 70: ... ⌂
    "CueaaaaceeeiiiAA"    // 80: Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "EaAooouuyOUcLYPf"    // 90: É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "aiounNao?--%%!<>"    // A0: á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    "###|+++++++|++++"    // B0: ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    "++++-+++++++++=+"    // C0: └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    "+++++++++++#####"    // D0: ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    "aBGpSsutFTOd8fen"    // E0: α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "=+><()/~o..vn2# ";   // F0: ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ NBSP
// clang-format on
static_assert(kAsciiForms.size() == 256);

// The bytes that terminfo's line-drawing set can show, by the set's names:
// boxes (double lines drawn single), shades and blocks, and the few symbols
// it has.
struct LineDrawingForm {
  std::uint8_t byte;
  char name;  // acsc's name: q horizontal line, x vertical line, l upper left ...
};
constexpr LineDrawingForm kLineDrawingForms[] = {
    {0x04, '`'}, {0x07, '~'}, {0x10, '+'}, {0x11, ','}, {0x18, '-'}, {0x19, '.'},  // ♦ • ► ◄ ↑ ↓
    {0x1A, '+'}, {0x1B, ','}, {0x1E, '-'}, {0x1F, '.'}, {0x9C, '}'}, {0xE3, '{'},  // → ← ▲ ▼ £ π
    {0xF1, 'g'}, {0xF2, 'z'}, {0xF3, 'y'}, {0xF8, 'f'}, {0xF9, '~'}, {0xFA, '~'},  // ± ≥ ≤ ° ∙ ·
    {0xB0, 'a'}, {0xB1, 'a'}, {0xB2, 'a'}, {0xB3, 'x'}, {0xB4, 'u'}, {0xB5, 'u'},  // ░ ▒ ▓ │ ┤ ╡
    {0xB6, 'u'}, {0xB7, 'k'}, {0xB8, 'k'}, {0xB9, 'u'}, {0xBA, 'x'}, {0xBB, 'k'},  // ╢ ╖ ╕ ╣ ║ ╗
    {0xBC, 'j'}, {0xBD, 'j'}, {0xBE, 'j'}, {0xBF, 'k'}, {0xC0, 'm'}, {0xC1, 'v'},  // ╝ ╜ ╛ ┐ └ ┴
    {0xC2, 'w'}, {0xC3, 't'}, {0xC4, 'q'}, {0xC5, 'n'}, {0xC6, 't'}, {0xC7, 't'},  // ┬ ├ ─ ┼ ╞ ╟
    {0xC8, 'm'}, {0xC9, 'l'}, {0xCA, 'v'}, {0xCB, 'w'}, {0xCC, 't'}, {0xCD, 'q'},  // ╚ ╔ ╩ ╦ ╠ ═
    {0xCE, 'n'}, {0xCF, 'v'}, {0xD0, 'v'}, {0xD1, 'w'}, {0xD2, 'w'}, {0xD3, 'm'},  // ╬ ╧ ╨ ╤ ╥ ╙
    {0xD4, 'm'}, {0xD5, 'l'}, {0xD6, 'l'}, {0xD7, 'n'}, {0xD8, 'n'}, {0xD9, 'j'},  // ╘ ╒ ╓ ╫ ╪ ┘
    {0xDA, 'l'}, {0xDB, '0'}, {0xDC, '0'}, {0xDD, '0'}, {0xDE, '0'}, {0xDF, '0'},  // ┌ █ ▄ ▌ ▐ ▀
};

// The bytes by their characters, for the way back: sorted by character,
// the lower byte first where two had one character.
struct ByteOfCharacter {
  char32_t character;
  std::uint8_t byte;
};

constexpr std::array<ByteOfCharacter, 256> kByCharacter = [] {
  std::array<ByteOfCharacter, 256> table{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    ByteOfCharacter entry{kCp437[byte], static_cast<std::uint8_t>(byte)};
    std::size_t at = byte;
    for (; at > 0 && table[at - 1].character > entry.character; --at) table[at] = table[at - 1];
    table[at] = entry;
  }
  return table;
}();

// Printable ASCII is itself in the code page.
constexpr bool AsciiIsItself() {
  for (std::size_t byte = 0x20; byte < 0x7F; ++byte) {
    if (kCp437[byte] != byte) return false;
  }
  return true;
}
static_assert(AsciiIsItself());

}  // namespace

char Cp437AsciiForm(std::uint8_t byte) { return kAsciiForms[byte]; }

char Cp437LineDrawingName(std::uint8_t byte) {
  for (const LineDrawingForm& form : kLineDrawingForms) {
    if (form.byte == byte) return form.name;
  }
  return 0;
}

char32_t Cp437ToUnicode(std::uint8_t byte) { return kCp437[byte]; }

char32_t Cp437Glyph(std::uint8_t byte) {
  return byte == 0 || byte == 255 ? U' ' : Cp437ToUnicode(byte);
}

std::optional<std::uint8_t> UnicodeToCp437(char32_t character) {
  // Unicode's control characters are keys, not glyphs.
  if (character < 0x20 || character == 0x7F) return std::nullopt;
  if (character < 0x7F) return static_cast<std::uint8_t>(character);
  const auto found = std::lower_bound(
      kByCharacter.begin(), kByCharacter.end(), character,
      [](const ByteOfCharacter& entry, char32_t wanted) { return entry.character < wanted; });
  if (found == kByCharacter.end() || found->character != character) return std::nullopt;
  return found->byte;
}
