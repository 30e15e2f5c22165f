// Build step: reads an 8 by 16 console font in PSF form (version 1 or 2,
// gzipped or not) and writes the C++ table of the bitmap each code page 437
// byte shows, found through the font's Unicode table. The font is built into
// the program, so an installed olmedit needs no font package to run.
//
//   make_font_table FONT.psf.gz OUT.cpp
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "atlas/font.h"
#include "format/cp437.h"
#include "format/utf8.h"

namespace {

struct Font {
  std::vector<std::vector<std::uint8_t>> glyphs;  // kGlyphHeight rows each, bit 7 leftmost
  std::map<char32_t, std::size_t> glyph_of;       // character to glyph index
};

// The whole file, inflated when it is gzipped (gzread passes plain files through).
bool ReadFontFile(const char* path, std::vector<std::uint8_t>& bytes) {
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) return false;
  std::uint8_t block[65536];
  int count;
  while ((count = gzread(file, block, sizeof block)) > 0)
    bytes.insert(bytes.end(), block, block + count);
  bool whole = count == 0;
  gzclose(file);
  return whole;
}

std::uint32_t Uint32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                    bytes[at + 3] << 24);
}

// One UTF-8 character of a PSF 2 Unicode table at bytes[at]; advances at.
char32_t NextUtf8(const std::vector<std::uint8_t>& bytes, std::size_t& at) {
  std::uint8_t lead = bytes[at++];
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t character = lead & (0x3F >> more);
  for (; more > 0 && at < bytes.size(); --more) character = character << 6 | (bytes[at++] & 0x3F);
  return character;
}

// A PSF 1 font: a four-byte header, 256 or 512 glyphs 8 wide, and then, when
// mode bit 1 is set, 16-bit characters per glyph, each list ended by 0xFFFF.
bool ParsePsf1(const std::vector<std::uint8_t>& bytes, Font& font) {
  std::size_t count = bytes[2] & 1 ? 512 : 256;
  std::size_t height = bytes[3];
  std::size_t at = 4;
  if (height != kGlyphHeight || bytes.size() < at + count * height) return false;
  for (std::size_t glyph = 0; glyph < count; ++glyph, at += height) {
    font.glyphs.emplace_back(bytes.begin() + static_cast<long>(at),
                             bytes.begin() + static_cast<long>(at + height));
  }
  if (!(bytes[2] & 2)) return true;
  for (std::size_t glyph = 0; glyph < count && at + 1 < bytes.size(); at += 2) {
    auto character = static_cast<char32_t>(bytes[at] | bytes[at + 1] << 8);
    if (character == 0xFFFF) {
      ++glyph;
    } else if (character != 0xFFFE) {  // 0xFFFE starts sequences, which a cell never shows
      font.glyph_of.emplace(character, glyph);
    }
  }
  return true;
}

// A PSF 2 font: a header of eight 32-bit fields, the glyphs, and then, when
// flag bit 0 is set, UTF-8 characters per glyph, each list ended by 0xFF.
bool ParsePsf2(const std::vector<std::uint8_t>& bytes, Font& font) {
  if (bytes.size() < 32) return false;
  std::size_t header = Uint32At(bytes, 8), flags = Uint32At(bytes, 12);
  std::size_t count = Uint32At(bytes, 16), glyph_bytes = Uint32At(bytes, 20);
  std::size_t height = Uint32At(bytes, 24), width = Uint32At(bytes, 28);
  if (width != kGlyphWidth || height != kGlyphHeight || glyph_bytes != height) return false;
  std::size_t at = header;
  if (bytes.size() < at + count * glyph_bytes) return false;
  for (std::size_t glyph = 0; glyph < count; ++glyph, at += glyph_bytes) {
    font.glyphs.emplace_back(bytes.begin() + static_cast<long>(at),
                             bytes.begin() + static_cast<long>(at + height));
  }
  if (!(flags & 1)) return true;
  for (std::size_t glyph = 0; glyph < count && at < bytes.size();) {
    if (bytes[at] == 0xFF) {
      ++glyph;
      ++at;
    } else if (bytes[at] == 0xFE) {  // a sequence follows: skip it to the list's end
      while (at < bytes.size() && bytes[at] != 0xFF) ++at;
    } else {
      font.glyph_of.emplace(NextUtf8(bytes, at), glyph);
    }
  }
  return true;
}

bool ParseFont(const std::vector<std::uint8_t>& bytes, Font& font) {
  if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) return ParsePsf1(bytes, font);
  if (bytes.size() >= 4 && Uint32At(bytes, 0) == 0x864AB572) return ParsePsf2(bytes, font);
  return false;
}

std::string HexByte(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_font_table FONT.psf[.gz] OUT.cpp\n");
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  Font font;
  if (!ReadFontFile(argv[1], bytes) || !ParseFont(bytes, font)) {
    std::fprintf(stderr, "%s: not an 8 by 16 PSF font\n", argv[1]);
    return 1;
  }
  if (font.glyph_of.empty() && font.glyphs.size() >= 256) {  // no table: the code page's order
    for (int byte = 1; byte < 255; ++byte) {
      font.glyph_of.emplace(Cp437ToUnicode(static_cast<std::uint8_t>(byte)), byte);
    }
  }
  std::string table =
      "// Made at build time by make_font_table from " + std::string(argv[1]) +
      ".\n#include \"atlas/font.h\"\n\nconst std::array<GlyphBitmap, 256> kCp437Font = {{\n";
  for (int byte = 0; byte < 256; ++byte) {
    char32_t character = Cp437Glyph(static_cast<std::uint8_t>(byte));
    auto found = font.glyph_of.find(character);
    if (found == font.glyph_of.end()) {
      std::fprintf(stderr, "%s: no glyph for U+%04X (byte %d)\n", argv[1],
                   static_cast<unsigned>(character), byte);
      return 1;
    }
    table += "    {";
    for (std::uint8_t row : font.glyphs[found->second]) table += HexByte(row) + ",";
    table += "},  // " + std::to_string(byte) + "\n";
  }
  table += "}};\n";
  std::ofstream out(argv[2], std::ios::binary);
  out << table;
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
