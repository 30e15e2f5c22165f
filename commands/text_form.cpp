// The text form of a world: world.txt and one map-NNNN.txt per record of
// MAP.DAT, in UTF-8, made to be read and diffed. Each map's cells are three
// grids of 20 rows, so a changed cell changes one line of each grid it
// touches. Every byte of both files comes back on import, those the editor
// never shows included.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <functional>
#include <ostream>
#include <set>

#include "atlas/in_order.h"
#include "commands/commands.h"
#include "commands/file_io.h"
#include "format/cp437.h"
#include "format/utf8.h"

namespace {

constexpr const char* kWorldText = "world.txt";
constexpr std::string_view kGlyphsGrid = "glyphs";
constexpr std::string_view kColoursGrid = "colours";
constexpr std::string_view kSolidGrid = "solid";
constexpr char32_t kNulGlyph = U'\u2400';  // glyph 0, which Unicode's NUL cannot show in a text
constexpr char kRowBar = '|';              // a row's frame, which keeps its spaces visible
constexpr std::string_view kHexDigits = "0123456789abcdef";

// Numbers are padded to at least four digits and grow past that: 7 gives map-0007.txt and 12345
// gives map-12345.txt. ImportTextForm compares the names it finds with this result, so a change of
// the pattern here makes text forms written before unreadable.
std::string MapFileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "map-%04d.txt", number);
  return name;
}

// ---- UTF-8

// The character at text[at], moving at past it; nullopt for bytes that are
// not UTF-8, a character cut short at the text's end among them.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& at) {
  const Utf8Character decoded = DecodeUtf8(text.substr(at));
  // at stays where it was on a failure, so the caller can still point at the bytes that were
  // refused.
  if (decoded.outcome != Utf8Character::Outcome::Character) return std::nullopt;
  at += decoded.length;
  return decoded.character;
}

// ---- Glyphs and texts

char32_t GlyphCharacter(std::uint8_t glyph) {
  return glyph == 0 ? kNulGlyph : Cp437ToUnicode(glyph);
}

// The way back from GlyphCharacter. A returned 0 is a real glyph, so callers must test whether
// there is a value, not what it is.
std::optional<std::uint8_t> GlyphOf(char32_t c) {
  if (c == kNulGlyph) return 0;
  if (c < 0x20 || c == 0x7F) {
    // The graphic forms stand for bytes 1 to 31 and 127; the controls are not glyphs.
    return std::nullopt;
  }
  return UnicodeToCp437(c);
}

}  // namespace

// ParsedFile::String undoes this byte for byte. The bytes 41 22 01 become "A\"\x01" with its
// quotes, all on one line, since a line feed is below 0x20 and is written as an escape. The quotes
// also keep spaces at either end of the text, which Trimmed would otherwise take from the value on
// import.
std::string Quoted(std::span<const std::uint8_t> bytes) {
  std::string out = "\"";
  for (std::uint8_t byte : bytes) {
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte != 0x7F && byte != 0xFF) {
      // Byte FF is kept out of this branch because code page 437 has a no-break space there, which
      // a reader could not tell from a plain space.
      AppendUtf8(out, Cp437ToUnicode(byte));
    } else {
      out += "\\x";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    }
  }
  return out + "\"";
}

namespace {

// ---- Writing

class TextWriter {
 public:
  // Split skips a line that starts with '#', so nothing written here may be needed on import.
  void Comment(std::string_view text) { out_ += "# " + std::string(text) + "\n"; }
  void Blank() { out_ += "\n"; }
  void Key(std::string_view key, std::string_view value) {
    out_ += std::string(key) + " = " + std::string(value) + "\n";
  }
  // Small integers such as a hotspot's x convert to long here and are written as numbers, not as
  // characters.
  void Key(std::string_view key, long value) { Key(key, std::to_string(value)); }
  void Line(std::string_view line) { out_ += std::string(line) + "\n"; }
  // The text so far, for a grid written into it in place.
  std::string& Text() { return out_; }
  std::string Take() { return std::move(out_); }

  // A text field: its text, and what the editor never shows of its bytes.
  template <std::size_t N>
  void Text(const std::string& key, const ShortString<N>& text) {
    const std::span<const std::uint8_t> bytes(text.bytes);
    // Byte 0 is the length and the field's N bytes follow it.
    const std::size_t length = bytes[0];
    // A length byte larger than the field cannot say where the text ends, so all N bytes are
    // written and the length gets a key of its own. With N = 8 and a length byte of 200, the eight
    // bytes are quoted and "-length = 200" follows.
    if (length > N) {
      Key(key, Quoted(bytes.subspan(1)));
      Key(key + "-length", static_cast<long>(length));
      return;
    }
    Key(key, Quoted(bytes.subspan(1, length)));
    // What lies after the text is kept up to its last byte that is not zero; the zeros after that
    // come back by themselves, as import starts from a zeroed field. With N = 8, length 3 and the
    // bytes a b c 00 x 00 00 00, the text is "abc" and the tail "\x00x".
    std::span<const std::uint8_t> tail = bytes.subspan(1 + length);
    while (!tail.empty() && tail.back() == 0) tail = tail.first(tail.size() - 1);
    if (!tail.empty()) Key(key + "-tail", Quoted(tail));
  }

