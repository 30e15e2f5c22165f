// A world's two files in memory, every byte kept, and reading them from a
// directory, map by map, while an editor may be writing them.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <thread>

#include "commands/commands.h"
#include "commands/file_io.h"
#include "commands/replacement.h"
#include "files/lock.h"
#include "journal/journal.h"
#include "session/world_session.h"

namespace {

constexpr const char* kEditJournal = "JOURNAL.DAT";

// How long a read waits for a change that an editor (or an import) is
// making to be whole, in pauses that grow to kLongestPause.
constexpr std::chrono::milliseconds kWaitForChanges{5000};
constexpr std::chrono::milliseconds kLongestPause{50};

// What says whether the files changed while they were read: the editor
// appends a change to its journal before it writes the files and a mark
// after, and an import renames new files into place while its plan is there.
struct Stamp {
  std::optional<Bytes> journal;
  ino_t world = 0;  // 0: not there
  ino_t maps = 0;
  bool import_plan = false;
  bool operator==(const Stamp&) const = default;
};

ino_t InodeOf(int directory, std::string_view name) {
  struct stat status {};
  return ::fstatat(directory, std::string(name).c_str(), &status, 0) == 0 ? status.st_ino : 0;
}

Stamp ReadStamp(int directory, const std::string& path) {
  Stamp stamp;
  stamp.import_plan = ImportStoppedHalfway(directory);
  stamp.world = InodeOf(directory, kWorldFile);
  stamp.maps = InodeOf(directory, kMapFile);
  stamp.journal = ReadRegularFile(directory, kEditJournal, JoinPath(path, kEditJournal));
  return stamp;
}

WorldOutline OutlineOf(std::span<const std::uint8_t> world_file,
                       std::optional<std::uint64_t> maps) {
  WorldOutline outline;
  WorldRecordBytes record{};
  const std::size_t kept = std::min(world_file.size(), kWorldRecordSize);
  std::copy_n(world_file.begin(), kept, record.begin());
  DecodeWorld(record, outline.grid);
  outline.world_file_bytes = kept;
  outline.world_trailing.assign(world_file.begin() + static_cast<long>(kept), world_file.end());
  outline.has_map_file = maps.has_value();
  if (maps) {
    outline.map_count = static_cast<std::int64_t>((*maps + kMapRecordSize - 1) / kMapRecordSize);
    const std::uint64_t rest = *maps % kMapRecordSize;
    outline.last_record_bytes = rest == 0 ? kMapRecordSize : static_cast<std::size_t>(rest);
  }
  return outline;
}

// The world in a directory as it stands: WORLD.DAT read whole (it is small)
// and MAP.DAT open, its records read when asked.
class StoredWorld final : public WorldSource {
 public:
  StoredWorld(int directory, const std::string& path) : maps_shown_(JoinPath(path, kMapFile)) {
    std::optional<Bytes> world =
        ReadRegularFile(directory, kWorldFile, JoinPath(path, kWorldFile), kLargestWorldFile,
                        "far more than the 3200 of a world's file; no WORLD.DAT of more than " +
                            std::to_string(kLargestWorldFile) + " bytes is read");
    if (!world) {
      const std::string where = path == "." ? "the current directory" : path;
      throw CommandError(JoinPath(path, kWorldFile) + ": not there, so " + where +
                         " holds no world");
    }
    world_ = std::move(*world);
    maps_ = OpenRegularFile(directory, kMapFile, maps_shown_);
    outline_ = OutlineOf(world_, maps_ ? std::optional(maps_->size) : std::nullopt);
  }

  const WorldOutline& Outline() const override { return outline_; }

  MapRecord Map(std::int64_t number) const override {
    MapBytes bytes{};
    const std::size_t length =
        number == outline_.map_count ? outline_.last_record_bytes : kMapRecordSize;
    // A file cut shorter meanwhile reads as zeros; the stamp taken after tells.
    ReadAt(maps_->handle.Get(), static_cast<std::uint64_t>(number - 1) * kMapRecordSize,
           std::span(bytes).first(length), maps_shown_);
    MapRecord map;
    DecodeMapRecord(bytes, map);
    return map;
  }

