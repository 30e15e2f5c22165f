// The commands that run without a terminal: the command line, and check,
// export and import on a world's directory. They read and write the world's
// files with plain system calls and never use the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "format/map_record.h"
#include "format/position.h"
#include "format/world_grid.h"

struct NewDirectory;  // files/files.h

// A text as a one-line message shows it: a control byte (a line break, an
// escape) as \xHH, so that the message stays one line and sets nothing in
// the terminal. A path or an argument of the user's goes into a message so.
std::string Printable(std::string_view text);

// What a command could not do; the text names the file and what went wrong.
// It is shown as Printable shows it, so that a path holding a line break
// or an escape cannot make it two lines or set the terminal.
struct CommandError : std::runtime_error {
  explicit CommandError(std::string_view what) : std::runtime_error(Printable(what)) {}
};

// ---- A world in memory, as its two files hold it, every byte kept.

using Bytes = std::vector<std::uint8_t>;

struct WorldData {
  WorldGrid grid;  // WORLD.DAT's first 3200 bytes; 0 past a short file
  std::size_t world_file_bytes = kWorldRecordSize;  // WORLD.DAT's length when that is less
  Bytes world_trailing;                             // WORLD.DAT's bytes past the first 3200
  bool has_map_file = false;                        // MAP.DAT exists
  std::vector<MapRecord> maps;                      // MAP.DAT's records: map k is maps[k - 1]
  // Bytes of the last record: less than a record when MAP.DAT ends in a part
  // of one, which maps holds with zeros past its end.
  std::size_t last_record_bytes = kMapRecordSize;

  int MapCount() const { return static_cast<int>(maps.size()); }
  bool LastMapIsPartial() const { return !maps.empty() && last_record_bytes < kMapRecordSize; }
};

// The bytes of WORLD.DAT and MAP.DAT (nullopt: the file is not there).
struct WorldFiles {
  Bytes world;
  std::optional<Bytes> maps;
  bool operator==(const WorldFiles&) const = default;
};

WorldData DecodeWorldFiles(const WorldFiles& files);
WorldFiles EncodeWorldFiles(const WorldData& world);

// ---- A world as check and export read it: a few maps at a time.

// The highest map number there can be: a world position and a warp hold a
// map's number in 16 bits, signed. A MAP.DAT of more records holds maps that
// nothing can reach, and no editor made it.
constexpr int kHighestMapNumber = 32767;
// The largest WORLD.DAT that is read is kLargestWorldFile (format/world_grid.h).

// All of a world but its maps' contents: WORLD.DAT, and how MAP.DAT is made.
struct WorldOutline {
  WorldGrid grid;
  std::size_t world_file_bytes = kWorldRecordSize;
  Bytes world_trailing;
  bool has_map_file = false;
  // MAP.DAT's records, a partial last one counted; it may pass kHighestMapNumber.
  std::int64_t map_count = 0;
  std::size_t last_record_bytes = kMapRecordSize;

  bool LastMapIsPartial() const { return map_count > 0 && last_record_bytes < kMapRecordSize; }
};

// The bytes of WORLD.DAT that an outline describes.
Bytes WorldFileBytes(const WorldOutline& world);

// A world whose maps are read one at a time when asked, so that what a
// command holds does not grow with MAP.DAT.
class WorldSource {
 public:
  virtual ~WorldSource() = default;
  virtual const WorldOutline& Outline() const = 0;
  // Map number 1 to Outline().map_count (a partial record with zeros past
  // its end). Safe to call from several threads at once; throws
  // CommandError when the file cannot be read.
  virtual MapRecord Map(std::int64_t number) const = 0;
  // Maps first to first + maps.size() - 1, as Map gives each; a source on
  // disk reads them with one read. Safe to call from several threads at once.
  virtual void ReadMaps(std::int64_t first, std::span<MapRecord> maps) const;
  // The cell (x, y), 1 to 80 and 1 to 20, of a map, as Map(number) has it;
  // a source on disk reads only the cell's bytes.
  virtual MapCell CellOf(std::int64_t number, int x, int y) const;
};

// A world held in memory, as a source.
class WorldInMemory final : public WorldSource {
 public:
  explicit WorldInMemory(const WorldData& world);
  const WorldOutline& Outline() const override { return outline_; }
  MapRecord Map(std::int64_t number) const override;

 private:
  const WorldData& world_;
  WorldOutline outline_;
};

// Reads the world in directory, between the changes of an editor that may be
// running there, and hands it to use: a change or an import under way is
// waited for. use may run more than once: when the files changed while it
// read them it runs again, and each run must start afresh. Throws
// CommandError when WORLD.DAT is missing, when either file is not a regular
// file or does not read, when WORLD.DAT is larger than kLargestWorldFile,
// when an import stopped before it finished (the files may then be half
// old, half new) or the editor's journal holds an edit that a stop cut short
// and nothing holds the lock to finish it, and when the files keep changing.
// Files that the journal's unconfirmed last change cannot have left, which
// the editor keeps as they are, are read, and note, when given, says so.
void ReadWorldDirectory(const std::string& directory,
                        const std::function<void(const WorldSource& world)>& use,
                        std::string* note = nullptr);