 private:
  std::string out_;
};

// A value as the grids write it: one hex digit, or {0-255}.
void AppendValue(std::string& text, std::uint8_t value, bool hex_digit) {
  // Values up to 15 take one digit when hex_digit is set, and the rest go in braces: 15 is f, 16
  // is {16}. The braces mark their own end, so a cell's two colours need no separator between
  // them.
  if (hex_digit && value < 16) {
    text += kHexDigits[value];
    return;
  }
  char token[8];
  const int length = std::snprintf(token, sizeof token, "{%u}", static_cast<unsigned>(value));
  text.append(token, static_cast<std::size_t>(length));
}

// Passing false for hex_digit makes 2 come out as {2}. A bare 2 would be refused on import, where
// the solid grid knows only '.', '#' and braces.
void AppendSolid(std::string& text, std::uint8_t solid) {
  if (solid <= 1) {
    text += solid == 0 ? '.' : '#';
  } else {
    AppendValue(text, solid, false);
  }
}

// A grid of 20 rows, each cell as append_cell writes it, into out in place.
template <typename AppendCell>
void WriteGrid(TextWriter& out, std::string_view name, const MapRecord& map,
               AppendCell append_cell) {
  // The line with the name and a colon is what Split recognises as the start of a grid, and it
  // then takes the next 20 lines as rows without looking at them. Nothing may be written between
  // the name and the rows, or between two rows.
  std::string& text = out.Text();
  text += name;
  text += ":\n";
  for (int y = 1; y <= kMapRows; ++y) {
    text += kRowBar;
    for (int x = 1; x <= kMapColumns; ++x) append_cell(text, map.Cell(x, y));
    text += kRowBar;
    text += '\n';
  }
}

// An empty span counts as all zero, so there is nothing to object to when no bytes lie past a cut.
bool AllZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The seven keys are written even when their values are zero or empty, because ReadHotspots asks
// for all of them once it finds one. The names must stay the same in both functions.
void WriteHotspot(TextWriter& out, int slot, const Hotspot& hotspot) {
  const std::string key = "hotspot-" + std::to_string(slot) + "-";
  out.Key(key + "x", hotspot.x);
  out.Key(key + "y", hotspot.y);
  out.Key(key + "destination-map", hotspot.destination_map);
  out.Key(key + "destination-x", hotspot.destination_x);
  out.Key(key + "destination-y", hotspot.destination_y);
  out.Text(key + "script-file", hotspot.script_file);
  out.Text(key + "script-name", hotspot.script_name);
}

std::string MapText(const WorldOutline& world, std::int64_t number, const MapRecord& map) {
  TextWriter out;
  out.Comment("Map " + std::to_string(number) + " of the world in world.txt (record " +
              std::to_string(number) + " of MAP.DAT).");
  out.Comment("Colours: two digits a cell, foreground then background, 0-f or {0-255}.");
  out.Comment("Solid: . walkable, # solid, {0-255} any other value.");
  // Only the last record can be cut short, so only its map carries this key; ReadMap refuses it in
  // any other map.
  if (number == world.map_count && world.LastMapIsPartial()) {
    out.Key("record-bytes", static_cast<long>(world.last_record_bytes));
  }
  out.Text("name", map.name);
  out.Key("odds", map.odds);
  out.Text("script-file", map.script_file);
  out.Text("script-name", map.script_name);
  // The record is encoded again so that the slots can be judged by their bytes. A slot whose
  // coordinates are zero but whose script field still holds old bytes is then written and not
  // lost.
  MapBytes bytes{};
  EncodeMapRecord(map, bytes);
  for (int slot = 1; slot <= kHotspotSlots; ++slot) {
    // A slot takes 32 bytes from byte 6400 of the record on: slot 1 is at 6400, slot 3 at 6464.
    // This must agree with the layout that EncodeMapRecord makes, or used slots could be taken for
    // free ones and left out of the text.
    const std::size_t at = 6400 + static_cast<std::size_t>(slot - 1) * 32;
    if (AllZero(std::span(bytes).subspan(at, 32))) continue;  // a free slot never used
    out.Blank();
    WriteHotspot(out, slot, map.hotspots[static_cast<std::size_t>(slot - 1)]);
  }
  out.Blank();
  // The three grids are most of the file: some 6 KB of glyphs and colours.
  out.Text().reserve(out.Text().size() + 3 * (kMapRows * (kMapColumns * 3 + 3) + 10));
  WriteGrid(out, kGlyphsGrid, map, [](std::string& text, const MapCell& cell) {
    AppendUtf8(text, GlyphCharacter(cell.glyph));
  });
  // The foreground comes first, as ReadCells expects: foreground 7 on background 16 is written
  // 7{16}.
  WriteGrid(out, kColoursGrid, map, [](std::string& text, const MapCell& cell) {
    AppendValue(text, cell.foreground, true);
    AppendValue(text, cell.background, true);
  });
  WriteGrid(out, kSolidGrid, map,
            [](std::string& text, const MapCell& cell) { AppendSolid(text, cell.solid); });
  return out.Take();
}

std::string WorldText(const WorldOutline& world) {
  TextWriter out;
  out.Comment("An OLM world in olmedit's text form: olmedit import makes WORLD.DAT and");
  out.Comment("MAP.DAT from this directory. (x,y) = N: the world position holds map N.");
  out.Key("maps", static_cast<long>(world.map_count));
  if (!world.has_map_file) out.Key("map-file", "absent");
  // Written only for a WORLD.DAT shorter than its grid. Import refuses this key together with
  // world-trailing, as a file cannot be both cut short and followed by more bytes.
  if (world.world_file_bytes < kWorldRecordSize) {
    out.Key("world-bytes", static_cast<long>(world.world_file_bytes));
  }
  if (!world.world_trailing.empty()) out.Key("world-trailing", Quoted(world.world_trailing));
  for (int x = 1; x <= kWorldColumns; ++x) {
    for (int y = 1; y <= kWorldRows; ++y) {
      const int number = world.grid.At(x, y);
      // Only 0 is left out. A negative number, or one past the last map, is written as it stands,
      // and ReadPositions takes the full 16-bit range back. A position without a line is left
      // untouched there, so it relies on a new grid being zero.
      if (number == 0) continue;
      out.Key(PositionText(x, y), number);
    }
  }
  return out.Take();
}

// ---- Reading

// How much of a line from a file a message quotes: about a screen's width,
// so that a file of one long line makes a message of a line, not of megabytes.
constexpr std::size_t kQuotedCharacters = 72;

// text as a message quotes it: its first kQuotedCharacters characters, and
// "..." when there is more. A character of several bytes is never cut.
std::string Excerpt(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // In UTF-8 the bytes 10xxxxxx continue a character, and any other byte starts one. The cut is
    // made where character 73 starts: a text of exactly 72 characters is returned whole, one of 73
    // loses its last and gets "...".
    const bool starts_character = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    if (starts_character && ++characters > kQuotedCharacters) {
      return std::string(text.substr(0, at)) + "...";
    }
  }
  return std::string(text);
}

