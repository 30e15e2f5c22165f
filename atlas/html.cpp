// The web site's pages. A map is a grid of 80 by 20 fixed cells, each one
// element whose class names its colours, so a glyph missing from the font
// cannot shift the others; the five block glyphs are painted by the style
// sheet, so that water and walls fill their cells exactly.
#include "atlas/html.h"

#include <cstdio>

#include "atlas/in_order.h"
#include "atlas/reading.h"
#include "format/colours.h"
#include "format/cp437.h"
#include "format/position.h"
#include "format/utf8.h"

namespace {

// The style of every page but the colours. A map cell is 10 by 20 CSS
// pixels, twice as high as wide as on the PC's text screen; a world position
// 40 by 20, over world.png shown at half its size.
constexpr const char* kStyleSheet = R"(/* The olmedit atlas: the PC's text screen in a page. */
:root { color-scheme: dark; }
body { background: #000; color: #aaa; margin: 16px; font: 16px/1.5 system-ui, sans-serif; }
a { color: #55ffff; }
h1, h2 { color: #fff; font-weight: normal; }
table { border-collapse: collapse; }
th, td { text-align: left; padding: 2px 12px 2px 0; vertical-align: top; }
.info th { font-weight: normal; }
label { margin-right: 24px; }
.map { display: grid; grid-template-columns: repeat(80, 10px); grid-auto-rows: 20px;
  width: max-content; margin: 12px 0;
  font: 16px/20px "DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace; }
.map > * { display: block; position: relative; overflow: hidden; white-space: pre;
  text-align: center; text-decoration: none; font-style: normal; }
/* Block glyphs fill their cells exactly; the character stays for copying. */
.g219, .g220, .g221, .g222, .g223 { -webkit-text-fill-color: transparent;
  background-repeat: no-repeat; }
.g219 { background-image: linear-gradient(currentColor, currentColor); }
.g220 { background-image: linear-gradient(transparent 50%, currentColor 50%); }
.g221 { background-image: linear-gradient(to right, currentColor 50%, transparent 50%); }
.g222 { background-image: linear-gradient(to right, transparent 50%, currentColor 50%); }
.g223 { background-image: linear-gradient(currentColor 50%, transparent 50%); }
.blink { animation: blink 1.07s steps(1) infinite; }
@keyframes blink { 50% { -webkit-text-fill-color: transparent; background-image: none; } }
@media (prefers-reduced-motion: reduce) { .blink { animation: none; } }
/* The marks that the two switches above a map turn on and off. */
#show-solid:checked ~ .map .s::after { content: ""; position: absolute; inset: 0;
  background: repeating-linear-gradient(45deg, #000 0 1px, #fff 1px 2px, transparent 2px 5px);
  opacity: .6; }
#show-hotspots:checked ~ .map .h { box-shadow: inset 0 0 0 1px #000, inset 0 0 0 2px #ffff55; }
#show-hotspots:checked ~ .map .bad { box-shadow: inset 0 0 0 1px #000, inset 0 0 0 2px #ff5555; }
.map :target { outline: 2px solid #fff; outline-offset: -2px; z-index: 1; }
/* The world: every map's miniature in place, a link over each. */
.world { display: grid; grid-template-columns: repeat(80, 40px); grid-auto-rows: 20px;
  width: max-content; background: #000 url(world.png) 0 0 / 3200px 400px no-repeat;
  outline: 1px solid #555; }
.world a { box-shadow: inset 0 0 0 1px rgba(0, 0, 0, .6); }
.world a:hover, .world a:focus { outline: 2px solid #fff; outline-offset: -1px; }
.world .bad { background: repeating-linear-gradient(45deg, #aa0000 0 2px, transparent 2px 6px); }
/* The colours: a, then the background's and the foreground's number in hex. */
)";

// Cells count from 1 and run down each column: (1, 1) is 0, (1, 20) is 19, (2, 1) is 20 and (80,
// 20) is 1599. The result is used as an index unchecked, so a position taken from a file has to
// pass OnMap first.
std::size_t CellIndex(int x, int y) { return static_cast<std::size_t>((x - 1) * kMapRows + y - 1); }

// A hotspot's own cell and its destination are whatever the record holds, so either may lie
// outside 1 to 80 by 1 to 20.
bool OnMap(int x, int y) { return x >= 1 && x <= kMapColumns && y >= 1 && y <= kMapRows; }
// One zero coordinate is enough to make a slot count as free, since cells are numbered from 1.
bool InUse(const Hotspot& hotspot) { return hotspot.x != 0 && hotspot.y != 0; }
// A hotspot with any destination field set warps; one with none runs its script.
bool Warps(const Hotspot& hotspot) {
  return hotspot.destination_map != 0 || hotspot.destination_x != 0 || hotspot.destination_y != 0;
}

// A position or a cell as the pages show it: "(x, y)".
std::string ShownPosition(int x, int y) { return PositionText(x, y, ", "); }

// Seven characters and the ending zero fill the buffer exactly, so rgb must stay within 24 bits; a
// longer number would be cut short. 0xAA gives "#0000aa", its leading zeros kept.
std::string HexColour(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb));
  return text;
}

// Our own texts, which hold no markup of their own.
std::string Escape(std::string_view text) {
  // Both kinds of quote are replaced too, so the result can stand inside an attribute as well as
  // between tags.
  std::string html;
  for (char character : text) {
    switch (character) {
      case '&': html += "&amp;"; break;
      case '<': html += "&lt;"; break;
      case '>': html += "&gt;"; break;
      case '"': html += "&quot;"; break;
      case '\'': html += "&#39;"; break;
      default: html += character;
    }
  }
  return html;
}

template <std::size_t N>
std::string FileText(const ShortString<N>& text) {
  return FileTextHtml(text.Text());
}

// The result is HTML already: the name's bytes pass through FileTextHtml here, so callers put the
// title into a heading or an attribute as it is. Escaping it again would show the entities
// themselves. A map without a name is just "Map 7".
std::string MapTitle(const SiteIndex& site, int map_number) {
  const std::string& name = site.names[static_cast<std::size_t>(map_number)];
  std::string title = "Map " + std::to_string(map_number);
  return name.empty() ? title : title + ": " + FileTextHtml(name);
}

// The title must come as HTML, since it is inserted unescaped. The body is left open for the
// caller, who ends the page with kPageEnd.
std::string PageStart(std::string_view title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         std::string(title) +
         "</title>\n<link rel=\"stylesheet\" href=\"atlas.css\">\n</head>\n<body>\n";
}

constexpr std::string_view kPageEnd = "</body>\n</html>\n";

// The link to a warp's destination: the target's page, at the target cell
// when it lies on the map; empty when MAP.DAT has no such map.
std::string WarpLink(const AtlasWorld& world, const Hotspot& hotspot) {
  // The empty result also serves as a signal: AppendCell marks such a warp as broken, and the
  // hotspot table leaves its text unlinked.
  if (!HasMap(world, hotspot.destination_map)) return "";
  std::string link = AtlasMapFileName(hotspot.destination_map, "html");
  // Map 7 at (12, 5) gives "map007.html#c12-5", the form of the id AppendCell writes on the target
  // cell. A destination off the map still links to the page, only without a cell.
  if (OnMap(hotspot.destination_x, hotspot.destination_y)) {
    link +=
        "#c" + std::to_string(hotspot.destination_x) + "-" + std::to_string(hotspot.destination_y);
  }
  return link;
}

// What a hotspot does, in words, as plain HTML text.
std::string DescribeHotspot(const AtlasWorld& world, const Hotspot& hotspot) {
  // The script's names go through FileText, so the description can be placed in a quoted title
  // attribute or a table cell without further escaping.
  if (!Warps(hotspot)) {
    return "runs script " + FileText(hotspot.script_name) + " from " +
           FileText(hotspot.script_file);
  }
  std::string text = "warps to map " + std::to_string(hotspot.destination_map) + " at " +
                     ShownPosition(hotspot.destination_x, hotspot.destination_y);
  return HasMap(world, hotspot.destination_map) ? text : text + ", which MAP.DAT does not hold";
}

// The hotspot of cell (x, y): the highest slot on it, the one the editor edits.
const Hotspot* HotspotAt(const MapRecord& map, int x, int y) {
  // The loop runs through all slots without stopping early, so a later slot on the same cell
  // replaces an earlier one.
  const Hotspot* found = nullptr;
  for (const Hotspot& hotspot : map.hotspots) {
    if (InUse(hotspot) && hotspot.x == x && hotspot.y == y) found = &hotspot;
  }
  return found;
}

// What every slot on cell (x, y) does, for the cell's title.
std::string HotspotTitle(const AtlasWorld& world, const MapRecord& map, int x, int y) {
  // Several slots may share a cell, though its link follows only the one HotspotAt picks. Listing
  // them all here keeps the others from being hidden: "hotspot 2 ...; hotspot 5 ...".
  std::string title;
  for (int slot = 0; slot < kHotspotSlots; ++slot) {
    const Hotspot& hotspot = map.hotspots[static_cast<std::size_t>(slot)];
    if (!InUse(hotspot) || hotspot.x != x || hotspot.y != y) continue;
    if (!title.empty()) title += "; ";
    title += "hotspot " + std::to_string(slot + 1) + " " + DescribeHotspot(world, hotspot);
  }
  return title;
}

// The classes of a cell: the colours ("a" with the background's and
// foreground's hex digits), a block glyph the style sheet paints, blinking,
// and the marks; in quotes when there is more than one.
void AppendClasses(std::string& html, const MapCell& cell, const Hotspot* hotspot,
                   bool broken_warp) {
  constexpr std::string_view kHex = "0123456789abcdef";
  const bool block = cell.glyph >= 219 && cell.glyph <= 223;
  // This must foresee every class appended below, because it decides on the opening quote before
  // they are written. An unquoted attribute value ends at the first space, so a new class without
  // a term here would be lost on otherwise plain cells.
  const bool more = block || Blinks(cell) || cell.solid != 0 || hotspot != nullptr;
  html += more ? " class=\"a" : " class=a";
  // One hex digit each, background first: paper 1 with ink 14 gives "a1e", which is one of the
  // rules RenderStyleSheet writes.
  html += kHex[static_cast<std::size_t>(PaperColour(cell))];
  html += kHex[static_cast<std::size_t>(InkColour(cell))];
  if (block) {
    // The glyph's three decimal digits, one at a time: 219 gives 2, 1 and 9, for the class "g219".
    html += " g";
    html += static_cast<char>('0' + cell.glyph / 100);
    html += static_cast<char>('0' + cell.glyph / 10 % 10);
    html += static_cast<char>('0' + cell.glyph % 10);
  }
  if (Blinks(cell)) html += " blink";
  if (cell.solid != 0) html += " s";
  if (hotspot) html += broken_warp ? " h bad" : " h";
  if (more) html += '"';
}

// Quotes need no escape here, as the character stands between tags and not in an attribute. This
// escapes for itself because it works on a cell's glyph, which may differ from the byte's
// character in a text.
void AppendGlyph(std::string& html, std::uint8_t glyph) {
  switch (char32_t character = Cp437Glyph(glyph)) {
    case U'&': html += "&amp;"; break;
    case U'<': html += "&lt;"; break;
    case U'>': html += "&gt;"; break;
    default: AppendUtf8(html, character);
  }
}

// One map cell: an element with its classes; a warp is a link, any hotspot
// has a title, and a warp's target cell an id.
void AppendCell(std::string& html, const AtlasWorld& world, const MapRecord& map,
                const std::vector<bool>& targets, int x, int y) {
  const MapCell& cell = map.Cell(x, y);
  const Hotspot* hotspot = HotspotAt(map, x, y);
  // A warp whose map is not there has an empty link. It then becomes a plain element instead of an
  // anchor, and gets the class "bad" below.
  bool warp = hotspot && Warps(*hotspot);
  const std::string link = warp ? WarpLink(world, *hotspot) : "";
  const char tag = link.empty() ? 'i' : 'a';

  html += '<';
  html += tag;
  AppendClasses(html, cell, hotspot, warp && link.empty());
  // Only cells that IndexSite found some warp leading to carry an id. The value is unquoted, which
  // works because it has no space and each attribute after it starts with one.
  if (targets[CellIndex(x, y)]) html += " id=c" + std::to_string(x) + "-" + std::to_string(y);
  if (!link.empty()) html += " href=\"" + link + "\"";
  if (hotspot) html += " title=\"" + HotspotTitle(world, map, x, y) + "\"";
  html += '>';
  AppendGlyph(html, cell.glyph);
  html += "</";
  html += tag;
  html += '>';
}

// Cells are written row by row because the style sheet's grid places its children in that order,
// 80 to a row. The targets are stored column by column, so AppendCell looks them up through
// CellIndex and not by a running count.
void AppendMapGrid(std::string& html, const AtlasWorld& world, const SiteIndex& site,
                   int map_number, const MapRecord& map) {
  const std::vector<bool>& targets = site.warp_targets[static_cast<std::size_t>(map_number)];
  html += "<div class=map>\n";
  for (int y = 1; y <= kMapRows; ++y) {
    for (int x = 1; x <= kMapColumns; ++x) AppendCell(html, world, map, targets, x, y);
    html += "\n";
  }
  html += "</div>\n";
}

// This goes by slot and not by cell, so it also lists hotspots outside the map, which the grid
// cannot show, and gives each of several slots on one cell its own row.
void AppendHotspotTable(std::string& html, const AtlasWorld& world, const MapRecord& map) {
  html += "<h2>Hotspots</h2>\n";
  std::string rows;
  for (int slot = 0; slot < kHotspotSlots; ++slot) {
    const Hotspot& hotspot = map.hotspots[static_cast<std::size_t>(slot)];
    if (!InUse(hotspot)) continue;
    // The cells and rows have no end tags: HTML lets the next cell or row close them.
    rows += "<tr><td>" + std::to_string(slot + 1) + "<td>" + ShownPosition(hotspot.x, hotspot.y);
    if (!OnMap(hotspot.x, hotspot.y)) rows += ", outside the map";
    std::string link = Warps(hotspot) ? WarpLink(world, hotspot) : "";
    std::string what = DescribeHotspot(world, hotspot);
    rows += "<td>" + (link.empty() ? what : "<a href=\"" + link + "\">" + what + "</a>") + "\n";
  }
  // Rows are gathered first so that a map without hotspots gets a sentence and not a table of
  // headings alone.
  html += rows.empty()
              ? "<p>None.</p>\n"
              : "<table class=hotspots>\n<tr><th>Slot<th>Cell<th>Does\n" + rows + "</table>\n";
}

// A text of the map's own, or a dash where it is empty.
template <std::size_t N>
std::string FieldText(const ShortString<N>& text) {
  return text.Text().empty() ? "\u2014" : FileText(text);
}

void AppendScreenInfo(std::string& html, const MapRecord& map) {
  html += "<h2>Random script</h2>\n<table class=info>\n<tr><th>Script file<td>" +
          FieldText(map.script_file) + "\n<tr><th>Script name<td>" + FieldText(map.script_name) +
          "\n<tr><th>Odds<td>1 in " + std::to_string(map.odds) + "\n</table>\n";
}

// Two positions are joined by "and", more by commas with "and" before the last: "at (1, 2), (3, 4)
// and (5, 6)". The result has no full stop, as it is used both inside a sentence and in a table
// cell.
std::string PlacesText(const std::vector<std::pair<int, int>>& positions) {
  if (positions.empty()) return "not placed in the world";
  std::string text = "at ";
  for (std::size_t at = 0; at < positions.size(); ++at) {
    if (at > 0) text += at + 1 == positions.size() ? " and " : ", ";
    text += ShownPosition(positions[at].first, positions[at].second);
  }
  return text;
}

// One world position of the index: a link to its map, or an empty place.
void AppendWorldPosition(std::string& html, const AtlasWorld& world, const SiteIndex& site, int x,
                         int y) {
  // Each case must add exactly one element, even for an empty position: the grid places its
  // children by order alone, so a skipped one would shift every position after it.
  int number = world.grid.At(x, y);
  if (number == 0) {
    html += "<i></i>";
  } else if (!HasMap(world, number)) {
    html += "<i class=bad title=\"" + ShownPosition(x, y) + ": map " + std::to_string(number) +
            ", which MAP.DAT does not hold\"></i>";
  } else {
    html += "<a href=\"" + AtlasMapFileName(number, "html") + "\" title=\"" + ShownPosition(x, y) +
            " " + MapTitle(site, number) + "\"></a>";
  }
}

// On the index page this list is the only link to a map that has no world position.
void AppendMapList(std::string& html, const AtlasWorld& world, const SiteIndex& site) {
  html += "<h2>Maps</h2>\n";
  if (MapCount(world) == 0) {
    html += "<p>This world has no maps yet.</p>\n";
    return;
  }
  html += "<table class=maps>\n<tr><th>Map<th>Name<th>Where\n";
  for (int number = 1; number <= MapCount(world); ++number) {
    html += "<tr><td><a href=\"" + AtlasMapFileName(number, "html") + "\">" +
            std::to_string(number) + "</a><td>" +
            FileTextHtml(site.names[static_cast<std::size_t>(number)]) + "<td>" +
            PlacesText(site.positions[static_cast<std::size_t>(number)]) + "\n";
  }
  html += "</table>\n";
}

}  // namespace

std::string FileTextHtml(std::string_view bytes) {
  std::string html;
  for (char character : bytes) {
    // Plain char may be signed, and then bytes from 0x80 up would be negative and pass the test
    // for control bytes.
    auto byte = static_cast<std::uint8_t>(character);
    if (byte < 0x20) {
      AppendUtf8(html, U'\u2400' + byte);  // the control pictures: ␀ ␁ … ␟
    } else if (byte == 0x7F) {
      AppendUtf8(html, U'\u2421');  // ␡
    } else if (byte < 0x7F) {
      // Only this range holds markup characters; the other branches produce none, so they need no
      // escaping. A line feed, 0x0A, has already become U+240A above.
      html += Escape(std::string_view(&character, 1));
    } else {
      AppendUtf8(html, Cp437ToUnicode(byte));
    }
  }
  return html;
}

SiteIndex IndexSite(const AtlasWorld& world) {
  // One more than the number of maps, so that a map's number is its index without subtracting 1.
  auto slots = static_cast<std::size_t>(MapCount(world)) + 1;
  SiteIndex site{
      std::vector<std::vector<std::pair<int, int>>>(slots),
      std::vector<std::vector<bool>>(slots, std::vector<bool>(std::size_t{kMapColumns * kMapRows})),
      std::vector<std::string>(slots)};
  // Going row by row puts each map's positions in reading order. A map may stand at several
  // positions and then gets an entry for each.
  for (int y = 1; y <= kWorldRows; ++y) {
    for (int x = 1; x <= kWorldColumns; ++x) {
      int number = world.grid.At(x, y);
      if (HasMap(world, number)) site.positions[static_cast<std::size_t>(number)].push_back({x, y});
    }
  }
  // What a block of maps names and where its warps lead, read on a worker.
  struct Block {
    std::vector<std::string> names;
    std::vector<std::pair<int, std::size_t>> targets;  // a map and its cell
  };
  constexpr int kMapsABlock = 32;
  const int count = MapCount(world);
  // Rounded up, so that a last, shorter block counts: 70 maps make 3 blocks, 1 to 32, 33 to 64 and
  // 65 to 70. No maps make no blocks.
  const int blocks = (count + kMapsABlock - 1) / kMapsABlock;
  // The workers fill only their own Block and leave site alone; the loop below merges the results
  // on this thread. Writing warp_targets from the workers would be a data race, since vector<bool>
  // packs neighbouring cells into shared bytes and warps from different blocks can lead to the
  // same map.
  InOrder<Block> reading(
      blocks,
      [&](int block) {
        Block found;
        const int first = (block - 1) * kMapsABlock + 1;
        for (int number = first; number <= std::min(count, first + kMapsABlock - 1); ++number) {
          const MapRecord map = world.maps.Read(number);
          found.names.push_back(map.name.Text());
          for (const Hotspot& hotspot : map.hotspots) {
            // These tests must agree with WarpLink: each link it makes with a cell needs that cell
            // marked here, or the link would point to an id the page lacks. They also keep the
            // merge below within its vectors.
            if (!InUse(hotspot) || !Warps(hotspot) || !HasMap(world, hotspot.destination_map) ||
                !OnMap(hotspot.destination_x, hotspot.destination_y)) {
              continue;
            }
            found.targets.emplace_back(hotspot.destination_map,
                                       CellIndex(hotspot.destination_x, hotspot.destination_y));
          }
        }
        return found;
      },
      blocks > 1 ? ThreadsFor(blocks) : 0);
  for (int block = 1; block <= blocks; ++block) {
    // Blocks have to be taken in order from 1. If reading a map threw, Take rethrows it here and
    // the index is abandoned.
    Block found = reading.Take(block);
    // Block 3 starts at map 65, so its k-th name, counted from 0, belongs to map 65 + k.
    const auto first = static_cast<std::size_t>((block - 1) * kMapsABlock + 1);
    for (std::size_t k = 0; k < found.names.size(); ++k)
      site.names[first + k] = std::move(found.names[k]);
    // Several warps may lead to one cell; marking it again changes nothing.
    for (const auto& [map, cell] : found.targets) {
      site.warp_targets[static_cast<std::size_t>(map)][cell] = true;
    }
  }
  return site;
}

std::string RenderStyleSheet() {
  std::string css = kStyleSheet;
  for (int paper = 0; paper < 8; ++paper) {
    for (int ink = 0; ink < 16; ++ink) {
      // A rule is 52 characters long, so it fits with its ending zero; lengthening the format
      // needs a look at this size.
      char rule[64];
      std::snprintf(rule, sizeof rule, ".a%x%x { color: %s; background-color: %s; }\n", paper, ink,
                    HexColour(kVgaColours[static_cast<std::size_t>(ink)]).c_str(),
                    HexColour(kVgaColours[static_cast<std::size_t>(paper)]).c_str());
      css += rule;
    }
  }
  return css;
}

std::string RenderIndexPage(const AtlasWorld& world, const SiteIndex& site) {
  std::string html = PageStart("World");
  int placed = 0;
  // This counts positions and not maps: a map standing at two positions counts twice, and a number
  // MAP.DAT has no record for does not count.
  for (std::int16_t number : world.grid.numbers) placed += HasMap(world, number) ? 1 : 0;
  html += "<h1>World</h1>\n<p>" + std::to_string(MapCount(world)) + " maps, " +
          std::to_string(placed) + " of the 1600 world positions with a map.</p>\n";
  html += "<div class=world>\n";
  for (int y = 1; y <= kWorldRows; ++y) {
    for (int x = 1; x <= kWorldColumns; ++x) AppendWorldPosition(html, world, site, x, y);
    html += "\n";
  }
  html += "</div>\n";
  AppendMapList(html, world, site);
  return html + std::string(kPageEnd);
}

// The record is read again here, because the index keeps only names, positions and warp targets.
// The site must come from IndexSite on the same world, as map_number indexes its lists directly.
std::string RenderMapPage(const AtlasWorld& world, const SiteIndex& site, int map_number) {
  const MapRecord map = world.maps.Read(map_number);
  std::string title = MapTitle(site, map_number);
  std::string html = PageStart(title);
  // Room for a typical page at once: a plain cell such as "<i class=a07>x</i>" takes 18 bytes, so
  // 1600 of them take 28,800. A larger page still grows as needed.
  html.reserve(48 * 1024);
  html += "<nav><a href=\"index.html\">World</a></nav>\n<h1>" + title + "</h1>\n<p>" + "Map " +
          std::to_string(map_number) + " is " +
          PlacesText(site.positions[static_cast<std::size_t>(map_number)]) + ".</p>\n";
  // The switches work without a script, through selectors of the form "#show-solid:checked ~
  // .map". Those match only later siblings, so the inputs must stay before the map and under the
  // same parent.
  html +=
      "<input type=checkbox id=show-solid><label for=show-solid>Solid cells</label>\n"
      "<input type=checkbox id=show-hotspots checked><label for=show-hotspots>Hotspots</label>\n";
  AppendMapGrid(html, world, site, map_number, map);
  AppendHotspotTable(html, world, map);
  AppendScreenInfo(html, map);
  return html + std::string(kPageEnd);
}
