// Running check, export and import: what each prints, writes and exits with.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <new>
#include <nlohmann/json.hpp>
#include <ostream>
#include <streambuf>

#include "commands/commands.h"
#include "commands/file_io.h"
#include "commands/import_change.h"
#include "commands/replacement.h"
#include "files/files.h"
#include "files/lock.h"

namespace {

std::string CountLine(std::size_t count) {
  if (count == 0) return "no problems";
  return std::to_string(count) + (count == 1 ? " problem" : " problems");
}

std::string PlaceName(const Problem& problem) {
  switch (problem.place) {
    case Problem::Place::WorldFile: return "WORLD.DAT";
    case Problem::Place::MapFile: return "MAP.DAT";
    case Problem::Place::World: return "world";
    case Problem::Place::Map: return "map";
  }
  return "";
}

nlohmann::json ProblemAsJson(const Problem& problem) {
  nlohmann::json entry = {{"place", PlaceName(problem)}};
  if (problem.place == Problem::Place::Map) entry["map"] = problem.map;
  if (problem.x != 0 || problem.y != 0) {
    entry["x"] = problem.x;
    entry["y"] = problem.y;
  }
  entry["code"] = problem.code;
  if (!problem.file.empty()) entry["file"] = problem.file;
  entry["message"] = problem.text;
  return entry;
}

// The problems as a JSON array, one entry at a time, as a whole array's
// dump with an indent of 2 writes them.
class JsonProblems {
 public:
  void Add(const Problem& problem) {
    // Texts from the files are bytes of code page 437, not UTF-8: the
    // writer escapes what is not valid rather than failing.
    const std::string entry =
        ProblemAsJson(problem).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    text_ += text_.empty() ? "[\n  " : ",\n  ";
    for (const char character : entry) {
      text_ += character;
      if (character == '\n') text_ += "  ";
    }
  }
  std::string Take() { return text_.empty() ? "[]" : std::move(text_) + "\n]"; }

 private:
  std::string text_;
};

// The lines are gathered before any is printed: a read that met a change
// of the files runs again from the start.
// The scripts are looked for in the world's directory as named, following
// a link; only a regular file counts.
ScriptFileThere ScriptFilesIn(const std::string& directory) {
  return [directory](const std::string& name) {
    struct stat status {};
    return ::stat((directory + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
  };
}

int RunCheck(const CommandLine& line, std::ostream& out, std::ostream& err) {
  std::string text;
  std::string note;
  std::size_t count = 0;
  try {
    ReadWorldDirectory(
        line.directory,
        [&](const WorldSource& world) {
          count = 0;
          text.clear();
          JsonProblems json;
          CheckWorld(
              world,
              [&](const Problem& problem) {
                ++count;
                if (line.json) {
                  json.Add(problem);
                } else {
                  text += ProblemLine(problem) + "\n";
                }
              },
              ScriptFilesIn(line.directory));
          text += line.json ? json.Take() + "\n" : CountLine(count) + "\n";
        },
        &note);
  } catch (const CommandError& error) {
    err << "olmedit: " << error.what() << "\n";
    return 2;
  }
  if (!note.empty()) err << "olmedit: " << Printable(note) << "\n";
  out << text;
  return count == 0 ? 0 : 1;
}

// Passes the progress on, minding whether its last line is ended.
class ProgressLine : public std::streambuf {
 public:
  explicit ProgressLine(std::ostream& to) : to_(to) {}
  bool Open() const { return open_; }

 private:
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(0);
    open_ = traits_type::to_char_type(character) != '\n';
    to_.put(traits_type::to_char_type(character));
    return to_ ? character : traits_type::eof();
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (count > 0) open_ = text[count - 1] != '\n';
    to_.write(text, count);
    return to_ ? count : 0;
  }
  int sync() override { return to_.flush() ? 0 : -1; }

  std::ostream& to_;
  bool open_ = false;
};

// Only maps that a number can name make a world: a MAP.DAT of more records
// is damaged, and an export of a part of it would leave maps out unsaid.
void RefuseUnreachableMaps(const WorldOutline& world, const std::string& directory) {
  if (world.map_count <= kHighestMapNumber) return;
  throw CommandError(JoinPath(directory, kMapFile) + ": holds " + std::to_string(world.map_count) +
                     " maps, more than the " + std::to_string(kHighestMapNumber) +
                     " that a map number can name; olmedit check tells more");
}

void WriteFormat(const CommandLine& line, const WorldSource& world, ExportDirectory& out,
                 std::ostream* progress) {
  if (progress == nullptr) {
    line.format->write(world, out, ExportRequest{line.format_flags, nullptr});
    return;
  }
  ProgressLine counted(*progress);
  std::ostream counting(&counted);
  try {
    line.format->write(world, out, ExportRequest{line.format_flags, &counting});
  } catch (const CommandError&) {
    // The message of what stopped the export starts a line of its own.
    if (counted.Open()) *progress << "\n";
    throw;
  }
}

// The export's directory is made once the world is found readable, and
// emptied again when the files changed while they were read.
void RunExport(const CommandLine& line, std::ostream* progress) {
  std::optional<ExportDirectory> out;
  ReadWorldDirectory(line.directory, [&](const WorldSource& world) {
    RefuseUnreachableMaps(world.Outline(), line.directory);
    if (out) {
      out->Discard();
    } else {
      out.emplace(line.target, line.force);
    }
    WriteFormat(line, world, *out, progress);
  });
  out->Finish();
}

// The working directory for a while: the editor's lock and the world's files
// are those of the current directory.
class EnteredDirectory {
 public:
  explicit EnteredDirectory(const std::string& path)
      : previous_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    if (previous_.Get() < 0) FailWith(".", errno);
    if (::chdir(path.c_str()) < 0) FailWith(path, errno);
  }
  ~EnteredDirectory() {
    if (::fchdir(previous_.Get()) < 0) {
      // Nothing is left to do in a directory of our own; the run ends soon.
    }
  }
  EnteredDirectory(const EnteredDirectory&) = delete;
  EnteredDirectory& operator=(const EnteredDirectory&) = delete;

 private:
  Descriptor previous_;
};

struct HeldLock {
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  explicit HeldLock(const std::string& directory) {
    if (!LockWorldDirectories({kWorldFile, kMapFile})) {
      throw CommandError(directory + ": another olmedit is editing the world in this directory");
    }
  }
  ~HeldLock() { UnlockWorldDirectories(); }
};

// import writes only over what it may: plain files of one name, and those
// only with --force.
void RefuseToReplace(const std::string& directory, bool force) {
  for (const std::string_view file : {kWorldFile, kMapFile}) {
    const std::string name(file);
    struct stat status {};
    if (::lstat(name.c_str(), &status) < 0) {
      if (errno == ENOENT) continue;
      FailWith(JoinPath(directory, name), errno);
    }
    const std::string shown = JoinPath(directory, name);
    if (S_ISLNK(status.st_mode)) {
      throw CommandError(shown + ": a symbolic link; import replaces the file and would cut the " +
                         "link, so import into the directory that holds the file");
    }
    if (!S_ISREG(status.st_mode)) throw CommandError(shown + ": not a regular file");
    if (status.st_nlink > 1) {
      throw CommandError(shown + ": has " + std::to_string(status.st_nlink) +
                         " names (hard links); import replaces the file and would cut the " +
                         "others off it, so import where the file has one name");
    }
    if (!force) throw CommandError(shown + ": already there; import --force replaces it");
  }
}

// A fresh clone has the text form but no world yet: its directory is made.
void MakeDirectoryIfMissing(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) < 0 && errno != EEXIST) FailWith(path, errno);
}

