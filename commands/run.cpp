// Running check, export and import: what each prints, writes and exits with.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <ostream>
#include <streambuf>

#include "commands/commands.h"
#include "commands/file_io.h"
#include "commands/replacement.h"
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

nlohmann::json ProblemsAsJson(const std::vector<Problem>& problems) {
  nlohmann::json list = nlohmann::json::array();
  for (const Problem& problem : problems) {
    nlohmann::json entry = {{"place", PlaceName(problem)}};
    if (problem.place == Problem::Place::Map) entry["map"] = problem.map;
    if (problem.x != 0 || problem.y != 0) {
      entry["x"] = problem.x;
      entry["y"] = problem.y;
    }
    entry["code"] = problem.code;
    entry["message"] = problem.text;
    list.push_back(std::move(entry));
  }
  return list;
}

int RunCheck(const CommandLine& line, std::ostream& out, std::ostream& err) {
  WorldData world;
  std::string note;
  try {
    world = LoadWorldDirectory(line.directory, &note);
  } catch (const CommandError& error) {
    err << "olmedit: " << error.what() << "\n";
    return 2;
  }
  if (!note.empty()) err << "olmedit: " << Printable(note) << "\n";
  const std::vector<Problem> problems = CheckWorld(world);
  if (line.json) {
    // Texts from the files are bytes of code page 437, not UTF-8: the
    // writer escapes what is not valid rather than failing.
    out << ProblemsAsJson(problems).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
        << "\n";
  } else {
    for (const Problem& problem : problems) out << ProblemLine(problem) << "\n";
    out << CountLine(problems.size()) << "\n";
  }
  return problems.empty() ? 0 : 1;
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

void RunExport(const CommandLine& line, std::ostream* progress) {
  const WorldData world = LoadWorldDirectory(line.directory);
  ExportDirectory out(line.target);
  if (progress == nullptr) {
    line.format->write(world, out, ExportRequest{line.format_flags, nullptr});
  } else {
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
  out.Finish();
}

// The text files of the form in directory: world.txt and map-*.txt; other
// files (a README, version control's own) are left alone.
TextFiles ReadTextForm(const std::string& directory) {
  const Descriptor handle = OpenDirectory(directory);
  DIR* listing = ::fdopendir(::dup(handle.Get()));
  if (listing == nullptr) FailWith(directory, errno);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "world.txt" || (name.starts_with("map-") && name.ends_with(".txt"))) {
      names.push_back(name);
    }
  }
  ::closedir(listing);
  TextFiles files;
  for (const std::string& name : names) {
    const std::optional<Bytes> bytes =
        ReadRegularFile(handle.Get(), name, JoinPath(directory, name));
    if (bytes) files[name] = std::string(bytes->begin(), bytes->end());
  }
  return files;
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

// import writes only over what it may: plain files, and those only with --force.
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
    if (!force) throw CommandError(shown + ": already there; import --force replaces it");
  }
}

// A fresh clone has the text form but no world yet: its directory is made.
void MakeDirectoryIfMissing(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) < 0 && errno != EEXIST) FailWith(path, errno);
}

void RunImport(const CommandLine& line) {
  const WorldData world = ImportTextForm(ReadTextForm(line.target), line.target);
  const WorldFiles files = EncodeWorldFiles(world);
  MakeDirectoryIfMissing(line.directory);
  const EnteredDirectory entered(line.directory);
  const HeldLock lock(line.directory);
  FinishInterruptedImport();
  RefuseToReplace(line.directory, line.force);
  ReplaceWorldFiles(files);
}

}  // namespace

int RunCommand(const CommandLine& line, std::ostream& out, std::ostream& err,
               std::ostream* progress) {
  try {
    switch (line.command) {
      case Command::Check: return RunCheck(line, out, err);
      case Command::Export: RunExport(line, progress); return 0;
      case Command::Import: RunImport(line); return 0;
      case Command::Edit:
      case Command::Help:
      case Command::Version: break;
    }
    err << "olmedit: this command runs in the entry\n";
    return 70;
  } catch (const CommandError& error) {
    err << "olmedit: " << error.what() << "\n";
    return 1;
  }
}
