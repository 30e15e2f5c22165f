#include "commands/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "commands/file_io.h"

namespace {

constexpr const char* kNewWorldFile = "WORLD.NEW";
constexpr const char* kNewMapFile = "MAP.NEW";
constexpr const char* kPlanFile = "IMPORT.JNL";
// The editor's history of changes to the files an import replaces: its
// entries describe bytes that are no longer there, and its recovery at the
// next start would write old bytes into the new files.
constexpr const char* kEditJournal = "JOURNAL.DAT";

// The two plans there are; a plan file holding anything else was cut short
// by a stop while it was written, and nothing of it was done.
constexpr std::string_view kPlanWithMaps =
    "olmedit import\nMAP.NEW -> MAP.DAT\nWORLD.NEW -> WORLD.DAT\nremove JOURNAL.DAT\n";
constexpr std::string_view kPlanWithoutMaps =
    "olmedit import\nremove MAP.DAT\nWORLD.NEW -> WORLD.DAT\nremove JOURNAL.DAT\n";

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool IsThere(int directory, std::string_view name) {
  struct stat status {};
  return ::fstatat(directory, std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// The plan in the directory: a whole one, or none (also when a stop cut it
// short). Only as much is read as a plan holds.
std::optional<std::string_view> ReadPlan(int directory) {
  const std::optional<OpenedFile> file = OpenRegularFile(directory, kPlanFile, kPlanFile);
  if (!file || file->size > std::max(kPlanWithMaps.size(), kPlanWithoutMaps.size())) {
    return std::nullopt;
  }
  Bytes plan(static_cast<std::size_t>(file->size));
  plan.resize(ReadAt(file->handle.Get(), 0, plan, kPlanFile));
  const std::string_view text(reinterpret_cast<const char*>(plan.data()), plan.size());
  if (text == kPlanWithMaps) return kPlanWithMaps;
  if (text == kPlanWithoutMaps) return kPlanWithoutMaps;
  return std::nullopt;
}

// The owner and mode of the file a new one replaces, so that it keeps them.
std::optional<FileOwner> OwnerOf(int directory, std::string_view name) {
  struct stat status {};
  if (::fstatat(directory, std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) < 0) {
    return std::nullopt;
  }
  return FileOwner{status.st_uid, status.st_gid, status.st_mode};
}

// Carries out a whole plan; every step may be taken again after a stop.
void CarryOut(int directory, std::string_view plan) {
  if (plan == kPlanWithMaps) {
    if (IsThere(directory, kNewMapFile))
      RenameIn(directory, kNewMapFile, kMapFile, std::string(kMapFile));
  } else {
    RemoveIfThere(directory, kMapFile, std::string(kMapFile));
  }
  if (IsThere(directory, kNewWorldFile)) {
    RenameIn(directory, kNewWorldFile, kWorldFile, std::string(kWorldFile));
  }
  RemoveIfThere(directory, kEditJournal, kEditJournal);
  SyncDirectory(directory, ".");
  RemoveIfThere(directory, kPlanFile, kPlanFile);
  SyncDirectory(directory, ".");
}

// What an import that stopped before its plan was whole left: none of it counts.
void DropLeftovers(int directory) {
  RemoveIfThere(directory, kPlanFile, kPlanFile);
  RemoveIfThere(directory, kNewMapFile, kNewMapFile);
  RemoveIfThere(directory, kNewWorldFile, kNewWorldFile);
}

}  // namespace

bool ImportStoppedHalfway(int directory) { return ReadPlan(directory).has_value(); }

void FinishInterruptedImport() {
  const Descriptor directory = OpenDirectory(".");
  if (std::optional<std::string_view> plan = ReadPlan(directory.Get())) {
    CarryOut(directory.Get(), *plan);
  } else {
    DropLeftovers(directory.Get());
  }
}

void ReplaceWorldFiles(const Bytes& world, const MapsWriter& write_maps) {
  const Descriptor directory = OpenDirectory(".");
  const int handle = directory.Get();
  DropLeftovers(handle);
  const std::string_view plan = write_maps ? kPlanWithMaps : kPlanWithoutMaps;
  try {
    if (write_maps) {
      NewFile maps(handle, kNewMapFile, kNewMapFile);
      write_maps(maps);
      maps.Finish(OwnerOf(handle, kMapFile), Flush::Now);
    }
    WriteNewFile(handle, kNewWorldFile, world, OwnerOf(handle, kWorldFile), kNewWorldFile);
    SyncDirectory(handle, ".");
    WriteNewFile(handle, kPlanFile, AsBytes(plan), std::nullopt, kPlanFile);
    SyncDirectory(handle, ".");
  } catch (const CommandError&) {
    // Nothing of the import was done: a write that failed (a full disk)
    // leaves the old world, without the new files beside it.
    try {
      DropLeftovers(handle);
    } catch (const CommandError&) {
      // What cannot be removed now, the next run removes.
    }
    throw;
  }
  CarryOut(handle, plan);
}
