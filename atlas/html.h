// The atlas as a static web site: the shared style sheet, the world's index
// page and one page per map. Pages need no script and no network.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "atlas/atlas.h"

// What the pages need to know about the world as a whole: where each map
// stands and which of its cells a warp leads to. Index 0 is unused.
struct SiteIndex {
  std::vector<std::vector<std::pair<int, int>>> positions;  // world positions naming each map
  std::vector<std::vector<bool>> warp_targets;  // per map, cell (x, y) at (x - 1) * 20 + y - 1
  std::vector<std::string> names;               // each map's name, its bytes as the file has them
};
// Reads every map once, on a thread a core.
SiteIndex IndexSite(const AtlasWorld& world);

std::string RenderStyleSheet();
std::string RenderIndexPage(const AtlasWorld& world, const SiteIndex& site);
std::string RenderMapPage(const AtlasWorld& world, const SiteIndex& site, int map_number);

// A text from the files as HTML text: each byte its code page 437 character,
// control bytes their visible Unicode pictures, and markup characters escaped,
// so that no byte can open a tag or leave an attribute.
std::string FileTextHtml(std::string_view bytes);