// The byte-order mark that some editors put at the start of a UTF-8 file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A line of a text file: its number from 1 and its text without the line break.
struct Line {
  int number;
  // A view into the ParsedFile's own text, valid only as long as that object lives.
  std::string_view text;
};

struct KeyLine {
  // Trimmed at both ends, but with its quotes and escapes still in place; String or NumberOf
  // interprets it.
  std::string value;
  int line;
  // Set by Take. A key still unmarked at the end is reported by RefuseUnusedKeys, so reading a
  // value in any way other than Take makes a valid key look unknown.
  bool used = false;
};

struct GridLines {
  int line;                // the line of the grid's name
  std::vector<Line> rows;  // its 20 rows
};

// One text file split into its keys and grids. Every error names the file
// and the line.
class ParsedFile {
 public:
  // Keeps text: its lines are views into it.
  ParsedFile(std::string shown_as, std::string text)
      : shown_as_(std::move(shown_as)), text_(std::move(text)) {
    // The member is split and not the parameter, which has been moved from by now; the lines kept
    // in the grids must point into text_.
    Split(text_);
  }
  // A copy would hold its own text but rows that still point into the text of the object it was
  // copied from.
  ParsedFile(const ParsedFile&) = delete;
  ParsedFile& operator=(const ParsedFile&) = delete;

  // The message reads as name, line and reason, for example "dir/map-0007.txt:12: a value without
  // a key".
  [[noreturn]] void Fail(int line, const std::string& what) const {
    throw CommandError(shown_as_ + ":" + std::to_string(line) + ": " + what);
  }

  bool Has(const std::string& key) const { return keys_.contains(key); }
  // Whether any key starts with prefix.
  bool HasKeyStartingWith(const std::string& prefix) const {
    // The keys are sorted, so those with the prefix follow each other from this place on, and
    // looking at the first is enough.
    const auto found = keys_.lower_bound(prefix);
    return found != keys_.end() && found->first.starts_with(prefix);
  }
  int LastLine() const { return last_line_; }

  // The value of a key the file must have.
  KeyLine& Take(const std::string& key) {
    // A missing key has no line of its own, so the error names the last line. The reference
    // returned stays valid, since keys are added only while the constructor runs and a std::map
    // does not move its entries.
    auto found = keys_.find(key);
    if (found == keys_.end()) Fail(last_line_, "the file ends without a '" + key + "' line");
    found->second.used = true;
    return found->second;
  }
  KeyLine* TakeIfThere(const std::string& key) { return Has(key) ? &Take(key) : nullptr; }

  long Number(const std::string& key, long low, long high) {
    return NumberOf(Take(key), key, low, high);
  }