// ---- check: what is wrong with a world.

struct Problem {
  enum class Place { WorldFile, MapFile, World, Map };
  Place place;
  int map = 0;       // the map, for Place::Map
  int x = 0, y = 0;  // the world position or the map's cell; 0 when the problem has none
  std::string code;  // a stable name for tools: "warp-to-solid-cell"
  std::string text;  // for the author: "warp to (3,4) of map 2 lands on a solid cell"
  std::string file;  // the script file a script-file-missing problem names
};

// Whether the script file name is a regular file of the world's directory.
using ScriptFileThere = std::function<bool(const std::string& name)>;

// Hands report every problem, sorted: the files, then world positions, then
// maps by number, each by position (x, then y). It reads the maps a few at a
// time, on a thread a core, and a warp's target cell when it needs it; what
// it holds does not grow with the world. The maps past
// kHighestMapNumber, which nothing can reach, are one problem of MAP.DAT.
// With script_file_there, each script file that a hotspot which runs a
// script, or a map's random script, names and that is not there is a
// problem (script-file-missing) at each place that names it; each name is
// asked about once, and never from two threads at once.
void CheckWorld(const WorldSource& world, const std::function<void(const Problem&)>& report,
                const ScriptFileThere& script_file_there = {});
std::string ProblemLine(const Problem& problem);  // "map 2 (5,7): ..."

// ---- The text form: one file for the world and one for each map.

using TextFiles = std::map<std::string, std::string>;  // file name to its UTF-8 text

// A text's bytes in double quotes, as the text form writes them: the
// characters of code page 437 as themselves in UTF-8; the controls, the
// no-break space (255), '"' and '\' escaped.
std::string Quoted(std::span<const std::uint8_t> bytes);

// The largest file of the text form that is read: a map's file is at most
// some 40 KB, world.txt some 300 KB.
constexpr std::size_t kLargestTextFile = 1024 * 1024;

// The text form's files, read one at a time.
class TextFormInput {
 public:
  virtual ~TextFormInput() = default;
  // The names of the form's files: world.txt and map-*.txt.
  virtual const std::vector<std::string>& Names() const = 0;
  // The text of one of them; throws CommandError when it cannot be read.
  // Safe to call from several threads at once.
  virtual std::string Read(const std::string& name) const = 0;
};

// The text form in a directory, as import reads it: a file that is not a
// regular file, a symbolic link among them, or one larger than
// kLargestTextFile is refused by its name, and none of its bytes is read.
class TextFormDirectory final : public TextFormInput {
 public:
  explicit TextFormDirectory(const std::string& path);  // throws CommandError
  ~TextFormDirectory() override;
  TextFormDirectory(const TextFormDirectory&) = delete;
  TextFormDirectory& operator=(const TextFormDirectory&) = delete;
  const std::vector<std::string>& Names() const override { return names_; }
  std::string Read(const std::string& name) const override;

 private:
  std::string path_;                // as the user named it
  int handle_ = -1;                 // open on it
  std::vector<std::string> names_;  // the form's files there
};

TextFiles ExportTextForm(const WorldData& world);
// Reads and checks the whole text form, the maps' files a few at a time on a
// thread a core, and hands each map to record in order with the bytes of its
// record that MAP.DAT holds. A fault in two files is told of the first.
// Throws CommandError naming the file (in directory), the line and what is
// wrong.
using RecordSink =
    std::function<void(std::int64_t number, const MapRecord& map, std::size_t record_bytes)>;
// Maps before from are checked by their names alone, not read again.
WorldOutline ImportTextForm(const TextFormInput& input, const std::string& directory,
                            const RecordSink& record, std::int64_t from = 1);
WorldData ImportTextForm(const TextFiles& files, const std::string& directory = ".");

// ---- export: a format is one entry of a table.

// The new directory an export writes into. The files go in under fresh names
// into a hidden directory beside it, which takes the directory's name only
// once every file is on disk, so a stop leaves no half-written export (the
// file layer's NewDirectory). Each export leaves a marker in it, by which a
// later export --force knows a directory that it may replace.
constexpr std::string_view kExportMarker = ".olmedit-export";

class ExportDirectory {
 public:
  // Throws CommandError when path exists, unless replace is set and it is
  // an earlier export (it holds the marker).
  explicit ExportDirectory(const std::string& path, bool replace = false);
  ~ExportDirectory();  // removes what an unfinished export wrote
  ExportDirectory(const ExportDirectory&) = delete;
  ExportDirectory& operator=(const ExportDirectory&) = delete;

