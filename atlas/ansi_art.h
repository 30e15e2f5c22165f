// The atlas as ANSI art: a map as the bytes that draw it on a terminal or in
// an ANSI art viewer, 20 lines of 80 cells with SGR colour sequences.
#pragma once

#include <string>

#include "format/map_record.h"

enum class AnsiEncoding {
  Cp437,  // the glyph bytes themselves, lines ended by CR LF, for ANSI art viewers
  Utf8,   // the glyphs' Unicode forms, lines ended by LF, for a terminal
};

std::string RenderAnsiMap(const MapRecord& map, AnsiEncoding encoding);