  // Checks and converts without marking the key as used, for a caller that has already taken the
  // entry. Both limits belong to the range.
  long NumberOf(const KeyLine& entry, const std::string& key, long low, long high) const {
    long value = 0;
    const char* begin = entry.value.data();
    const char* end = begin + entry.value.size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    // The whole value must be the number. "7 maps" and "0x10" stop before the end, "+5" does not
    // start as a number for from_chars, and a value too large for a long is an error as well, so
    // all four are refused here.
    if (error != std::errc() || stop != end || entry.value.empty()) {
      Fail(entry.line, "'" + key + "' must be a whole number, not '" + Excerpt(entry.value) + "'");
    }
    if (value < low || value > high) {
      Fail(entry.line, "'" + key + "' is " + std::to_string(value) + ", outside " +
                           std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
  }

  Bytes String(const KeyLine& entry, const std::string& key) const;

  template <std::size_t N>
  void Text(const std::string& key, ShortString<N>& text);

  const GridLines& Grid(std::string_view name) {
    auto found = grids_.find(std::string(name));
    if (found == grids_.end()) {
      Fail(last_line_, "the file ends without the " + std::string(name) + " grid");
    }
    return found->second;
  }

  // Every key left is one this file does not have.
  void RefuseUnusedKeys() const {
    // The map is sorted by key, not by line, so all entries are looked at to name the one that
    // comes first in the file. Call this only after everything the file may hold has been taken.
    const KeyLine* first = nullptr;
    std::string name;
    for (const auto& [key, entry] : keys_) {
      if (!entry.used && (first == nullptr || entry.line < first->line)) {
        first = &entry;
        name = key;
      }
    }
    if (first != nullptr) Fail(first->line, "unknown key '" + Excerpt(name) + "'");
  }

 private:
  void Split(std::string_view text);
  void AddKey(const Line& line);

  std::string shown_as_;
  // Owns the bytes that the rows in grids_ point into; it must not change after Split. The keys
  // hold copies of their own.
  std::string text_;
  std::map<std::string, KeyLine> keys_;
  std::map<std::string, GridLines> grids_;
  int last_line_ = 0;
};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsGridName(std::string_view name) {
  return name == kGlyphsGrid || name == kColoursGrid || name == kSolidGrid;
}

// Works in two passes: the text is first cut into numbered lines, then these are sorted into
// comments, grids and keys. The lines must all be known first, because a grid takes the 20 after
// its name at once.
void ParsedFile::Split(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<Line> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a checkout with CRLF
    lines.push_back({++number, line});
    // The last line may lack its line feed. npos + 1 would wrap round to 0, nothing would be
    // removed, and the loop would not end, so that case takes the rest of the text away.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  last_line_ = std::max(number, 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view content = Trimmed(lines[i].text);
    // A comment takes a line of its own. After a value it would be read as a part of the value, so
    // "odds = 3 # few" is refused as a number.
    if (content.empty() || content.front() == '#') continue;
    // Only the three known names open a grid. Another word with a colon falls through to AddKey
    // and is refused there unless it has an equals sign.
    if (content.back() == ':' && IsGridName(content.substr(0, content.size() - 1))) {
      const std::string name(content.substr(0, content.size() - 1));
      if (grids_.contains(name)) {
        Fail(lines[i].number, "a second " + name + " grid (the first is on line " +
                                  std::to_string(grids_[name].line) + ")");
      }
      GridLines grid{lines[i].number, {}};
      grid.rows.reserve(kMapRows);
      for (int row = 1; row <= kMapRows; ++row) {
        if (i + 1 >= lines.size()) {
          Fail(last_line_, "the file ends in row " + std::to_string(row) + " of the " + name +
                               " grid, which has " + std::to_string(kMapRows) + " rows");
        }
        // Advancing i here keeps the rows from being read as keys by the outer loop, which goes on
        // with the line after the grid. The rows are kept untrimmed and unchecked; RowReader
        // judges them when the grid is read.
        grid.rows.push_back(lines[++i]);
      }
      grids_[name] = std::move(grid);
      continue;
    }
    AddKey(lines[i]);
  }
}

void ParsedFile::AddKey(const Line& line) {
  // The first equals sign divides the line, so a value may hold others: name = "a=b" has the key
  // name and the value "a=b".
  const std::size_t equals = line.text.find('=');
  if (equals == std::string_view::npos) {
    Fail(line.number, "expected 'key = value', a grid's name or a comment, not '" +
                          Excerpt(Trimmed(line.text)) + "'");
  }
  const std::string key(Trimmed(line.text.substr(0, equals)));
  if (key.empty()) Fail(line.number, "a value without a key");
  // A repeated key is refused rather than the last one winning, which could hide a merge that kept
  // both sides' lines.
  if (keys_.contains(key)) {
    Fail(line.number, "'" + Excerpt(key) + "' is given twice (first on line " +
                          std::to_string(keys_[key].line) + ")");
  }
  keys_[key] = KeyLine{std::string(Trimmed(line.text.substr(equals + 1))), line.number};
}

std::optional<int> HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

Bytes ParsedFile::String(const KeyLine& entry, const std::string& key) const {
  const std::string_view value = entry.value;
  // The size is tested first because a single quote mark would otherwise pass as both the opening
  // and the closing one.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
    Fail(entry.line, "'" + key + "' must be a text in double quotes");
  }
  Bytes bytes;
  const std::string_view inside = value.substr(1, value.size() - 2);
  for (std::size_t at = 0; at < inside.size();) {
    if (inside[at] == '\\') {
      if (at + 1 < inside.size() && (inside[at + 1] == '"' || inside[at + 1] == '\\')) {
        bytes.push_back(static_cast<std::uint8_t>(inside[at + 1]));
        at += 2;
        continue;
      }
      // substr stops at the end of the text, so an escape cut short has fewer than four characters
      // and is refused. This also catches a closing quote that is itself escaped: in "a\" the text
      // inside ends with a lone backslash.
      const std::string_view escape = inside.substr(at, 4);
      const bool hex = escape.size() == 4 && escape[1] == 'x';
      const std::optional<int> high = hex ? HexValue(escape[2]) : std::nullopt;
      const std::optional<int> low = hex ? HexValue(escape[3]) : std::nullopt;
      if (!high || !low) {
        Fail(entry.line,
             "in '" + key + "': a backslash starts \\\\, \\\" or \\x and two hex digits");
      }
      // Two digits make one byte: \x1f is 1 * 16 + 15 = 31. The byte is taken as it is, without a
      // detour through code page 437.
      bytes.push_back(static_cast<std::uint8_t>(*high * 16 + *low));
      at += 4;
      continue;
    }
    if (inside[at] == '"')
      Fail(entry.line, "in '" + key + "': a quote inside a text is written \\\"");
    // NextUtf8 moves at past the character, so its start is kept for the message that quotes it.
    const std::size_t start = at;
    const std::optional<char32_t> c = NextUtf8(inside, at);
    if (!c) Fail(entry.line, "in '" + key + "': bytes that are not UTF-8");
    // Control characters such as a tab are refused here even though they are valid UTF-8; they
    // have to be written as \x escapes, as Quoted writes them.
    const std::optional<std::uint8_t> byte =
        c >= U' ' && *c != 0x7F ? UnicodeToCp437(*c) : std::nullopt;
    if (!byte) {
      Fail(entry.line, "in '" + key + "': '" + std::string(inside.substr(start, at - start)) +
                           "' is not a character of code page 437; write its byte as \\xHH");
    }
    bytes.push_back(*byte);
  }
  return bytes;
}

// Reads back the three forms that TextWriter::Text writes: the text alone, the text with a tail
// after it, or a full field with an oversized length byte. Taking the extra keys here is also what
// keeps RefuseUnusedKeys from reporting them.
template <std::size_t N>
void ParsedFile::Text(const std::string& key, ShortString<N>& text) {
  const KeyLine& entry = Take(key);
  const Bytes value = String(entry, key);
  // Bytes that the text form does not mention must be zero, since the writer leaves the zeros at
  // the field's end out.
  text = ShortString<N>{};
  // This has to come before the copy, which would otherwise run past the field's N bytes.
  if (value.size() > N) {
    Fail(entry.line, "'" + key + "' holds " + std::to_string(value.size()) +
                         " bytes, more than its " + std::to_string(N));
  }
  std::copy(value.begin(), value.end(), text.bytes.begin() + 1);
  if (const KeyLine* length = TakeIfThere(key + "-length")) {
    // A length byte beyond the field's size, which other software may leave.
    if (value.size() != N) {
      Fail(length->line,
           "'" + key + "-length' goes with a '" + key + "' of all " + std::to_string(N) + " bytes");
    }
    // With an oversized length all N bytes are already given as the text, so there is no room left
    // for a tail.
    if (Has(key + "-tail"))
      Fail(length->line, "'" + key + "-length' and '" + key + "-tail' exclude each other");
    // The range starts at N + 1 because a length that fits the field is simply the number of bytes
    // in the text, and a second statement of it could contradict the first.
    text.bytes[0] = static_cast<std::uint8_t>(NumberOf(*length, key + "-length", N + 1, 255));
    return;
  }
  text.bytes[0] = static_cast<std::uint8_t>(value.size());
  if (const KeyLine* tail_line = TakeIfThere(key + "-tail")) {
    const Bytes tail = String(*tail_line, key + "-tail");
    if (value.size() + tail.size() > N) {
      Fail(tail_line->line,
           "'" + key + "' and its tail hold more than " + std::to_string(N) + " bytes");
    }
    // The tail goes right behind the text. For "abc" with the tail "\x00x" and N = 8, bytes 1 to 3
    // hold the text, 4 and 5 the tail, and 6 to 8 stay zero.
    std::copy(tail.begin(), tail.end(), text.bytes.begin() + 1 + static_cast<long>(value.size()));
  }
}

