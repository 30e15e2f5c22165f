// The atlas's formats as export formats: the world drawn as a web site, as
// PNG pictures and as ANSI art, each file written through the export's
// directory, with a count of maps on a terminal's standard error.
#include <ostream>

#include "atlas/atlas.h"
#include "commands/commands.h"

namespace {

// MAP.DAT's whole records, read as the atlas asks: a part of one at the end
// is no map to draw.
AtlasMaps WholeMaps(const WorldSource& world) {
  const WorldOutline& outline = world.Outline();
  const auto count = static_cast<int>(outline.map_count - (outline.LastMapIsPartial() ? 1 : 0));
  return AtlasMaps(count, [&world](int number) { return world.Map(number); });
}

void WriteAtlas(const WorldSource& world, ExportDirectory& out, const ExportRequest& request,
                AtlasFormat format) {
  AtlasOutput output{
      [&out](std::string_view name, std::string_view bytes) { out.WriteFile(name, bytes); }, {}};
  if (request.progress != nullptr) {
    output.progress = [&request](int done, int count) {
      *request.progress << "\rolmedit: " << done << " of " << count << " maps" << std::flush;
      if (done == count) *request.progress << "\n";
    };
  }
  ExportAtlas({world.Outline().grid, WholeMaps(world)}, format, output);
}

}  // namespace

void WriteHtmlAtlas(const WorldSource& world, ExportDirectory& out, const ExportRequest& request) {
  WriteAtlas(world, out, request, AtlasFormat::Html);
}

void WritePngAtlas(const WorldSource& world, ExportDirectory& out, const ExportRequest& request) {
  WriteAtlas(world, out, request, AtlasFormat::Png);
}

void WriteAnsiAtlas(const WorldSource& world, ExportDirectory& out, const ExportRequest& request) {
  bool utf8 = false;
  for (const std::string& flag : request.flags) utf8 = utf8 || flag == "--utf8";
  WriteAtlas(world, out, request, utf8 ? AtlasFormat::AnsiUtf8 : AtlasFormat::Ansi);
}
