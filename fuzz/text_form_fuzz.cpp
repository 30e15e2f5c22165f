// The text form from arbitrary bytes. With the first byte odd, the rest is
// the file of map 1 of a one-map world: it is refused with a message, or it
// imports to a world whose export imports to the same files again. With it
// even, the rest is WORLD.DAT (as long as the next two bytes say) and
// MAP.DAT, which must come back byte for byte through the text form.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands/commands.h"

namespace {

void TextImportsToAStableWorld(std::string text) {
  const TextFiles files{{"world.txt", "maps = 1\n(1,1) = 1\n"}, {"map-0001.txt", std::move(text)}};
  WorldData world;
  try {
    world = ImportTextForm(files);
  } catch (const CommandError&) {
    return;  // refused with the line and what is wrong
  }
  if (!(EncodeWorldFiles(ImportTextForm(ExportTextForm(world))) == EncodeWorldFiles(world))) {
    std::abort();
  }
}

void FilesComeBackWhole(const std::uint8_t* data, std::size_t size) {
  const std::size_t world_size =
      size < 2 ? 0 : static_cast<std::size_t>(data[0] | (data[1] << 8)) % 4000;
  data += size < 2 ? size : 2;
  size -= size < 2 ? size : 2;
  const std::size_t cut = world_size < size ? world_size : size;
  WorldFiles files{Bytes(data, data + cut), Bytes(data + cut, data + size)};
  // A short WORLD.DAT reads as zeros past its end, which its own bytes there must be.
  const WorldFiles again = EncodeWorldFiles(DecodeWorldFiles(files));
  if (!(EncodeWorldFiles(ImportTextForm(ExportTextForm(DecodeWorldFiles(files)))) == again)) {
    std::abort();
  }
  if (files.world.size() >= kWorldRecordSize && !(again == files)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    TextImportsToAStableWorld(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  } else {
    FilesComeBackWhole(data + 1, size - 1);
  }
  return 0;
}