// ---- Reading a map's grids

// Reads one row of a grid: a bar, 80 cells, a bar.
class RowReader {
 public:
  RowReader(ParsedFile& file, const Line& line, std::string_view grid, int row)
      : file_(file), line_(line), grid_(grid), row_(row) {}

  // Calls read_cell for x from 1 to 80, each reading one cell from the
  // text between the row's bars.
  template <typename ReadCell>
  void ForEachCell(ReadCell read_cell) {
    // Spaces after the closing bar are ignored, but a row must begin with its bar in the first
    // column; an indented row is refused.
    std::string_view text = line_.text;
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.size() < 2 || text.front() != kRowBar || text.back() != kRowBar) {
      Fail(Where() + " must start and end with '|'");
    }
    // Only the outermost two bars are the frame. A bar between them is an ordinary glyph, so a map
    // may contain it.
    text_ = text.substr(1, text.size() - 2);
    at_ = 0;
    // The counter is a member because BadCell and Value name the current cell in their messages.
    // read_cell must consume exactly one cell per call, or the checks for a short and a long row
    // below go wrong.
    for (column_ = 1; column_ <= kMapColumns; ++column_) {
      if (AtRowEnd()) {
        Fail(Where() + " has " + std::to_string(column_ - 1) + " cells, not " +
             std::to_string(kMapColumns));
      }
      read_cell(column_);
    }
    if (!AtRowEnd()) Fail(Where() + " has more than " + std::to_string(kMapColumns) + " cells");
  }

  // A glyph: one character of code page 437, or the sign of glyph 0.
  std::uint8_t Glyph() {
    // Printable ASCII, most of a map, is its own byte.
    if (at_ < text_.size()) {
      // These bytes are the same in UTF-8 and in code page 437, so no decoding is needed. 7F is
      // left out and goes the long way, where GlyphOf refuses it.
      const auto byte = static_cast<std::uint8_t>(text_[at_]);
      if (byte >= 0x20 && byte < 0x7F) {
        ++at_;
        return byte;
      }
    }
    // A copy of the position is moved, and at_ follows only on success, so that BadCell can still
    // show the character that was refused.
    std::size_t at = at_;
    const std::optional<char32_t> c = NextUtf8(text_, at);
    const std::optional<std::uint8_t> glyph = c ? GlyphOf(*c) : std::nullopt;
    if (!glyph) Fail(BadCell("a character of code page 437"));
    at_ = at;
    return *glyph;
  }
  bool AtRowEnd() const { return at_ >= text_.size(); }

  // A value: one character that read_short knows, or {0-255}.
  template <typename ReadShort>
  std::uint8_t Value(ReadShort read_short, std::string_view what) {
    // Reached when a colour cell has its first value but not its second: the row is not at its end
    // when the cell starts, only within it.
    if (AtRowEnd()) Fail(Where() + " ends inside cell " + std::to_string(column_));
    if (text_[at_] == '{') {
      const std::size_t close = text_.find('}', at_);
      // -1 stands for anything that is not a number: no closing brace, empty braces, or other
      // characters between them. {300} does parse, and fails the range check below. Since Fail
      // does not return, close is a real position when at_ is moved past it.
      int value = -1;
      if (close != std::string_view::npos) {
        const char* begin = text_.data() + at_ + 1;
        const char* end = text_.data() + close;
        const auto [stop, error] = std::from_chars(begin, end, value);
        if (error != std::errc() || stop != end || begin == end) value = -1;
      }
      if (value < 0 || value > 255) Fail(BadCell(what));
      at_ = close + 1;
      return static_cast<std::uint8_t>(value);
    }
    const std::optional<std::uint8_t> value = read_short(text_[at_]);
    if (!value) Fail(BadCell(what));
    ++at_;
    return *value;
  }

  [[noreturn]] void Fail(const std::string& what) const { file_.Fail(line_.number, what); }

  std::string Where() const {
    return "row " + std::to_string(row_) + " of the " + std::string(grid_) + " grid";
  }

  std::string BadCell(std::string_view what) const {
    std::size_t at = at_;
    std::string shown = "?";
    // Shows the one character at at_, or "?" when the row has ended or its bytes are not UTF-8.
    // For a bad value in braces that character is the opening brace, so callers must not move at_
    // before they fail.
    if (NextUtf8(text_, at)) shown = std::string(text_.substr(at_, at - at_));
    return Where() + ", cell " + std::to_string(column_) + ": '" + shown + "' is not " +
           std::string(what);
  }

 private:
  ParsedFile& file_;
  // Refers to a row inside the ParsedFile, which must outlive the reader.
  const Line& line_;
  std::string_view grid_;
  int row_;
  std::string_view text_;
  std::size_t at_ = 0;
  int column_ = 0;
};

