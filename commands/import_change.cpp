#include "commands/import_change.h"

#include <fcntl.h>

#include "commands/file_io.h"
#include "files/files.h"
#include "journal/journal.h"
#include "session/world_session.h"
#include "state/exit.h"

namespace {

constexpr const char* kEditJournal = "JOURNAL.DAT";
// The label of the change, which the undo names: "Undone: import".
constexpr std::string_view kImportLabel = "import";

// Whether JOURNAL.DAT is the editor's journal: a file that is not holds no
// history to keep, and goes with the old files.
bool IsAJournal() {
  if (!RegularFileSize(kEditJournal)) return false;
  const std::optional<OpenedFile> file = OpenRegularFile(AT_FDCWD, kEditJournal, kEditJournal);
  if (!file) return false;
  Bytes header(journal::kHeaderSize);
  header.resize(ReadAt(file->handle.Get(), 0, header, kEditJournal));
  return header == journal::EncodeHeader();
}

// Whether the journal's entries can describe the replacement: the world
// screen's steps write WORLD.DAT's grid alone (and cut a longer file to it)
// and add or remove whole records of a MAP.DAT that is there before and after.
bool FitsTheJournal(const WorldOutline& world, const Bytes& world_file) {
  if (!IsAJournal()) return false;
  const std::optional<std::uint64_t> old_world = RegularFileSize(kWorldFile);
  const std::optional<std::uint64_t> old_maps = RegularFileSize(kMapFile);
  // A longer WORLD.DAT, as other software leaves one, is cut to its grid in
  // the same step, as any change of the grid cuts it, and the undo puts its
  // tail back.
  if (!old_world || *old_world < kWorldRecordSize || *old_world > kLargestWorldFile ||
      world_file.size() != kWorldRecordSize) {
    return false;
  }
  if (!old_maps || *old_maps % kMapRecordSize != 0 ||
      *old_maps / kMapRecordSize > static_cast<std::uint64_t>(kHighestMapNumber)) {
    return false;
  }
  return world.has_map_file && !world.LastMapIsPartial();
}

}  // namespace

bool ImportAsChange(const WorldOutline& world, const Bytes& world_file, const MapsReader& read_maps,
                    const std::string& directory) {
  if (!FitsTheJournal(world, world_file)) return false;
  WorldChange change;
  change.label = std::string(kImportLabel);
  change.history = kWorldHistory;
  change.writes.push_back({journal::DataFile::World, 0, world_file});
  read_maps([&](std::int64_t number, const MapRecord& map, std::size_t) {
    SetMapRecord(change, static_cast<int>(number), map);
  });
  SetMapCount(change, static_cast<int>(world.map_count));
  try {
    // A failed step is worded as the commands word theirs; what it left,
    // the next start completes or rolls back, as it does an edit's.
    const FailedStepsToCaller to_caller;
    WorldSession session;
    // A change that a stop cut short is completed or rolled back first,
    // and a journal that the files do not fit is set aside, as the editor
    // does at its start.
    session.Recover();
    session.Commit(change);
  } catch (const FileStepFailure& failure) {
    throw CommandError(directory + ": the import stopped halfway, which the next olmedit there " +
                       "completes or rolls back: " + SystemError(failure.os_error));
  } catch (const ProgramExit& exit) {
    std::string report = exit.report;
    while (!report.empty() && report.back() == '\n') report.pop_back();
    throw CommandError(directory + ": the import stopped halfway (" + report +
                       "), which the next olmedit there completes or rolls back");
  }
  return true;
}
