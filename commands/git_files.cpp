// The data files as git's drivers see them: lines of text for a diff, and a
// merge of three versions by the parts of the records, so that two authors'
// work on one map comes together cell by cell.
#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "commands/commands.h"
#include "format/cp437.h"
#include "format/utf8.h"

namespace {

// Indexed by the colour byte, so the order is the meaning: 7 is light grey. Bytes of 16 and up
// have no name here, and ColourName shows their number.
constexpr std::array<std::string_view, 16> kColourNames = {
    "black",     "blue",          "green",     "cyan",       "red",         "magenta",
    "brown",     "light grey",    "dark grey", "light blue", "light green", "light cyan",
    "light red", "light magenta", "yellow",    "white"};

// A record's fields, as map_record.cpp lays them out.
constexpr std::size_t kHotspotsAt = kMapCellsBytes;
constexpr std::size_t kHotspotBytes = 32;
constexpr std::size_t kNameAt = kHotspotsAt + kHotspotSlots * kHotspotBytes;
// The name takes 31 bytes, a length byte and up to 30 characters; each script field takes 13, a
// length byte and up to 12.
constexpr std::size_t kOddsAt = kNameAt + 31;
constexpr std::size_t kScriptFileAt = kOddsAt + 2;
constexpr std::size_t kScriptNameAt = kScriptFileAt + 13;
static_assert(kScriptNameAt + 13 == kMapRecordSize);

std::string UpperName(std::string_view path) {
  std::string name(
      path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string ColourName(std::uint8_t value) {
  if (value < kColourNames.size()) return std::string(kColourNames[value]);
  return "colour " + std::to_string(value);
}

std::string GlyphText(std::uint8_t glyph) {
  // Glyphs 0 and 255 look like a space: their numbers tell them apart.
  if (glyph == 0 || glyph == 0xFF) return "{" + std::to_string(glyph) + "}";
  std::string text = "'";
  AppendUtf8(text, Cp437ToUnicode(glyph));
  return text + "'";
}

std::string SolidText(std::uint8_t solid) {
  if (solid == 0) return "walkable";
  if (solid == 1) return "solid";
  return "solid {" + std::to_string(solid) + "}";
}

// Low byte first, then read as signed: the bytes FF FF give -1. at + 1 must lie inside the span.
std::int16_t Int16At(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
}

// A length-prefixed text of size bytes: its text, and the bytes behind it
// that the editor never shows, when they are not zeros.
std::string TextField(std::span<const std::uint8_t> field) {
  const std::size_t room = field.size() - 1;
  const std::size_t length = field[0];
  // A length that does not fit is shown beside the whole field: in a 13-byte field the room is 12,
  // so a length byte of 20 ends up here.
  if (length > room) return Quoted(field.subspan(1)) + " length " + std::to_string(length);
  std::string text = Quoted(field.subspan(1, length));
  // Bytes past the length are shown once trailing zeros are gone, so two fields that read alike
  // but differ in leftover bytes still give different lines. With length 3 and the bytes ABCXY
  // followed by zeros, the text is ABC and the tail XY.
  std::span<const std::uint8_t> tail = field.subspan(1 + length);
  while (!tail.empty() && tail.back() == 0) tail = tail.first(tail.size() - 1);
  if (!tail.empty()) text += " tail " + Quoted(tail);
  return text;
}

std::string HotspotText(std::span<const std::uint8_t> slot) {
  if (std::all_of(slot.begin(), slot.end(), [](std::uint8_t b) { return b == 0; })) return "free";
  const auto signed_byte = [&](std::size_t at) {
    return std::to_string(static_cast<std::int8_t>(slot[at]));
  };
  // Bytes 0 and 1 are the hotspot's place, 2 and 3 the place on the target map, 4 and 5 that map's
  // number. Places are signed, so a target byte of 0xFF shows as -1.
  return "at " +
         PositionText(static_cast<std::int8_t>(slot[0]), static_cast<std::int8_t>(slot[1])) +
         " to map " + std::to_string(Int16At(slot, 4)) + " (" + signed_byte(2) + "," +
         signed_byte(3) + "), script " + TextField(slot.subspan(6, 13)) + " " +
         TextField(slot.subspan(19, 13));
}

// One part of a record: the bytes that merge as one, and how it is named.
struct Part {
  // The order matters: AddMapLines takes the kinds from Name on as those that get a line of their
  // own.
  enum class Kind { Colours, Glyph, Solid, Hotspot, Name, Odds, ScriptFile, ScriptName };
  Kind kind;
  std::size_t at;
  std::size_t length;
  int x = 0, y = 0;  // a cell's
  int slot = 0;      // a hotspot's, from 1
};

std::string PartValue(const Part& part, std::span<const std::uint8_t> record) {
  const std::span<const std::uint8_t> bytes = record.subspan(part.at, part.length);
  switch (part.kind) {
    case Part::Kind::Colours:
      return "colours " + ColourName(bytes[0]) + " on " + ColourName(bytes[1]);
    case Part::Kind::Glyph: return "glyph " + GlyphText(bytes[0]);
    case Part::Kind::Solid: return SolidText(bytes[0]);
    case Part::Kind::Hotspot: return HotspotText(bytes);
    case Part::Kind::Odds: return std::to_string(Int16At(bytes, 0));
    case Part::Kind::Name:
    case Part::Kind::ScriptFile:
    case Part::Kind::ScriptName: return TextField(bytes);
  }
  return "";
}

std::string PartPlace(int map, const Part& part) {
  const std::string prefix = "map " + std::to_string(map);
  switch (part.kind) {
    case Part::Kind::Colours:
    case Part::Kind::Glyph:
    case Part::Kind::Solid: return prefix + " " + PositionText(part.x, part.y);
    case Part::Kind::Hotspot: return prefix + " hotspot " + std::to_string(part.slot);
    case Part::Kind::Name: return prefix + " name";
    case Part::Kind::Odds: return prefix + " odds";
    case Part::Kind::ScriptFile: return prefix + " script-file";
    case Part::Kind::ScriptName: return prefix + " script-name";
  }
  return prefix;
}

// Hands visit every part of a record, in the order of the file, each byte in one.
template <typename Visit>
void ForEachPart(Visit visit) {
  for (int x = 1; x <= kMapColumns; ++x) {
    for (int y = 1; y <= kMapRows; ++y) {
      // Cells are stored column by column, 4 bytes each: two colours, glyph, solid. Cell (2, 1)
      // starts at kMapRows * 4, right after the whole first column.
      const std::size_t at = static_cast<std::size_t>((x - 1) * kMapRows + (y - 1)) * 4;
      // Both colours form one part: if ours changes the first and theirs the second, they
      // conflict, while a change of colours and a change of glyph merge.
      visit(Part{Part::Kind::Colours, at, 2, x, y});
      visit(Part{Part::Kind::Glyph, at + 2, 1, x, y});
      visit(Part{Part::Kind::Solid, at + 3, 1, x, y});
    }
  }
  for (int slot = 1; slot <= kHotspotSlots; ++slot) {
    // A hotspot merges as one 32-byte part, so edits to different fields of the same slot conflict
    // rather than mix.
    visit(Part{Part::Kind::Hotspot,
               kHotspotsAt + static_cast<std::size_t>(slot - 1) * kHotspotBytes, kHotspotBytes, 0,
               0, slot});
  }
  visit(Part{Part::Kind::Name, kNameAt, 31});
  visit(Part{Part::Kind::Odds, kOddsAt, 2});
  visit(Part{Part::Kind::ScriptFile, kScriptFileAt, 13});
  visit(Part{Part::Kind::ScriptName, kScriptNameAt, 13});
}

// ---- diff

void AddMapLines(std::string& out, int number, std::span<const std::uint8_t> record,
                 std::size_t record_bytes) {
  const std::string prefix = "map " + std::to_string(number);
  if (record_bytes < kMapRecordSize) {
    out += prefix + ": a part of a record, " + std::to_string(record_bytes) + " bytes\n";
  }
  ForEachPart([&](const Part& part) {
    if (part.kind == Part::Kind::Hotspot) {
      const std::string value = PartValue(part, record);
      // Free slots get no line, so filling one shows as an added line and clearing it as a removed
      // one.
      if (value != "free") out += PartPlace(number, part) + ": " + value + "\n";
    } else if (part.kind >= Part::Kind::Name) {
      out += PartPlace(number, part) + ": " + PartValue(part, record) + "\n";
    }
  });
  // The cells row by row, as the map shows them; a cell's line names it.
  for (int y = 1; y <= kMapRows; ++y) {
    for (int x = 1; x <= kMapColumns; ++x) {
      const std::size_t at = static_cast<std::size_t>((x - 1) * kMapRows + (y - 1)) * 4;
      out += prefix + " " + PositionText(x, y) + ": " + GlyphText(record[at + 2]) + " " +
             ColourName(record[at]) + " on " + ColourName(record[at + 1]) + ", " +
             SolidText(record[at + 3]) + "\n";
    }
  }
}

std::string MapsDiffText(std::span<const std::uint8_t> bytes) {
  // Rounded up, so a partial last record counts as a map: one record and 10 bytes more give 2
  // maps. An empty file gives 0 and just the heading.
  const std::size_t count = (bytes.size() + kMapRecordSize - 1) / kMapRecordSize;
  std::string out = "MAP.DAT: " + std::to_string(count) + (count == 1 ? " map\n" : " maps\n");
  MapBytes record{};
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = k * kMapRecordSize;
    const std::size_t length = std::min(kMapRecordSize, bytes.size() - at);
    // Cleared for each map, or a short last record would show bytes of the map before it.
    record.fill(0);
    std::copy_n(bytes.begin() + static_cast<long>(at), length, record.begin());
    AddMapLines(out, static_cast<int>(k + 1), record, length);
  }
  return out;
}

std::string WorldDiffText(std::span<const std::uint8_t> bytes) {
  std::string out = "WORLD.DAT: " + std::to_string(bytes.size()) + " bytes\n";
  WorldRecordBytes record{};
  // A short file leaves zeros at the end of record; a longer one is cut here, and its tail is
  // written after the grid.
  std::copy_n(bytes.begin(), std::min(bytes.size(), kWorldRecordSize), record.begin());
  WorldGrid grid;
  DecodeWorld(record, grid);
  // Row by row, as the world screen shows them; positions naming no map are left out.
  for (int y = 1; y <= kWorldRows; ++y) {
    for (int x = 1; x <= kWorldColumns; ++x) {
      if (grid.At(x, y) != 0) {
        out += "world " + PositionText(x, y) + ": map " + std::to_string(grid.At(x, y)) + "\n";
      }
    }
  }
  if (bytes.size() > kWorldRecordSize) {
    out += "world: trailing bytes " + Quoted(bytes.subspan(kWorldRecordSize)) + "\n";
  }
  return out;
}

// ---- merge

// The three versions of one part: the merged value's source, or a conflict.
enum class Pick { Ours, Theirs, Conflict };
// Ours is picked whenever theirs brings nothing new, which includes both sides making the same
// change. Base 1, ours 2, theirs 2 gives Ours; 1, 1, 3 gives Theirs; 1, 2, 3 is a conflict. The
// three spans must have equal length.
Pick PickOf(std::span<const std::uint8_t> base, std::span<const std::uint8_t> ours,
            std::span<const std::uint8_t> theirs) {
  const auto same = [](auto a, auto b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  };
  if (same(ours, theirs) || same(theirs, base)) return Pick::Ours;
  if (same(ours, base)) return Pick::Theirs;
  return Pick::Conflict;
}

// number counts from 1, as map numbers do, and must not pass the file's last whole record.
std::span<const std::uint8_t> RecordOf(std::span<const std::uint8_t> file, std::size_t number) {
  return file.subspan((number - 1) * kMapRecordSize, kMapRecordSize);
}

std::string MapRange(std::size_t first, std::size_t last) {
  return first == last ? "map " + std::to_string(first)
                       : "maps " + std::to_string(first) + " to " + std::to_string(last);
}

void CheckMaps(std::span<const std::uint8_t> file, std::string_view which) {
  // An empty file passes, as zero maps. The diff shows a partial record, but a merge refuses it,
  // as the later steps find maps by whole records.
  if (file.size() % kMapRecordSize != 0) {
    throw CommandError(std::string(which) + ": " + std::to_string(file.size()) +
                       " bytes, not whole records of MAP.DAT (" + std::to_string(kMapRecordSize) +
                       " bytes each): damaged, or not a MAP.DAT");
  }
  if (file.size() / kMapRecordSize > static_cast<std::size_t>(kHighestMapNumber)) {
    throw CommandError(std::string(which) + ": more maps than a map number can name");
  }
}

// merged starts as a copy of ours and takes in only what theirs alone changed, so where a conflict
// is noted, ours stands. Maps present in all three versions are merged first, then come maps added
// past the base's end, and last those taken off the end. A map is known by its position alone, so
// records are added or removed only at the end.
MergeResult MergeMaps(std::span<const std::uint8_t> base, std::span<const std::uint8_t> ours,
                      std::span<const std::uint8_t> theirs) {
  CheckMaps(base, "BASE");
  CheckMaps(ours, "OURS");
  CheckMaps(theirs, "THEIRS");
  const std::size_t nb = base.size() / kMapRecordSize;
  const std::size_t no = ours.size() / kMapRecordSize;
  const std::size_t nt = theirs.size() / kMapRecordSize;
  MergeResult result;
  result.merged.assign(ours.begin(), ours.end());
  const auto same_as_base = [&](std::span<const std::uint8_t> file, std::size_t number) {
    const auto a = RecordOf(file, number), b = RecordOf(base, number);
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  };
  // The maps all three have, part by part.
  const std::size_t common = std::min({nb, no, nt});
  for (std::size_t number = 1; number <= common; ++number) {
    const auto b = RecordOf(base, number), o = RecordOf(ours, number), t = RecordOf(theirs, number);
    const std::size_t at = (number - 1) * kMapRecordSize;
    // Whole records are compared first; the walk through the parts is needed only when both sides
    // changed a map, and differently.
    if (std::equal(o.begin(), o.end(), t.begin()) || std::equal(t.begin(), t.end(), b.begin())) {
      continue;
    }
    if (std::equal(o.begin(), o.end(), b.begin())) {
      std::copy(t.begin(), t.end(), result.merged.begin() + static_cast<long>(at));
      continue;
    }
    ForEachPart([&](const Part& part) {
      const auto pb = b.subspan(part.at, part.length), po = o.subspan(part.at, part.length),
                 pt = t.subspan(part.at, part.length);
      switch (PickOf(pb, po, pt)) {
        case Pick::Ours: break;
        case Pick::Theirs:
          std::copy(pt.begin(), pt.end(), result.merged.begin() + static_cast<long>(at + part.at));
          break;
        case Pick::Conflict:
          result.conflicts.push_back(PartPlace(static_cast<int>(number), part) + ": ours " +
                                     PartValue(part, o) + ", theirs " + PartValue(part, t));
          break;
      }
    });
  }
  // Maps past the base's end: made on one side, or on both.
  if (no > nb && nt > nb) {
    // With 5 maps in base, 7 in ours and 6 in theirs, the number 6 stands for a new map on each
    // side, and the line reports maps 6 to 7.
    result.conflicts.push_back(MapRange(nb + 1, std::max(no, nt)) + ": added on both sides (ours " +
                               MapRange(nb + 1, no) + ", theirs " + MapRange(nb + 1, nt) +
                               "): ours kept, theirs left out");
  } else if (nt > nb && no == nb) {
    // Ours has as many maps as base here, so the added ones keep their numbers: with 5 in both and
    // 7 in theirs, maps 6 and 7 are appended as 6 and 7.
    result.merged.insert(result.merged.end(), theirs.begin() + static_cast<long>(base.size()),
                         theirs.end());
  } else if (nt > nb) {
    // With 5 maps in base, 3 in ours and 7 in theirs, maps 6 and 7 would come in as 4 and 5, and a
    // hotspot or world position naming 6 would no longer lead to the same map.
    result.conflicts.push_back(MapRange(nb + 1, nt) + ": added by theirs after " +
                               MapRange(no + 1, nb) +
                               " that ours took away: left out, as their numbers would change");
  } else if (no > nb && nt < nb) {
    // Base 5, ours 7, theirs 3: dropping maps 4 and 5 would shift ours' 6 and 7 down, so merged
    // stays as ours.
    result.conflicts.push_back(MapRange(nt + 1, nb) + ": taken away by theirs, before " +
                               MapRange(nb + 1, no) + " that ours added: ours kept");
  }
  // Maps that one side took away from the end (their making undone).
  if (nt < no && no <= nb) {
    // Taken away when ours left them as they were; otherwise ours keeps
    // them, and with them every map before.
    std::size_t keep = nt;
    // keep ends as the highest map that ours changed. With 5 maps in base and ours and 3 in
    // theirs, a change to map 4 keeps 4 and drops 5; a change to map 5 alone keeps both, since 5
    // cannot hold its number without 4.
    for (std::size_t number = nt + 1; number <= no; ++number) {
      if (!same_as_base(ours, number)) keep = number;
    }
    if (keep > nt) {
      result.conflicts.push_back(MapRange(nt + 1, keep) +
                                 ": taken away by theirs, but ours changed " +
                                 (keep == nt + 1 ? "it" : "some of them") + ": ours kept");
    }
    result.merged.resize(keep * kMapRecordSize);
  } else if (no < nt && no < nb) {
    // 0 means no change, as map numbers start at 1. Changes found here are only reported: merged
    // comes from ours, which already lacks these maps.
    std::size_t changed = 0;
    // Bounded by nb too, because same_as_base reads base: with 3 maps in ours, 5 in base and 7 in
    // theirs, maps 4 and 5 are checked, while 6 and 7 were dealt with above as added.
    for (std::size_t number = no + 1; number <= std::min(nt, nb); ++number) {
      if (!same_as_base(theirs, number)) changed = number;
    }
    if (changed > 0) {
      result.conflicts.push_back(
          MapRange(no + 1, changed) + ": taken away by ours, but theirs changed " +
          (changed == no + 1 ? "it" : "some of them") + ": left out, as ours has it");
    }
  }
  return result;
}

// A merge takes only the exact size, where the diff also shows a shorter or longer file. GridOf
// relies on this, as it copies kWorldRecordSize bytes without looking at the size.
void CheckWorld(std::span<const std::uint8_t> file, std::string_view which) {
  if (file.size() != kWorldRecordSize) {
    throw CommandError(std::string(which) + ": " + std::to_string(file.size()) +
                       " bytes, not the " + std::to_string(kWorldRecordSize) +
                       " of WORLD.DAT: damaged, or not a " + "WORLD.DAT");
  }
}

std::set<int> NumbersOf(const WorldGrid& grid) {
  return std::set<int>(grid.numbers.begin(), grid.numbers.end());
}

WorldGrid GridOf(std::span<const std::uint8_t> file) {
  WorldRecordBytes record{};
  std::copy_n(file.begin(), kWorldRecordSize, record.begin());
  WorldGrid grid;
  DecodeWorld(record, grid);
  return grid;
}

MergeResult MergeWorld(std::span<const std::uint8_t> base, std::span<const std::uint8_t> ours,
                       std::span<const std::uint8_t> theirs) {
  CheckWorld(base, "BASE");
  CheckWorld(ours, "OURS");
  CheckWorld(theirs, "THEIRS");
  const WorldGrid b = GridOf(base), o = GridOf(ours), t = GridOf(theirs);
  // A number that both sides began to name was a map made on each side:
  // the two maps are different ones, and MAP.DAT keeps only ours.
  const std::set<int> named_before = NumbersOf(b);
  std::set<int> made_on_both;
  // If base names maps up to 5 and each side adds its own map 6, then 6 lands in made_on_both. A
  // number that is new on one side only does not.
  for (const int number : NumbersOf(o)) {
    if (!named_before.contains(number) && NumbersOf(t).contains(number))
      made_on_both.insert(number);
  }
  WorldGrid merged = o;
  MergeResult result;
  for (int y = 1; y <= kWorldRows; ++y) {
    for (int x = 1; x <= kWorldColumns; ++x) {
      const int bv = b.At(x, y), ov = o.At(x, y), tv = t.At(x, y);
      if (tv == ov || tv == bv) continue;
      // Theirs alone changed the position, but a number made on both sides is not taken over:
      // their 6 would lead to ours' map 6.
      if (ov == bv && !made_on_both.contains(tv)) {
        merged.At(x, y) = static_cast<std::int16_t>(tv);
        continue;
      }
      std::string line = "world " + PositionText(x, y) + ": ours map " + std::to_string(ov) +
                         ", theirs map " + std::to_string(tv);
      // Explains a conflict at a position that ours did not touch, where the number itself is what
      // clashes.
      if (ov == bv) line += " (map " + std::to_string(tv) + " was added on both sides)";
      result.conflicts.push_back(line);
    }
  }
  const WorldRecordBytes bytes = EncodeWorld(merged);
  result.merged.assign(bytes.begin(), bytes.end());
  return result;
}

}  // namespace

std::optional<DataFileKind> KindOfDataFile(std::string_view path, std::uint64_t size) {
  const std::string name = UpperName(path);
  // git's temporary files keep the name at their end: "XXXXXX_MAP.DAT".
  const auto named = [&](std::string_view file) {
    // name is in upper case by now, so "ab12_map.dat" counts as MAP.DAT. The underscore is
    // required: "MYMAP.DAT" does not match.
    return name == file || name.ends_with("_" + std::string(file));
  };
  // The name decides before the size, so a WORLD.DAT of the wrong length is still taken as a
  // world, which the diff shows and the merge refuses.
  if (named(kWorldFile)) return DataFileKind::World;
  if (named(kMapFile)) return DataFileKind::Maps;
  if (size == kWorldRecordSize) return DataFileKind::World;
  // The size is a fallback for names that tell nothing. Zero is ruled out separately, as 0 %
  // kMapRecordSize is 0 and an empty file would pass for maps.
  if (size > 0 && size % kMapRecordSize == 0) return DataFileKind::Maps;
  return std::nullopt;
}

std::string DiffText(DataFileKind kind, std::span<const std::uint8_t> bytes) {
  return kind == DataFileKind::World ? WorldDiffText(bytes) : MapsDiffText(bytes);
}

MergeResult MergeDataFiles(DataFileKind kind, std::span<const std::uint8_t> base,
                           std::span<const std::uint8_t> ours,
                           std::span<const std::uint8_t> theirs) {
  return kind == DataFileKind::World ? MergeWorld(base, ours, theirs)
                                     : MergeMaps(base, ours, theirs);
}