template <typename ReadRow>
void ReadGrid(ParsedFile& file, std::string_view name, ReadRow read_row) {
  // Split stores a grid only with all its 20 rows, so the index below stays within them.
  const GridLines& grid = file.Grid(name);
  for (int y = 1; y <= kMapRows; ++y) {
    RowReader row(file, grid.rows[static_cast<std::size_t>(y - 1)], name, y);
    read_row(row, y);
  }
}

void ReadCells(ParsedFile& file, MapRecord& map) {
  ReadGrid(file, kGlyphsGrid, [&](RowReader& row, int y) {
    row.ForEachCell([&](int x) { map.Cell(x, y).glyph = row.Glyph(); });
  });
  // Written in lower case; a file edited by hand or by a tool may have A-F,
  // as the texts' \xHH may.
  const auto hex = [](char c) -> std::optional<std::uint8_t> {
    const std::optional<int> value = HexValue(c);
    if (!value) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
  };
  ReadGrid(file, kColoursGrid, [&](RowReader& row, int y) {
    row.ForEachCell([&](int x) {
      constexpr std::string_view kColour = "a colour: 0-9, a-f or {0-255}";
      // The order of these two statements is the order in the text; swapping them would exchange
      // the two colours.
      map.Cell(x, y).foreground = row.Value(hex, kColour);
      map.Cell(x, y).background = row.Value(hex, kColour);
    });
  });
  ReadGrid(file, kSolidGrid, [&](RowReader& row, int y) {
    row.ForEachCell([&](int x) {
      // {0} and {1} are accepted too and mean the same as '.' and '#', though export does not
      // write them so.
      map.Cell(x, y).solid = row.Value(
          [](char c) -> std::optional<std::uint8_t> {
            if (c == '.') return 0;
            if (c == '#') return 1;
            return std::nullopt;
          },
          "a solid flag: '.', '#' or {0-255}");
    });
  });
}

void ReadHotspots(ParsedFile& file, MapRecord& map) {
  for (int slot = 1; slot <= kHotspotSlots; ++slot) {
    // The dash at the end matters: without it the prefix of slot 1 would also match the keys of
    // slot 10 and up.
    const std::string key = "hotspot-" + std::to_string(slot) + "-";
    // Most slots are free: no key of theirs at all.
    if (!file.HasKeyStartingWith(key)) continue;
    // Reached with true only when the slot has keys but none of the known seven, such as a
    // misspelt one. Skipping the slot leaves that key unused, and RefuseUnusedKeys then names it,
    // instead of an error about a missing x.
    if (!file.Has(key + "x") && !file.Has(key + "y") && !file.Has(key + "destination-map") &&
        !file.Has(key + "destination-x") && !file.Has(key + "destination-y") &&
        !file.Has(key + "script-file") && !file.Has(key + "script-name")) {
      continue;  // a free slot of zeros
    }
    Hotspot& hotspot = map.hotspots[static_cast<std::size_t>(slot - 1)];
    // One known key is enough to require all seven, as Number and Text fail on a missing one. The
    // ranges are those of the field each value is cast to, so no cast changes a value.
    hotspot.x = static_cast<std::int8_t>(file.Number(key + "x", -128, 127));
    hotspot.y = static_cast<std::int8_t>(file.Number(key + "y", -128, 127));
    hotspot.destination_map =
        static_cast<std::int16_t>(file.Number(key + "destination-map", -32768, 32767));
    hotspot.destination_x = static_cast<std::int8_t>(file.Number(key + "destination-x", -128, 127));
    hotspot.destination_y = static_cast<std::int8_t>(file.Number(key + "destination-y", -128, 127));
    file.Text(key + "script-file", hotspot.script_file);
    file.Text(key + "script-name", hotspot.script_name);
  }
}

// Reads one map file; returns the bytes of its record that MAP.DAT holds.
std::size_t ReadMap(ParsedFile& file, MapRecord& map, bool last) {
  std::size_t record_bytes = kMapRecordSize;
  if (const KeyLine* cut = file.TakeIfThere("record-bytes")) {
    if (!last) file.Fail(cut->line, "only the last map of MAP.DAT may be a part of a record");
    record_bytes = static_cast<std::size_t>(
        file.NumberOf(*cut, "record-bytes", 1, static_cast<long>(kMapRecordSize) - 1));
  }
  file.Text("name", map.name);
  map.odds = static_cast<std::int16_t>(file.Number("odds", -32768, 32767));
  file.Text("script-file", map.script_file);
  file.Text("script-name", map.script_name);
  ReadHotspots(file, map);
  ReadCells(file, map);
  // Comes after everything above has taken its keys; a reader added later has to stand before it.
  file.RefuseUnusedKeys();
  // Only the first record_bytes bytes reach MAP.DAT. A value set beyond them would vanish without
  // a word, so the map is encoded and the part past the cut must be zero. The key is taken once
  // more only for its line number.
  if (record_bytes < kMapRecordSize) {
    MapBytes bytes{};
    EncodeMapRecord(map, bytes);
    if (!AllZero(std::span(bytes).subspan(record_bytes))) {
      file.Fail(file.Take("record-bytes").line,
                "the map holds bytes past its 'record-bytes' that are not zero");
    }
  }
  return record_bytes;
}

// Reads the world file's position lines "(x,y) = N".
void ReadPositions(ParsedFile& file, WorldGrid& grid) {
  for (int x = 1; x <= kWorldColumns; ++x) {
    for (int y = 1; y <= kWorldRows; ++y) {
      const std::string key = PositionText(x, y);
      // Only positions inside the grid are looked up, so a line for one outside it stays unused
      // and is refused as an unknown key.
      if (file.Has(key)) grid.At(x, y) = static_cast<std::int16_t>(file.Number(key, -32768, 32767));
    }
  }
}