  void ReadMaps(std::int64_t first, std::span<MapRecord> maps) const override {
    if (maps.empty()) return;
    const std::int64_t last = first + static_cast<std::int64_t>(maps.size()) - 1;
    const std::size_t length =
        (maps.size() - 1) * kMapRecordSize +
        (last == outline_.map_count ? outline_.last_record_bytes : kMapRecordSize);
    // Each thread keeps its buffer from one read to the next.
    thread_local Bytes bytes;
    bytes.assign(maps.size() * kMapRecordSize, 0);
    ReadAt(maps_->handle.Get(), static_cast<std::uint64_t>(first - 1) * kMapRecordSize,
           std::span(bytes).first(length), maps_shown_);
    for (std::size_t k = 0; k < maps.size(); ++k) {
      DecodeMapRecord(std::span(bytes).subspan(k * kMapRecordSize).first<kMapRecordSize>(),
                      maps[k]);
    }
  }

  MapCell CellOf(std::int64_t number, int x, int y) const override {
    // The cells lead the record, four bytes each, column by column.
    const std::size_t at = static_cast<std::size_t>((x - 1) * kMapRows + (y - 1)) * 4;
    const std::size_t length =
        number == outline_.map_count ? outline_.last_record_bytes : kMapRecordSize;
    std::array<std::uint8_t, 4> bytes{};
    if (at < length) {
      ReadAt(maps_->handle.Get(), static_cast<std::uint64_t>(number - 1) * kMapRecordSize + at,
             std::span(bytes).first(std::min<std::size_t>(4, length - at)), maps_shown_);
    }
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
  }

  journal::FileSizes Sizes() const {
    return {world_.size(), maps_ ? maps_->size : journal::kAbsent};
  }

  // The bytes of a data file from offset, as the journal's checks ask:
  // never more than the file holds, whatever the journal says.
  Bytes Read(journal::DataFile file, std::uint64_t offset, std::size_t length) const {
    if (file == journal::DataFile::World) {
      const std::size_t start = std::min<std::uint64_t>(offset, world_.size());
      const std::size_t end = start + std::min(length, world_.size() - start);
      return Bytes(world_.begin() + static_cast<long>(start),
                   world_.begin() + static_cast<long>(end));
    }
    if (!maps_ || offset >= maps_->size) return {};
    Bytes bytes(static_cast<std::size_t>(std::min<std::uint64_t>(length, maps_->size - offset)));
    bytes.resize(ReadAt(maps_->handle.Get(), offset, bytes, maps_shown_));
    return bytes;
  }

 private:
  std::string maps_shown_;
  Bytes world_;
  std::optional<OpenedFile> maps_;
  WorldOutline outline_;
};

// What the journal's last change says of the files: none is unconfirmed,
// one is but the files hold a whole state (before it or after), or they
// hold a part of it (an editor is writing it, or a stop cut it short and
// the editor rolls it back when it next starts), or they are in no state
// that it can leave (another program changed them, or they came back from
// a backup: the editor keeps them and sets its journal aside).
enum class LastChange { Confirmed, Whole, Half, ChangedOutside };

LastChange LastChangeOf(const std::optional<Bytes>& journal_bytes, const StoredWorld& world) {
  if (!journal_bytes) return LastChange::Confirmed;
  const journal::JournalContents contents = journal::ReadJournal(*journal_bytes, kJournalLayout);
  const journal::JournalEntry* last = journal::UnconfirmedChange(contents);
  if (last == nullptr) return LastChange::Confirmed;
  const auto read = [&](journal::DataFile file, std::uint64_t offset, std::size_t length) {
    return world.Read(file, offset, length);
  };
  switch (journal::DecideRecovery(*last, world.Sizes(), read, kJournalLayout)) {
    case journal::Recovery::RollBack: return LastChange::Half;
    case journal::Recovery::Mismatch: return LastChange::ChangedOutside;
    default: return LastChange::Whole;
  }
}

// A read of the whole world that found the files changed when it was done
// is given the wait's whole time again, this many times: a long export
// beside an editor at work still ends. A world that keeps changing after
// that is refused.
constexpr int kRunsAgain = 3;

}  // namespace

WorldData DecodeWorldFiles(const WorldFiles& files) {
  WorldData world;
  const WorldOutline outline = OutlineOf(
      files.world, files.maps ? std::optional<std::uint64_t>(files.maps->size()) : std::nullopt);
  world.grid = outline.grid;
  world.world_file_bytes = outline.world_file_bytes;
  world.world_trailing = outline.world_trailing;
  world.has_map_file = outline.has_map_file;
  world.last_record_bytes = outline.last_record_bytes;
  if (!files.maps) return world;
  const Bytes& maps = *files.maps;
  for (std::size_t at = 0; at < maps.size(); at += kMapRecordSize) {
    MapBytes record_bytes{};
    const std::size_t length = std::min(kMapRecordSize, maps.size() - at);
    std::copy_n(maps.begin() + static_cast<long>(at), length, record_bytes.begin());
    DecodeMapRecord(record_bytes, world.maps.emplace_back());
  }
  return world;
}

