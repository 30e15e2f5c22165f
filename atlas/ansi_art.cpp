// ANSI art of a map. Each change of colour sends the whole attribute from a
// reset, "ESC [ 0 ; ... m", so a viewer that missed one sequence recovers at
// the next; each line ends with a reset, so no colour runs past the map.
#include "atlas/ansi_art.h"

#include "atlas/reading.h"
#include "format/colours.h"
#include "format/cp437.h"
#include "format/utf8.h"

namespace {

// The byte a code page 437 file carries for a glyph. Viewers and terminals act
// on a few control codes instead of drawing them (bell, backspace, tab, line
// feed, carriage return, end of file, escape), so those glyphs are written as
// the nearest glyph that draws.
std::uint8_t DrawableByte(std::uint8_t glyph) {
  switch (glyph) {
    case 0: return ' ';
    case 7: return 249;   // • as ∙
    case 8: return 219;   // ◘ as █
    case 9: return 'o';   // ○ as o
    case 10: return 219;  // ◙ as █
    case 13: return 14;   // ♪ as ♫
    case 26: return 16;   // → as ►
    case 27: return 17;   // ← as ◄
    default: return glyph;
  }
}

// The SGR sequence of a cell's colours. A bright foreground is bold with the
// dim colour in code page 437 art, as the PC's ANSI driver reads it, and one
// of the bright colours 90 to 97 on a terminal, where bold may only thicken.
void AppendColourSequence(std::string& art, const MapCell& cell, AnsiEncoding encoding) {
  int ink = PcToAnsiColour(InkColour(cell));
  int paper = PcToAnsiColour(PaperColour(cell));
  art += "\x1b[0";
  if (Blinks(cell)) art += ";5";
  if (ink >= 8 && encoding == AnsiEncoding::Cp437) art += ";1";
  int ink_code = ink < 8 ? 30 + ink : encoding == AnsiEncoding::Cp437 ? 30 + ink - 8 : 90 + ink - 8;
  // Every code here has two digits.
  for (const int code : {ink_code, 40 + paper}) {
    art += ';';
    art += static_cast<char>('0' + code / 10);
    art += static_cast<char>('0' + code % 10);
  }
  art += 'm';
}

bool SameColours(const MapCell& a, const MapCell& b) {
  return InkColour(a) == InkColour(b) && PaperColour(a) == PaperColour(b) && Blinks(a) == Blinks(b);
}

}  // namespace

std::string RenderAnsiMap(const MapRecord& map, AnsiEncoding encoding) {
  std::string art;
  art.reserve(8192);  // a map of a few colours a row, in UTF-8
  for (int y = 1; y <= kMapRows; ++y) {
    for (int x = 1; x <= kMapColumns; ++x) {
      const MapCell& cell = map.Cell(x, y);
      if (x == 1 || !SameColours(cell, map.Cell(x - 1, y))) {
        AppendColourSequence(art, cell, encoding);
      }
      if (encoding == AnsiEncoding::Cp437) {
        art += static_cast<char>(DrawableByte(cell.glyph));
      } else {
        AppendUtf8(art, Cp437Glyph(cell.glyph));
      }
    }
    art += encoding == AnsiEncoding::Cp437 ? "\x1b[0m\r\n" : "\x1b[0m\n";
  }
  return art;
}