void ReadWorldFile(ParsedFile& file, WorldOutline& world, long& map_count) {
  // The limit here, 16777216, only keeps the count small enough for an int. Whether map numbers
  // can reach that far is checked in ImportTextForm.
  map_count = file.Number("maps", 0, 1 << 24);
  world.has_map_file = true;
  if (const KeyLine* map_file = file.TakeIfThere("map-file")) {
    if (map_file->value != "absent") file.Fail(map_file->line, "'map-file' can only be 'absent'");
    if (map_count != 0) file.Fail(map_file->line, "a world without MAP.DAT has no maps");
    world.has_map_file = false;
  }
  ReadPositions(file, world.grid);
  if (const KeyLine* cut = file.TakeIfThere("world-bytes")) {
    world.world_file_bytes = static_cast<std::size_t>(
        file.NumberOf(*cut, "world-bytes", 0, static_cast<long>(kWorldRecordSize) - 1));
    // The grid must have been read by now. A position whose bytes lie past the cut has no place in
    // the short WORLD.DAT and would be lost, so those bytes have to be zero.
    const WorldRecordBytes bytes = EncodeWorld(world.grid);
    if (!AllZero(std::span(bytes).subspan(world.world_file_bytes))) {
      file.Fail(cut->line, "positions past 'world-bytes' name maps");
    }
    if (file.Has("world-trailing")) file.Fail(cut->line, "a short WORLD.DAT has no trailing bytes");
  }
  if (const KeyLine* trailing = file.TakeIfThere("world-trailing")) {
    world.world_trailing = file.String(*trailing, "world-trailing");
  }
  file.RefuseUnusedKeys();
}

// The text form of files held in memory.
class TextFilesInput final : public TextFormInput {
 public:
  explicit TextFilesInput(const TextFiles& files) : files_(files) {
    for (const auto& entry : files) names_.push_back(entry.first);
  }
  const std::vector<std::string>& Names() const override { return names_; }
  std::string Read(const std::string& name) const override { return files_.at(name); }

 private:
  // Not a copy: the files passed in must outlive this object.
  const TextFiles& files_;
  std::vector<std::string> names_;
};

// Map files read together on one worker: enough to make its share worth
// handing over.
constexpr int kMapFilesABlock = 8;

// A coarse sieve for directory listings. It lets map-abc.txt through as well; ImportTextForm
// decides which of these names count.
bool IsTextFormName(std::string_view name) {
  return name == kWorldText || (name.starts_with("map-") && name.ends_with(".txt"));
}

}  // namespace

TextFiles ExportTextForm(const WorldData& world) {
  const WorldInMemory source(world);
  TextFiles files;
  files[kWorldText] = WorldText(source.Outline());
  for (int number = 1; number <= world.MapCount(); ++number) {
    files[MapFileName(number)] = MapText(source.Outline(), number, source.Map(number));
  }
  return files;
}

// The record sink is called for the maps from the number from up to the last, in ascending order.
// world.txt and the file names are checked in full each time, which lets RunImport call again for
// only the maps it did not keep. When from lies past the last map, no map file is read and
// last_record_bytes is not set.
WorldOutline ImportTextForm(const TextFormInput& input, const std::string& directory,
                            const RecordSink& record, std::int64_t from) {
  const std::vector<std::string>& names = input.Names();
  if (std::find(names.begin(), names.end(), kWorldText) == names.end()) {
    throw CommandError(JoinPath(directory, kWorldText) +
                       ": missing; it is the world of the text form");
  }
  WorldOutline world;
  long map_count = 0;
  {
    // The block frees the text of world.txt before the maps are read.
    ParsedFile world_file(JoinPath(directory, kWorldText), input.Read(kWorldText));
    ReadWorldFile(world_file, world, map_count);
  }
  std::set<std::string> map_files;
  for (const std::string& name : names) {
    if (name == kWorldText) continue;
    int number = 0;
    const bool map_file = name.starts_with("map-") && name.ends_with(".txt") &&
                          std::sscanf(name.c_str(), "map-%d.txt", &number) == 1;
    // sscanf accepts more than the exact name, so the name is built again from the number and
    // compared. With 12 maps, map-0007.txt passes, while map-7.txt and map-0013.txt are refused. A
    // name without a number, such as map-notes.txt, is ignored.
    if (map_file && (number < 1 || number > map_count || MapFileName(number) != name)) {
      throw CommandError(JoinPath(directory, name) + ": not one of the " +
                         std::to_string(map_count) + " maps that world.txt names");
    }
    if (map_file) map_files.insert(name);
  }
  // Every map's file is there before any is read: a mistyped count must not
  // send the import through millions of maps.
  for (int number = 1; number <= map_count; ++number) {
    const std::string name = MapFileName(number);
    if (!map_files.contains(name)) {
      throw CommandError(JoinPath(directory, name) + ": missing; world.txt names " +
                         std::to_string(map_count) + " maps");
    }
  }
  // From here on the count fits a map number, so the narrowing to int below loses nothing.
  if (map_count > kHighestMapNumber) {
    throw CommandError(JoinPath(directory, kWorldText) + ": names " + std::to_string(map_count) +
                       " maps, more than the " + std::to_string(kHighestMapNumber) +
                       " that a map number can name");
  }
  // A few maps at a time, read on the workers and handed on in order: what
  // is held does not grow with the world.
  struct ReadMapFile {
    MapRecord map;
    std::size_t record_bytes = 0;
  };
  const auto count = static_cast<int>(map_count);
  // Blocks from the map from, counted from 1.
  const int start = static_cast<int>(std::clamp<std::int64_t>(from, 1, map_count + 1));
  // Rounds up to whole blocks of 8. With 20 maps from 1 it is 27 / 8 = 3 blocks, holding 1 to 8, 9
  // to 16 and 17 to 20; from 21 it is 7 / 8 = 0.
  const int blocks = (count - start + kMapFilesABlock) / kMapFilesABlock;
  // With more than one block, input.Read is called from the workers, so an implementation of it
  // must bear calls at the same time. Each block parses into a vector of its own, and the captured
  // locals are only read.
  InOrder<std::vector<ReadMapFile>> reading(
      blocks,
      [&](int block) {
        const int first = start + (block - 1) * kMapFilesABlock;
        std::vector<ReadMapFile> maps(
            static_cast<std::size_t>(std::min(kMapFilesABlock, count - first + 1)));
        for (std::size_t k = 0; k < maps.size(); ++k) {
          const int number = first + static_cast<int>(k);
          const std::string name = MapFileName(number);
          ParsedFile file(JoinPath(directory, name), input.Read(name));
          // Only the map whose number equals count may carry 'record-bytes', even when reading
          // starts late.
          maps[k].record_bytes = ReadMap(file, maps[k].map, number == count);
        }
        return maps;
      },
      blocks > 1 ? ThreadsFor(blocks) : 0);
  for (int block = 1; block <= blocks; ++block) {
    const std::vector<ReadMapFile> maps = reading.Take(block);
    for (std::size_t k = 0; k < maps.size(); ++k) {
      const int number = start + (block - 1) * kMapFilesABlock + static_cast<int>(k);
      if (number == count) world.last_record_bytes = maps[k].record_bytes;
      // Called on the thread that called ImportTextForm, one map after another, so the sink needs
      // no lock.
      record(number, maps[k].map, maps[k].record_bytes);
    }
  }
  world.map_count = map_count;
  return world;
}