// The maps that the check of the text form keeps for the writing, at most
// this many bytes of them: a world of some 2500 maps is read once, a larger
// one's maps past those again, a few at a time, so that what import holds
// stays the same however large the world.
constexpr std::size_t kMapsKeptBytes = 16 * 1024 * 1024;

struct KeptMap {
  MapRecord map;
  std::size_t record_bytes;
};

// The text form is read to check all of it before anything is written, and
// the maps it did not keep read again as MAP.NEW is written (or, into a
// world with a journal, as the change is made). A text form changed in
// between is refused, its new state unread.
void RunImport(const CommandLine& line) {
  const TextFormDirectory input(line.target);
  std::vector<KeptMap> kept;
  kept.reserve(kMapsKeptBytes / sizeof(KeptMap));  // pages are taken only as maps fill them
  const WorldOutline world = ImportTextForm(
      input, line.target, [&](std::int64_t, const MapRecord& map, std::size_t record_bytes) {
        if (kept.size() < kept.capacity()) {
          kept.push_back({map, record_bytes});
        }
      });
  const Bytes world_file = WorldFileBytes(world);
  MakeDirectoryIfMissing(line.directory);
  const EnteredDirectory entered(line.directory);
  const HeldLock lock(line.directory);
  FinishInterruptedImport();
  RefuseToReplace(line.directory, line.force);
  const MapsReader read_maps = [&](const RecordSink& record) {
    for (std::size_t k = 0; k < kept.size(); ++k) {
      record(static_cast<std::int64_t>(k) + 1, kept[k].map, kept[k].record_bytes);
    }
    const WorldOutline again =
        ImportTextForm(input, line.target, record, static_cast<std::int64_t>(kept.size()) + 1);
    if (WorldFileBytes(again) != world_file || again.map_count != world.map_count ||
        again.has_map_file != world.has_map_file) {
      throw CommandError(line.target + ": changed while it was read; import it again");
    }
  };
  if (ImportAsChange(world, world_file, read_maps, line.directory)) return;
  const auto write_maps = [&](NewMapFile& maps) {
    read_maps([&](std::int64_t, const MapRecord& map, std::size_t record_bytes) {
      MapBytes bytes{};
      EncodeMapRecord(map, bytes);
      maps.Append(std::span(bytes).first(record_bytes));
    });
  };
  ReplaceWorldFiles(world_file, world.has_map_file ? write_maps : MapsWriter());
}

