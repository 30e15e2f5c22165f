// A world's two files in memory, every byte kept, and reading them from a
// directory while an editor may be writing them.
#include <algorithm>

#include "commands/commands.h"
#include "commands/file_io.h"
#include "commands/replacement.h"
#include "journal/journal.h"

namespace {

// Reads of a world that an editor changed meanwhile are taken again, this
// many times at most, until two reads agree.
constexpr int kSnapshotTries = 5;

constexpr const char* kEditJournal = "JOURNAL.DAT";

// The files and the editor's journal, read together.
struct Snapshot {
  WorldFiles files;
  std::optional<Bytes> journal;
  bool operator==(const Snapshot&) const = default;
};

WorldFiles ReadWorldFiles(int directory, const std::string& path) {
  WorldFiles files;
  std::optional<Bytes> world = ReadRegularFile(directory, kWorldFile, JoinPath(path, kWorldFile));
  if (!world) {
    const std::string where = path == "." ? "the current directory" : path;
    throw CommandError(JoinPath(path, kWorldFile) + ": not there, so " + where + " holds no world");
  }
  files.world = std::move(*world);
  files.maps = ReadRegularFile(directory, kMapFile, JoinPath(path, kMapFile));
  return files;
}

Snapshot ReadSnapshot(int directory, const std::string& path) {
  Snapshot snapshot{ReadWorldFiles(directory, path), std::nullopt};
  snapshot.journal = ReadRegularFile(directory, kEditJournal, JoinPath(path, kEditJournal));
  return snapshot;
}

// Whether the journal's last change was cut short by a stop with a part of
// it in the files, which then hold neither the world before it nor after:
// the editor rolls it back when it next starts.
bool EditCutShort(const Snapshot& snapshot) {
  if (!snapshot.journal) return false;
  const journal::JournalContents contents = journal::ReadJournal(*snapshot.journal);
  const journal::JournalEntry* last = journal::UnconfirmedChange(contents);
  if (last == nullptr) return false;
  const WorldFiles& files = snapshot.files;
  const journal::FileSizes sizes{files.world.size(),
                                 files.maps ? files.maps->size() : journal::kAbsent};
  const auto read = [&](journal::DataFile file, std::uint64_t offset, std::size_t length) {
    const Bytes empty;
    const Bytes& bytes = file == journal::DataFile::World ? files.world
                         : files.maps                     ? *files.maps
                                                          : empty;
    const std::size_t start = std::min<std::size_t>(offset, bytes.size());
    const std::size_t end = std::min(start + length, bytes.size());
    return Bytes(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(end));
  };
  return journal::DecideRecovery(*last, sizes, read) == journal::Recovery::RollBack;
}

}  // namespace

WorldData DecodeWorldFiles(const WorldFiles& files) {
  WorldData world;
  WorldRecordBytes record{};
  const std::size_t kept = std::min(files.world.size(), kWorldRecordSize);
  std::copy_n(files.world.begin(), kept, record.begin());
  DecodeWorld(record, world.grid);
  world.world_file_bytes = kept;
  world.world_trailing.assign(files.world.begin() + static_cast<long>(kept), files.world.end());

  world.has_map_file = files.maps.has_value();
  if (!files.maps) return world;
  const Bytes& maps = *files.maps;
  for (std::size_t at = 0; at < maps.size(); at += kMapRecordSize) {
    MapBytes record_bytes{};
    const std::size_t length = std::min(kMapRecordSize, maps.size() - at);
    std::copy_n(maps.begin() + static_cast<long>(at), length, record_bytes.begin());
    DecodeMapRecord(record_bytes, world.maps.emplace_back());
    world.last_record_bytes = length;
  }
  return world;
}

WorldFiles EncodeWorldFiles(const WorldData& world) {
  WorldFiles files;
  const WorldRecordBytes record = EncodeWorld(world.grid);
  files.world.assign(record.begin(), record.begin() + static_cast<long>(world.world_file_bytes));
  files.world.insert(files.world.end(), world.world_trailing.begin(), world.world_trailing.end());
  if (!world.has_map_file) return files;
  Bytes& maps = files.maps.emplace();
  maps.reserve(world.maps.size() * kMapRecordSize);
  for (std::size_t k = 0; k < world.maps.size(); ++k) {
    MapBytes record_bytes{};
    EncodeMapRecord(world.maps[k], record_bytes);
    const bool last = k + 1 == world.maps.size();
    const std::size_t length = last ? world.last_record_bytes : kMapRecordSize;
    maps.insert(maps.end(), record_bytes.begin(), record_bytes.begin() + static_cast<long>(length));
  }
  return files;
}

// An editor may change the files between the reads of the two: they are
// read again, with its journal, until two reads agree.
WorldData LoadWorldDirectory(const std::string& directory) {
  Descriptor handle = OpenDirectory(directory);
  if (ImportStoppedHalfway(handle.Get())) {
    throw CommandError(directory + ": an import stopped before it finished; run olmedit " +
                       "there, or the import again, to finish it");
  }
  Snapshot snapshot = ReadSnapshot(handle.Get(), directory);
  for (int tries = 1; tries < kSnapshotTries; ++tries) {
    Snapshot again = ReadSnapshot(handle.Get(), directory);
    if (again == snapshot) break;
    snapshot = std::move(again);
  }
  if (EditCutShort(snapshot)) {
    throw CommandError(directory + ": an edit was cut short by a stop; run olmedit there to " +
                       "roll it back");
  }
  return DecodeWorldFiles(snapshot.files);
}
