// The exports: each map's file, in the order of MAP.DAT, then the files of
// the whole world.
#include "atlas/atlas.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "atlas/ansi_art.h"
#include "atlas/html.h"
#include "atlas/in_order.h"
#include "atlas/picture.h"
#include "atlas/reading.h"

namespace {

std::string_view Extension(AtlasFormat format) {
  switch (format) {
    case AtlasFormat::Html: return "html";
    case AtlasFormat::Png: return "png";
    case AtlasFormat::Ansi:
    case AtlasFormat::AnsiUtf8: return "ans";
  }
  return "";
}

std::string RenderMapFile(const AtlasWorld& world, const SiteIndex& site, AtlasFormat format,
                          int map_number) {
  if (format == AtlasFormat::Html) return RenderMapPage(world, site, map_number);
  const MapRecord map = world.maps.Read(map_number);
  switch (format) {
    case AtlasFormat::Html: break;
    case AtlasFormat::Png: return EncodePng(DrawMapPicture(map));
    case AtlasFormat::Ansi: return RenderAnsiMap(map, AnsiEncoding::Cp437);
    case AtlasFormat::AnsiUtf8: return RenderAnsiMap(map, AnsiEncoding::Utf8);
  }
  return "";
}

// The files of the world as a whole, written after the maps; world.png
// comes from world_picture, made meanwhile.
void WriteWorldFiles(const AtlasWorld& world, const SiteIndex& site, AtlasFormat format,
                     InOrder<std::string>& world_picture, const AtlasOutput& output) {
  if (format == AtlasFormat::Html || format == AtlasFormat::Png) {
    output.write_file("world.png", world_picture.Take(1));
  }
  if (format == AtlasFormat::Html) {
    output.write_file("atlas.css", RenderStyleSheet());
    output.write_file("index.html", RenderIndexPage(world, site));
  }
}

}  // namespace

std::string AtlasMapFileName(int map_number, std::string_view extension) {
  char name[32];
  std::snprintf(name, sizeof name, "map%03d.", map_number);
  return name + std::string(extension);
}

void ExportAtlas(const AtlasWorld& world, AtlasFormat format, const AtlasOutput& output) {
  const SiteIndex site = format == AtlasFormat::Html ? IndexSite(world) : SiteIndex{};
  const int count = MapCount(world);
  // A page or a picture takes a millisecond or more, worth a core each; ANSI
  // art takes microseconds, less than handing it from one thread to another.
  const bool costly = format == AtlasFormat::Html || format == AtlasFormat::Png;
  // world.png, one large picture compressed on one core, is made on a
  // thread of its own while the maps' files are written.
  InOrder<std::string> world_picture(
      costly ? 1 : 0, [&](int) { return EncodePng(DrawWorldPicture(world)); }, costly ? 1 : 0);
  // The maps are drawn a few ahead of the one written, so the drawing goes
  // on while a file goes to disk.
  InOrder<std::string> drawer(
      count, [&](int number) { return RenderMapFile(world, site, format, number); },
      costly ? std::max(1u, std::thread::hardware_concurrency()) : 0);
  for (int number = 1; number <= count; ++number) {
    output.write_file(AtlasMapFileName(number, Extension(format)), drawer.Take(number));
    if (output.progress) output.progress(number, count);
  }
  WriteWorldFiles(world, site, format, world_picture, output);
}