// ---- git's drivers

// The largest data file that diff and merge read: the most maps a number names.
constexpr std::size_t kLargestDataFile =
    static_cast<std::size_t>(kHighestMapNumber) * kMapRecordSize;

struct PathParts {
  std::string directory;
  std::string name;
};

PathParts SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

Bytes ReadDataFile(const std::string& path) {
  const PathParts parts = SplitPath(path);
  const Descriptor directory = OpenDirectory(parts.directory);
  std::optional<Bytes> bytes = ReadRegularFile(directory.Get(), parts.name, path, kLargestDataFile,
                                               "larger than any WORLD.DAT or MAP.DAT");
  if (!bytes) FailWith(path, ENOENT);
  return std::move(*bytes);
}

std::string KindUnknown(const std::string& path, std::size_t size) {
  return path + ": neither a WORLD.DAT nor a MAP.DAT by its name or its size (" +
         std::to_string(size) + " bytes)";
}

void RunDiff(const CommandLine& line, std::ostream& out) {
  const std::string& path = line.files.front();
  const Bytes bytes = ReadDataFile(path);
  const std::optional<DataFileKind> kind = KindOfDataFile(path, bytes.size());
  if (!kind) throw CommandError(KindUnknown(path, bytes.size()));
  out << DiffText(*kind, bytes);
}

// The merged file takes OURS's place in one step: written and flushed under
// a name of its own beside it, then renamed over it.
void ReplaceOurs(const std::string& path, const Bytes& bytes) {
  const PathParts parts = SplitPath(path);
  struct stat status {};
  if (::lstat(path.c_str(), &status) < 0) FailWith(path, errno);
  if (!S_ISREG(status.st_mode)) throw CommandError(path + ": not a regular file");
  // Made anew beside it with its mode, owner and group, through the file
  // layer's replacement protocol.
  Worded(path, [&] {
    RecordFile merged;
    CreateReplacement(merged, path, "." + parts.name + ".olmedit-merge", 1, LinkAtTarget::Replace);
    WriteBytesAt(merged, 0, bytes);
    ReplaceWithRecordFile(merged);
  });
}

// 0 merged, 1 merged with conflicts (ours kept in each), 2 not merged.
int RunMerge(const CommandLine& line, std::ostream& err) {
  std::array<Bytes, 3> files;
  std::optional<DataFileKind> kind;
  try {
    for (std::size_t i = 0; i < files.size(); ++i) {
      files[i] = ReadDataFile(line.files[i]);
      if (!kind) kind = KindOfDataFile(line.files[i], files[i].size());
    }
    if (!kind) throw CommandError(KindUnknown(line.files[1], files[1].size()));
  } catch (const CommandError& error) {
    err << "olmedit: " << error.what() << "\n";
    return 2;
  }
  MergeResult result;
  try {
    result = MergeDataFiles(*kind, files[0], files[1], files[2]);
  } catch (const CommandError& error) {
    err << "olmedit: " << Printable(line.files[1]) << " not merged: " << error.what() << "\n";
    return 2;
  }
  if (result.merged != files[1]) {
    try {
      ReplaceOurs(line.files[1], result.merged);
    } catch (const CommandError& error) {
      err << "olmedit: " << error.what() << "\n";
      return 2;
    }
  }
  for (const std::string& conflict : result.conflicts) err << Printable(conflict) << "\n";
  if (result.conflicts.empty()) return 0;
  err << "olmedit: " << result.conflicts.size()
      << (result.conflicts.size() == 1 ? " conflict" : " conflicts")
      << ", each left as ours has it\n";
  return 1;
}

}  // namespace

int RunCommand(const CommandLine& line, std::ostream& out, std::ostream& err,
               std::ostream* progress) {
#ifdef M_ARENA_MAX
  // The commands work on a thread a core; an allocator's arena of each one's
  // own would reserve 64 MB of address space each, which a memory limit
  // (ulimit -v) counts whole.
  mallopt(M_ARENA_MAX, 4);
#endif
  try {
    switch (line.command) {
      case Command::Check: return RunCheck(line, out, err);
      case Command::Export: RunExport(line, progress); return 0;
      case Command::Import: RunImport(line); return 0;
      case Command::Diff: RunDiff(line, out); return 0;
      case Command::Merge: return RunMerge(line, err);
      case Command::Edit:
      case Command::Help:
      case Command::Version: break;
    }
    err << "olmedit: this command runs in the entry\n";
    return 70;
  } catch (const CommandError& error) {
    err << "olmedit: " << error.what() << "\n";
    return line.command == Command::Merge ? 2 : 1;
  } catch (const std::bad_alloc&) {
    // What was begun is taken away on the way out, as for any failure.
    err << "olmedit: not enough memory; a limit on it (ulimit -v) may be too low\n";
    return line.command == Command::Check || line.command == Command::Merge ? 2 : 1;
  }
}