WorldData ImportTextForm(const TextFiles& files, const std::string& directory) {
  WorldData world;
  // The maps arrive in order from 1, so the record of map n ends up at index n - 1. The temporary
  // input lives until the call returns, which is as long as it is used.
  const WorldOutline outline = ImportTextForm(
      TextFilesInput(files), directory,
      [&](std::int64_t, const MapRecord& map, std::size_t) { world.maps.push_back(map); });
  world.grid = outline.grid;
  world.world_file_bytes = outline.world_file_bytes;
  world.world_trailing = outline.world_trailing;
  world.has_map_file = outline.has_map_file;
  world.last_record_bytes = outline.last_record_bytes;
  return world;
}

TextFormDirectory::TextFormDirectory(const std::string& path)
    : path_(path), handle_(OpenDirectory(path).Release()) {
  // closedir closes the descriptor that the listing was opened on, so it gets a duplicate and
  // handle_ stays open for Read.
  DIR* listing = ::fdopendir(::dup(handle_));
  if (listing == nullptr) {
    // errno is saved before close can change it. The handle is closed by hand because the
    // destructor does not run when a constructor throws.
    const int os_error = errno;
    ::close(handle_);
    FailWith(path, os_error);
  }
  while (const dirent* entry = ::readdir(listing)) {
    // Other files (a README, version control's own) are left alone.
    if (IsTextFormName(entry->d_name)) names_.emplace_back(entry->d_name);
  }
  ::closedir(listing);
}

TextFormDirectory::~TextFormDirectory() { ::close(handle_); }

std::string TextFormDirectory::Read(const std::string& name) const {
  // The path is for messages only. The file is opened relative to handle_, so a relative path
  // still works after RunImport has changed the working directory.
  const std::string shown = JoinPath(path_, name);
  std::optional<std::string> text =
      ReadRegularText(handle_, name, shown, kLargestTextFile,
                      "larger than any file of the text form; none of more than " +
                          std::to_string(kLargestTextFile) + " bytes is read",
                      Links::Refuse);
  // The name was there when the directory was listed; no text now means that the file has gone
  // since.
  if (!text) FailWith(shown, ENOENT);
  return std::move(*text);
}

// Each map's file is made and written before the next: one map's text is
// held at a time.
void WriteTextForm(const WorldSource& world, ExportDirectory& out, const ExportRequest& request) {
  // The maps' files and world.txt: 249 maps make 250 files, and the progress then shows 100, 200
  // and 250.
  const WorldOutline& outline = world.Outline();
  const auto files = static_cast<std::size_t>(outline.map_count) + 1;
  // A count every hundred files, and the last, for a world of a hundred or more.
  const bool counted = request.progress != nullptr && files >= 100;
  std::size_t done = 0;
  const auto write = [&](const std::string& name, const std::string& text) {
    out.WriteFile(name, text);
    ++done;
    if (counted && (done % 100 == 0 || done == files)) {
      *request.progress << "\rolmedit: " << done << " of " << files << " files" << std::flush;
    }
  };
  // The maps' texts are made on the workers, a block of maps read at once,
  // while this thread writes the files before them.
  const auto count = static_cast<int>(outline.map_count);
  const int blocks = (count + kMapFilesABlock - 1) / kMapFilesABlock;
  InOrder<std::vector<std::string>> making(
      blocks,
      [&](int block) {
        const int first = (block - 1) * kMapFilesABlock + 1;
        // Each thread keeps its buffer from block to block, which saves allocating the records
        // again. Old contents remain after the resize, so ReadMaps has to fill the whole span.
        thread_local std::vector<MapRecord> maps;
        maps.resize(static_cast<std::size_t>(std::min(kMapFilesABlock, count - first + 1)));
        world.ReadMaps(first, maps);
        std::vector<std::string> texts;
        for (std::size_t k = 0; k < maps.size(); ++k) {
          texts.push_back(MapText(outline, first + static_cast<int>(k), maps[k]));
        }
        return texts;
      },
      blocks > 1 ? ThreadsFor(blocks) : 0);
  for (int block = 1; block <= blocks; ++block) {
    const std::vector<std::string> texts = making.Take(block);
    for (std::size_t k = 0; k < texts.size(); ++k) {
      // Turns the block and the index in it back into the map's number: block 3, index 0 is 2 * 8
      // + 1 + 0 = 17.
      write(MapFileName((block - 1) * kMapFilesABlock + 1 + static_cast<int>(k)), texts[k]);
    }
  }
  // world.txt comes last, so a directory whose export stopped among the maps has none, and
  // ImportTextForm refuses it as missing.
  write(kWorldText, WorldText(outline));
  // The counts overwrite each other on one line by their carriage returns; this ends that line.
  // After a failure it is not reached, and WriteFormat ends the line instead.
  if (counted) *request.progress << "\n";
}
