// A world's two files in memory, every byte kept, and reading them from a
// directory while an editor may be writing them.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "commands/commands.h"
#include "commands/file_io.h"
#include "commands/replacement.h"
#include "files/lock.h"
#include "journal/journal.h"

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

// What the journal's last change, when it is not marked whole, says of the
// files: they hold a part of it (an editor is writing it, or a stop cut it
// short and the editor rolls it back when it next starts), or they are in no
// state that it can leave (another program changed them, or they came back
// from a backup: the editor keeps them and sets its journal aside).
enum class EditState { Whole, HalfDone, ChangedOutside };

EditState EditStateOf(const std::optional<Bytes>& journal_bytes, const WorldFiles& files) {
  if (!journal_bytes) return EditState::Whole;
  const journal::JournalContents contents = journal::ReadJournal(*journal_bytes, kJournalLayout);
  const journal::JournalEntry* last = journal::UnconfirmedChange(contents);
  if (last == nullptr) return EditState::Whole;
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
  switch (journal::DecideRecovery(*last, sizes, read, kJournalLayout)) {
    case journal::Recovery::RollBack: return EditState::HalfDone;
    case journal::Recovery::Mismatch: return EditState::ChangedOutside;
    default: return EditState::Whole;
  }
}

// Files read between two equal stamps are whole, unless an import or a
// change that was begun before the first stamp was still under way.
WorldFiles ReadWholeWorldFiles(int directory, const std::string& path, std::string* note) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitForChanges;
  std::chrono::milliseconds pause{1};
  Stamp before = ReadStamp(directory, path);
  for (;;) {
    // Under a plan the files may be half old, half new, or not there at all.
    WorldFiles files;
    if (!before.import_plan) files = ReadWorldFiles(directory, path);
    Stamp after = ReadStamp(directory, path);
    const bool steady = after == before;
    const bool import_half_done = steady && after.import_plan;
    const EditState edit =
        steady && !import_half_done ? EditStateOf(after.journal, files) : EditState::Whole;
    const bool edit_half_done = edit == EditState::HalfDone;
    if (steady && !import_half_done && !edit_half_done) {
      if (edit == EditState::ChangedOutside && note != nullptr) {
        *note = path + ": changed outside the editor during its last change: checked as " +
                "they are; the next olmedit there keeps them and sets JOURNAL.DAT aside as " +
                std::string(kSetAsideJournal);
      }
      return files;
    }
    // What a stop left is there to stay; what a live editor or import is
    // doing is soon done.
    const bool live = WorldLockHeld(path, {kWorldFile, kMapFile});
    const bool waited_out = std::chrono::steady_clock::now() >= deadline;
    if (import_half_done && (!live || waited_out)) {
      throw CommandError(path + ": an import stopped before it finished; run olmedit " +
                         "there, or the import again, to finish it");
    }
    if (edit_half_done && (!live || waited_out)) {
      throw CommandError(path + ": an edit was cut short by a stop; run olmedit there to " +
                         "roll it back");
    }
    if (waited_out) {
      throw CommandError(path + ": the files kept changing while they were read; " +
                         "try again when the editor there is idle");
    }
    if (!steady) pause = std::chrono::milliseconds{1};
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
    before = std::move(after);
  }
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

// An editor may change the files while they are read: they are read again
// until nothing changed meanwhile and the editor's last change is whole.
WorldData LoadWorldDirectory(const std::string& directory, std::string* note) {
  const Descriptor handle = OpenDirectory(directory);
  return DecodeWorldFiles(ReadWholeWorldFiles(handle.Get(), directory, note));
}
