#include "commands/replacement.h"

#include <algorithm>
#include <string_view>

#include "commands/file_io.h"
#include "files/files.h"

namespace {

constexpr std::string_view kNewWorldFile = "WORLD.NEW";
constexpr std::string_view kNewMapFile = "MAP.NEW";
constexpr std::string_view kPlanFile = "IMPORT.JNL";
// The editor's history of changes to the files an import replaces: its
// entries describe bytes that are no longer there, and its recovery at the
// next start would write old bytes into the new files.
constexpr std::string_view kEditJournal = "JOURNAL.DAT";

// The two plans there are; a plan file holding anything else was cut short
// by a stop while it was written, and nothing of it was done.
constexpr std::string_view kPlanWithMaps =
    "olmedit import\nMAP.NEW -> MAP.DAT\nWORLD.NEW -> WORLD.DAT\nremove JOURNAL.DAT\n";
constexpr std::string_view kPlanWithoutMaps =
    "olmedit import\nremove MAP.DAT\nWORLD.NEW -> WORLD.DAT\nremove JOURNAL.DAT\n";

// Bytes gathered before they go to MAP.NEW in one write.
constexpr std::size_t kWriteBuffer = 256 * 1024;

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The plan in the directory: a whole one, or none (also when a stop cut it
// short). Only as much is read as a plan holds.
std::optional<std::string_view> ReadPlan(int directory) {
  const std::string name(kPlanFile);
  const std::optional<OpenedFile> file = OpenRegularFile(directory, name, name);
  if (!file || file->size > std::max(kPlanWithMaps.size(), kPlanWithoutMaps.size())) {
    return std::nullopt;
  }
  Bytes plan(static_cast<std::size_t>(file->size));
  plan.resize(ReadAt(file->handle.Get(), 0, plan, name));
  const std::string_view text(reinterpret_cast<const char*>(plan.data()), plan.size());
  if (text == kPlanWithMaps) return kPlanWithMaps;
  if (text == kPlanWithoutMaps) return kPlanWithoutMaps;
  return std::nullopt;
}

// Carries out a whole plan in the current directory; every step may be
// taken again after a stop.
void CarryOut(std::string_view plan) {
  if (plan == kPlanWithMaps) {
    if (NameIsTaken(kNewMapFile)) Worded(kMapFile, [] { RenameByName(kNewMapFile, kMapFile); });
  } else {
    Worded(kMapFile, [] { EraseIfThere(kMapFile); });
  }
  if (NameIsTaken(kNewWorldFile)) {
    Worded(kWorldFile, [] { RenameByName(kNewWorldFile, kWorldFile); });
  }
  Worded(kEditJournal, [] { EraseIfThere(kEditJournal); });
  Worded(".", [] { FlushWorldDirectory(); });
  Worded(kPlanFile, [] { EraseIfThere(kPlanFile); });
  Worded(".", [] { FlushWorldDirectory(); });
}

// What an import that stopped before its plan was whole left: none of it counts.
void DropLeftovers() {
  for (const std::string_view name : {kPlanFile, kNewMapFile, kNewWorldFile}) {
    Worded(name, [name] { EraseIfThere(name); });
  }
}

// A file import writes whole, as the replacement of target: flushed, closed,
// and not yet in target's place. Import refuses links at its targets; one
// put there meanwhile is replaced itself, and what it leads to never written.
void WriteReplacement(std::string_view target, std::string_view name,
                      std::span<const std::uint8_t> bytes) {
  Worded(name, [&] {
    RecordFile file;
    CreateReplacement(file, target, name, 1, LinkAtTarget::Replace);
    WriteBytesAt(file, 0, bytes);
    FinishReplacement(file);
  });
}

}  // namespace

void NewMapFile::Append(std::span<const std::uint8_t> bytes) {
  gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
  if (gathered_.size() >= kWriteBuffer) WriteGathered();
}

void NewMapFile::WriteGathered() {
  if (gathered_.empty()) return;
  Worded(kNewMapFile, [&] { WriteBytesAt(file_, written_, gathered_); });
  written_ += gathered_.size();
  gathered_.clear();
}

bool ImportStoppedHalfway(int directory) { return ReadPlan(directory).has_value(); }

void FinishInterruptedImport() {
  const Descriptor directory = OpenDirectory(".");
  if (std::optional<std::string_view> plan = ReadPlan(directory.Get())) {
    CarryOut(*plan);
  } else {
    DropLeftovers();
  }
}

void ReplaceWorldFiles(const Bytes& world, const MapsWriter& write_maps) {
  DropLeftovers();
  const std::string_view plan = write_maps ? kPlanWithMaps : kPlanWithoutMaps;
  try {
    if (write_maps) {
      RecordFile file;
      Worded(kNewMapFile,
             [&] { CreateReplacement(file, kMapFile, kNewMapFile, 1, LinkAtTarget::Replace); });
      NewMapFile maps(file);
      write_maps(maps);
      maps.WriteGathered();
      Worded(kNewMapFile, [&] { FinishReplacement(file); });
    }
    WriteReplacement(kWorldFile, kNewWorldFile, world);
    Worded(".", [] { FlushWorldDirectory(); });
    // The plan is a new file of its own, not a replacement: one cut short
    // reads as no plan at all.
    Worded(kPlanFile, [&] {
      RecordFile file;
      CreateRecordFile(file, kPlanFile, 1);
      WriteBytesAt(file, 0, AsBytes(plan));
      FlushRecordFile(file);
      CloseRecordFile(file);
    });
    Worded(".", [] { FlushWorldDirectory(); });
  } catch (const CommandError&) {
    // Nothing of the import was done: a write that failed (a full disk)
    // leaves the old world, without the new files beside it.
    try {
      DropLeftovers();
    } catch (const CommandError&) {
      // What cannot be removed now, the next run removes.
    }
    throw;
  }
  CarryOut(plan);
}