WorldFiles EncodeWorldFiles(const WorldData& world) {
  WorldFiles files;
  files.world = WorldFileBytes(WorldInMemory(world).Outline());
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

Bytes WorldFileBytes(const WorldOutline& world) {
  const WorldRecordBytes record = EncodeWorld(world.grid);
  Bytes bytes(record.begin(), record.begin() + static_cast<long>(world.world_file_bytes));
  bytes.insert(bytes.end(), world.world_trailing.begin(), world.world_trailing.end());
  return bytes;
}

WorldInMemory::WorldInMemory(const WorldData& world) : world_(world) {
  outline_.grid = world.grid;
  outline_.world_file_bytes = world.world_file_bytes;
  outline_.world_trailing = world.world_trailing;
  outline_.has_map_file = world.has_map_file;
  outline_.map_count = world.MapCount();
  outline_.last_record_bytes = world.maps.empty() ? kMapRecordSize : world.last_record_bytes;
}

void WorldSource::ReadMaps(std::int64_t first, std::span<MapRecord> maps) const {
  for (std::size_t k = 0; k < maps.size(); ++k) maps[k] = Map(first + static_cast<std::int64_t>(k));
}

MapCell WorldSource::CellOf(std::int64_t number, int x, int y) const {
  return Map(number).Cell(x, y);
}

MapRecord WorldInMemory::Map(std::int64_t number) const {
  return world_.maps[static_cast<std::size_t>(number - 1)];
}

// An editor may change the files while they are read. What use read is
// whole when the stamp is the same after it as before, the files held a
// whole state, and no editor was still writing the journal's last change.
void ReadWorldDirectory(const std::string& path,
                        const std::function<void(const WorldSource& world)>& use,
                        std::string* note) {
  const Descriptor handle = OpenDirectory(path);
  const int directory = handle.Get();
  auto deadline = std::chrono::steady_clock::now() + kWaitForChanges;
  std::chrono::milliseconds pause{1};
  int runs_again = 0;
  Stamp before = ReadStamp(directory, path);
  for (;;) {
    // Under a plan the files may be half old, half new, or not there at all.
    const bool import_half_done = before.import_plan;
    std::optional<StoredWorld> world;
    if (!import_half_done) world.emplace(directory, path);
    const LastChange last = world ? LastChangeOf(before.journal, *world) : LastChange::Confirmed;
    // What a stop left is there to stay; what a live editor or import is
    // doing is soon done.
    const bool live = (import_half_done || last != LastChange::Confirmed) &&
                      WorldLockHeld(path, {kWorldFile, kMapFile});
    const bool waited_out = std::chrono::steady_clock::now() >= deadline;
    // An editor that holds the lock may yet write the rest of its last
    // change, while the journal stays as it is.
    const bool still_writing = last == LastChange::Whole && live && !waited_out;
    const bool readable = !import_half_done && last != LastChange::Half && !still_writing;
    if (readable && last == LastChange::ChangedOutside && note != nullptr) {
      *note = path + ": changed outside the editor during its last change: checked as " +
              "they are; the next olmedit there keeps them and sets JOURNAL.DAT aside as " +
              std::string(kSetAsideJournal);
    }
    if (readable) use(*world);
    Stamp after = ReadStamp(directory, path);
    const bool steady = after == before;
    if (steady && readable) return;
    if (steady && import_half_done && (!live || waited_out)) {
      throw CommandError(path + ": an import stopped before it finished; run olmedit " +
                         "there, or the import again, to finish it");
    }
    if (steady && last == LastChange::Half && (!live || waited_out)) {
      throw CommandError(path + ": an edit was cut short by a stop; run olmedit there to " +
                         "roll it back");
    }
    const auto now = std::chrono::steady_clock::now();
    // A long read that found the files changed is given the same time again.
    if (!steady && readable && ++runs_again <= kRunsAgain) {
      deadline = std::max(deadline, now + kWaitForChanges);
    } else if (!steady && now >= deadline) {
      throw CommandError(path + ": the files kept changing while they were read; " +
                         "try again when the editor there is idle");
    }
    if (!steady) pause = std::chrono::milliseconds{1};
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
    before = std::move(after);
  }
}