  // A new file (name without a slash), written and flushed to disk.
  void WriteFile(std::string_view name, std::span<const std::uint8_t> bytes);
  void WriteFile(std::string_view name, std::string_view text);
  void Discard();  // removes every file written so far, to start again
  // Gives the directory its name: in one step over an earlier export,
  // which is then removed.
  void Finish();

 private:
  std::string path_;                         // as the user named it
  std::unique_ptr<NewDirectory> directory_;  // what is built, and where
};

struct ExportRequest {
  std::vector<std::string> flags;    // the format's own flags given, as "--utf8"
  std::ostream* progress = nullptr;  // standard error when it is a terminal, else none
};

struct ExportFormat {
  std::string_view name;                // as given to --format
  std::string_view summary;             // one line for --help
  std::vector<std::string_view> flags;  // the flags of its own that it takes, as "--utf8"
  void (*write)(const WorldSource& world, ExportDirectory& out, const ExportRequest& request);
};

// The text form as an export format.
void WriteTextForm(const WorldSource& world, ExportDirectory& out, const ExportRequest& request);
// The atlas as export formats: a web site, PNG pictures, and ANSI art in
// code page 437 or, with --utf8, in UTF-8.
void WriteHtmlAtlas(const WorldSource& world, ExportDirectory& out, const ExportRequest& request);
void WritePngAtlas(const WorldSource& world, ExportDirectory& out, const ExportRequest& request);
void WriteAnsiAtlas(const WorldSource& world, ExportDirectory& out, const ExportRequest& request);

// ---- git's drivers: a data file as lines of text, and three versions merged.

enum class DataFileKind { World, Maps };

// The kind of a world's file: from its name (WORLD.DAT, MAP.DAT, in any case,
// also at the end of a name such as git's temporary files have), else from
// its size (WORLD.DAT's record, or whole records of MAP.DAT); none when
// neither tells.
std::optional<DataFileKind> KindOfDataFile(std::string_view path, std::uint64_t size);

// The file as lines that name what each holds, one a cell, position, text or
// hotspot: "map 1 (3,4): '▓' light green on green, walkable". A change of
// one cell is a change of one line, which names the cell. Every byte of the
// file shows.
std::string DiffText(DataFileKind kind, std::span<const std::uint8_t> bytes);

// A three-way merge by the smallest parts the format has: each cell's glyph,
// colours and solid flag, each hotspot slot, a map's name, odds and scripts,
// each world position. A part changed on one side, or the same way on both,
// takes the change; changed differently, it keeps ours and is a conflict:
// "map 1 (3,4): ours glyph '▓', theirs glyph '░'". Maps added on both sides
// (past the base's end) are one conflict, and ours stay whole.
struct MergeResult {
  Bytes merged;
  std::vector<std::string> conflicts;  // one line each, in the order of the file
};
// Throws CommandError when a file is not of kind or is damaged: a MAP.DAT
// that is not whole records, a WORLD.DAT that is not 3200 bytes.
MergeResult MergeDataFiles(DataFileKind kind, std::span<const std::uint8_t> base,
                           std::span<const std::uint8_t> ours,
                           std::span<const std::uint8_t> theirs);

// ---- The command line.

enum class Command { Edit, Check, Export, Import, Diff, Merge, Help, Version };

struct CommandLine {
  Command command = Command::Edit;
  std::string directory = ".";            // the world's directory, DIR
  std::string target;                     // export's OUT, import's IN
  const ExportFormat* format = nullptr;   // export's format
  std::vector<std::string> format_flags;  // export's flags of that format
  bool json = false;                      // check --json
  bool force = false;                     // import --force, export --force
  std::vector<std::string> files;         // diff's FILE; merge's BASE, OURS and THEIRS
  bool mouse = true;                      // the editor without --no-mouse
};

// A command line that does not parse; the text is one line, without "olmedit: ".
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A usage error that says itself what to type, so it needs no pointer to --help.
struct MistypedCommand : UsageError {
  using UsageError::UsageError;
};

// The arguments after the program's name; the first format is the default.
CommandLine ParseCommandLine(std::span<const std::string> arguments,
                             std::span<const ExportFormat> formats);
std::string HelpText(std::span<const ExportFormat> formats);
std::string VersionText();

// Runs any command but Edit. Returns the exit code: 0 done; for check 1 when
// it found problems and 2 when the world cannot be read; for merge 1 when
// it met conflicts (listed on err) and 2 when a file cannot be merged; for
// the others 1 when they failed, with one line on err.
int RunCommand(const CommandLine& line, std::ostream& out, std::ostream& err,
               std::ostream* progress = nullptr);

// ---- import's replacement of both files as one change.

// Finishes an import into the current directory that a stop cut short
// between its renames, or drops what one stopped earlier left; the editor
// calls it after taking the lock. Throws CommandError when it cannot.
void FinishInterruptedImport();
