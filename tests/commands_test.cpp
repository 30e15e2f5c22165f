// The commands without a terminal: the command line, check on a table of
// small worlds, the text form's round trip and its errors, and import's
// replacement of both files as one change.
#include "commands/commands.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "journal/journal.h"
#include "tests/support/file_faults.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

// Two formats share one writer, because the tests here look at how a format is chosen and which
// flags it takes, not at what it writes. Order matters: export without --format takes "text", the
// first entry, and the refusal of an unknown format lists the names as "text, other". The second
// entry carries a flag so that --utf8 can be accepted for one format and refused for the other.
const ExportFormat kFormats[] = {{"text", "the text form", {}, WriteTextForm},
                                 {"other", "a format with a flag", {"--utf8"}, WriteTextForm}};

// What one run of a command gave. The code starts at -1, which no test expects, so an Output that
// was never filled in cannot pass for a run.
struct Output {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs a command inside the test process, with string streams in place of the terminal. Relative
// paths resolve against the process's current directory. A UsageError from the parser is not
// caught here, so the arguments must be ones that parse; refused command lines are tested on
// ParseCommandLine directly.
Output Olmedit(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const CommandLine line = ParseCommandLine(arguments, kFormats);
  const int code = RunCommand(line, out, err);
  return {code, out.str(), err.str()};
}

// Keeps the low 8 bits of each number drawn. The generator is taken by reference so that one call
// goes on where the last stopped; a copy would give the same bytes every time. The callers use
// fixed seeds, so a failure comes back on the next run.
Bytes RandomBytes(std::mt19937& random, std::size_t count) {
  Bytes bytes(count);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// Writes over what is there but takes nothing away: without maps, a MAP.DAT from an earlier call
// stays. Tests that change the shape of a world in one directory therefore remove the directory
// first.
void PutFiles(const fs::path& directory, const WorldFiles& files) {
  fs::create_directories(directory);
  WriteFileBytes(directory / "WORLD.DAT", files.world);
  if (files.maps) WriteFileBytes(directory / "MAP.DAT", *files.maps);
}

// Keeps a missing MAP.DAT (no value) apart from an empty one (a value of zero bytes), so comparing
// the result with what PutFiles wrote also tells whether the file exists.
WorldFiles GetFiles(const fs::path& directory) {
  WorldFiles files{ReadFileBytes(directory / "WORLD.DAT"), std::nullopt};
  if (fs::exists(directory / "MAP.DAT")) files.maps = ReadFileBytes(directory / "MAP.DAT");
  return files;
}

// Lists everything in the directory, hidden names and subdirectories too, so a comparison with the
// expected names also catches temporary files left behind.
std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives entries in no set order; the sort makes the list comparable. Capitals come
  // before small letters, so "MAP.DAT" precedes "out".
  std::sort(names.begin(), names.end());
  return names;
}

// The line ends are dropped, and a final one starts no further line: "a\nb\n" gives two lines, as
// "a\nb" does, and an empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---- The command line

struct ParseCase {
  // A command line and what must be read from it. Flags and formats are not in the table; the test
  // checks those separately after the loop.
  std::vector<std::string> arguments;
  Command command;
  std::string directory;
  // The directory export creates or the one import reads the text from; empty for the other
  // commands. On the command line it comes before DIR, so "export out w" writes out from the world
  // in w.
  std::string target;
};

TEST(CommandLineTest, ReadsEachCommandWithItsArguments) {
  // The rows cover the ways an argument can be taken for something else. "check" is the command
  // but "./check" a directory, "--" lets a name start with a dash, options may stand before,
  // between or after the operands, and --help turns a command into Help. Where no DIR is given,
  // the directory is ".".
  const ParseCase cases[] = {
      {{}, Command::Edit, ".", ""},
      {{"myworld"}, Command::Edit, "myworld", ""},
      {{"./check"}, Command::Edit, "./check", ""},
      {{"--", "-odd-name"}, Command::Edit, "-odd-name", ""},
      {{"check"}, Command::Check, ".", ""},
      {{"check", "--json", "w"}, Command::Check, "w", ""},
      {{"export", "out"}, Command::Export, ".", "out"},
      {{"export", "--format", "text", "out", "w"}, Command::Export, "w", "out"},
      {{"export", "out", "--format=text", "w"}, Command::Export, "w", "out"},
      {{"import", "--force", "in", "w"}, Command::Import, "w", "in"},
      {{"check", "--help"}, Command::Help, ".", ""},
      {{"--version"}, Command::Version, ".", ""},
  };
  for (const ParseCase& c : cases) {
    const CommandLine line = ParseCommandLine(c.arguments, kFormats);
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(line.command, c.command);
    EXPECT_EQ(line.directory, c.directory);
    EXPECT_EQ(line.target, c.target);
  }
  EXPECT_TRUE(ParseCommandLine(std::vector<std::string>{"check", "--json"}, kFormats).json);
  EXPECT_TRUE(
      ParseCommandLine(std::vector<std::string>{"import", "in", "--force"}, kFormats).force);
  // The format's own flag is handed on in format_flags instead of becoming a field such as json or
  // force. The same flag with the text format is an error, which the next test checks.
  const CommandLine other = ParseCommandLine(
      std::vector<std::string>{"export", "--format", "other", "--utf8", "out"}, kFormats);
  EXPECT_EQ(other.format->name, "other");
  EXPECT_EQ(other.format_flags, std::vector<std::string>{"--utf8"});
  EXPECT_EQ(ParseCommandLine(std::vector<std::string>{"export", "o"}, kFormats).format->name,
            "text");
}

TEST(CommandLineTest, NoMouseIsAnOptionOfTheEditorAlone) {
  EXPECT_TRUE(ParseCommandLine(std::vector<std::string>{"w"}, kFormats).mouse);
  const CommandLine line = ParseCommandLine(std::vector<std::string>{"--no-mouse", "w"}, kFormats);
  EXPECT_EQ(line.command, Command::Edit);
  EXPECT_EQ(line.directory, "w");
  EXPECT_FALSE(line.mouse);
  EXPECT_THROW(ParseCommandLine(std::vector<std::string>{"check", "--no-mouse"}, kFormats),
               UsageError);
}

// Each row is a command line that must throw UsageError, with the start of its message.
TEST(CommandLineTest, RefusesWhatItDoesNotKnowInOneLine) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"a", "b"}, "too many arguments: 'b'"},
      {{"check", "--force"}, "unknown option '--force' for check"},
      {{"check", "a", "b"}, "too many arguments: 'b'"},
      {{"export"}, "export needs the new directory to write"},
      {{"export", "--format"}, "--format needs a format's name"},
      {{"export", "--format", "gif", "out"}, "unknown export format 'gif' (formats: text, other)"},
      {{"export", "--utf8", "out"}, "unknown option '--utf8' for export --format text"},
      {{"import"}, "import needs the directory of the text form"},
      {{"import", "in", "w", "x"}, "too many arguments: 'x'"},
      // A line break or an escape in an argument is shown, not printed.
      {{"--a\nb"}, "unknown option '--a\\x0ab'"},
      {{"check", "w", "\x1b[2J"}, "too many arguments: '\\x1b[2J'"},
      {{"export", "--format", "a\nb", "out"}, "unknown export format 'a\\x0ab'"},
      // An empty argument names no directory, not even the current one.
      {{"export", ""}, "export needs the new directory to write, and '' names none"},
      {{"import", "", "w"}, "import needs the directory of the text form, and '' names none"},
      {{""}, "DIR is '', which names no directory"},
      {{"check", ""}, "DIR is '', which names no directory"},
      {{"export", "out", ""}, "DIR is '', which names no directory"},
  };
  for (const auto& [arguments, message] : cases) {
    try {
      ParseCommandLine(arguments, kFormats);
      // Reached when the parser throws nothing, so a command line wrongly accepted fails here
      // instead of passing unnoticed.
      ADD_FAILURE() << testing::PrintToString(arguments) << " parsed";
    } catch (const UsageError& error) {
      // Just the start is compared, so a row may leave out the end of a message, as the row with
      // 'a\x0ab' leaves out the list of formats. The check for a line break below still covers the
      // whole message.
      EXPECT_EQ(std::string(error.what()).substr(0, message.size()), message);
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
}

class MistypedCommandTest : public InTempDir {};

// A first word a slip or two from a command's name that names no directory
// says which command was meant; a directory of that name, a path, or a word
// further off is the world's directory as before.
TEST_F(MistypedCommandTest, AWordCloseToACommandThatNamesNoDirectoryIsRefusedWithTheCommand) {
  std::filesystem::create_directory("chekc");
  WriteFileBytes("exprot", Bytes{1});  // a file is no directory either
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"chek"}, "no directory chek; did you mean olmedit check?"},
      {{"Check"}, "no directory Check; did you mean olmedit check?"},
      {{"exprot"}, "no directory exprot; did you mean olmedit export?"},
      {{"improt", "w"}, "no directory improt; did you mean olmedit import?"},
      {{"chk"}, "no directory chk; did you mean olmedit check?"},
  };
  for (const auto& [arguments, message] : refused) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    try {
      ParseCommandLine(arguments, kFormats);
      ADD_FAILURE() << "parsed";
    } catch (const MistypedCommand& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
  for (const std::string directory : {"chekc", "./chek", "checkers", "ex", "--"}) {
    SCOPED_TRACE(directory);
    const std::vector<std::string> arguments = directory == "--"
                                                   ? std::vector<std::string>{"--", "chek"}
                                                   : std::vector<std::string>{directory};
    EXPECT_EQ(ParseCommandLine(arguments, kFormats).command, Command::Edit);
  }
}

// An export named like a file of the world would stand where the editor
// makes that file. Journal names are refused by their start, so that the
// journal's every name is.
TEST(CommandLineTest, ExportRefusesANameOfTheWorldsFiles) {
  for (const std::string target :
       {"JOURNAL.TMP", "w/MAP.1ST", "WORLD.TMP/", "w/JOURNAL.DAT", "WORLD.DAT", "MAP.DAT",
        "MAP.TMP", "MAP.$$$", "map.dat", "journal.kept", "MAP.NEW", "IMPORT.JNL"}) {
    SCOPED_TRACE(target);
    try {
      ParseCommandLine(std::vector<std::string>{"export", target, "w"}, kFormats);
      ADD_FAILURE() << "parsed";
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string(error.what()).substr(0, 17), "OUT may not be na");
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
  for (const std::string target : {"MAP.DAT.html", "maps", "w/journal", "world-text"}) {
    EXPECT_EQ(ParseCommandLine(std::vector<std::string>{"export", target}, kFormats).target,
              target);
  }
}

TEST(CommandLineTest, HelpListsEveryFormat) {
  const std::string help = HelpText(kFormats);
  EXPECT_NE(help.find("olmedit check [--json] [DIR]"), std::string::npos);
  EXPECT_NE(help.find("text   the text form (default)"), std::string::npos);
  EXPECT_NE(help.find("other [--utf8] a format with a flag"), std::string::npos);
  // A line of 79 characters still fits a terminal 80 columns wide without wrapping.
  for (const std::string& line : Lines(help)) EXPECT_LE(line.size(), 79u) << line;
}

// ---- check

// A clean world of two maps: map 1 at (1,1) with a warp to (10,10) of map 2
// and a script hotspot; map 2 at (2,1) with a random script.
WorldData CleanWorld() {
  // The starting point of the check and import tests, which rely on check finding nothing in it. A
  // change here can add a problem to every row of kCheckCases and shift the lines that the
  // malformed text files point at.
  WorldData world;
  // Must be set along with the maps: without it check takes the world to have no MAP.DAT and
  // reports the numbers in the grid as past its end.
  world.has_map_file = true;
  world.grid.At(1, 1) = 1;
  world.grid.At(2, 1) = 2;
  world.maps.assign(2, GrassMap());
  // Messages count hotspots from 1, so slot 0 is "hotspot 1" in the expected lines and the script
  // in slot 1 is "hotspot 2".
  Hotspot& warp = world.maps[0].hotspots[0];
  warp.x = 5, warp.y = 5, warp.destination_map = 2, warp.destination_x = 10,
  warp.destination_y = 10;
  Hotspot& script = world.maps[0].hotspots[1];
  script.x = 6, script.y = 6;
  script.script_file.Set("TOWN.ZEB");
  script.script_name.Set("OPEN");
  // A map with a random script needs odds of 1 or more to be free of problems; 0 and -1 are both
  // reported in the table below.
  world.maps[1].odds = 10;
  world.maps[1].script_file.Set("WEATHER.ZEB");
  world.maps[1].script_name.Set("RAIN");
  return world;
}

// The script files that the clean world names, in its directory.
void PutScripts(const fs::path& directory) {
  for (const char* name : {"TOWN.ZEB", "WEATHER.ZEB"}) {
    WriteFileBytes(directory / name, Bytes{'#', '\n'});
  }
}

// One way to spoil a clean world and the lines check must print for it, in order. The closing
// count, such as "2 problems", is left out because the test adds it from the number of lines.
struct CheckCase {
  std::string problem;
  std::function<void(WorldData&)> spoil;
  std::vector<std::string> lines;
};

// Short names for the two hotspots of CleanWorld. The references point into world.maps, so a case
// that adds a map must call these after the push_back, which may move the records.
Hotspot& Warp(WorldData& world) { return world.maps[0].hotspots[0]; }
Hotspot& Script(WorldData& world) { return world.maps[0].hotspots[1]; }

const CheckCase kCheckCases[] = {
    {"a clean world", [](WorldData&) {}, {}},
    {"a warp to map 0 with a position",
     [](WorldData& w) { Warp(w).destination_map = 0; },
     {"map 1 (5,5): hotspot 1 warps to (10,10) of map 0"}},
    {"a position 0 with a map",
     [](WorldData& w) { Warp(w).destination_x = 0; },
     {"map 1 (5,5): hotspot 1 names map 2 but position (0,10): neither a warp nor a script"}},
    {"a warp to a map that no position names",
     [](WorldData& w) {
       // Map 3 has to exist for this case, or the warp would be reported as past the end of
       // MAP.DAT. As no position names the new map, the map itself is a second problem and gives a
       // second line.
       w.maps.push_back(GrassMap());
       Warp(w).destination_map = 3;
     },
     {"map 1 (5,5): hotspot 1 warps to (10,10) of map 3, which no world position names",
      "map 3: no world position names this map"}},
    {"a warp past the end of MAP.DAT",
     [](WorldData& w) { Warp(w).destination_map = 7; },
     {"map 1 (5,5): hotspot 1 warps to (10,10) of map 7, past the end of MAP.DAT (MAP.DAT "
      "holds 2 maps)"}},
    {"a destination outside the map",
     [](WorldData& w) { Warp(w).destination_y = 21; },
     {"map 1 (5,5): hotspot 1 warps to (10,21) of map 2, outside the map's 80 x 20 cells"}},
    {"a destination on a solid cell",
     [](WorldData& w) { w.maps[1].Cell(10, 10).solid = 1; },
     {"map 1 (5,5): hotspot 1 warps to (10,10) of map 2, a solid cell"}},
    {"a hotspot outside the map",
     [](WorldData& w) { Script(w).x = 90; },
     {"map 1 (90,6): hotspot 2 is outside the map"}},
    {"two hotspots on one cell",
     [](WorldData& w) {
       // Slot 3, "hotspot 4" in the message, becomes a copy of the script and is then moved to
       // (5,5), where the warp of slot 0 already stands. Copying a filled slot makes it count as
       // in use and gives it a script name, so the shared cell is the single problem.
       w.maps[0].hotspots[3] = Script(w);
       w.maps[0].hotspots[3].x = 5, w.maps[0].hotspots[3].y = 5;
     },
     {"map 1 (5,5): hotspots 1 and 4 are on one cell; only 4 is ever edited"}},
    {"a script hotspot without a script name",
     [](WorldData& w) { Script(w).script_name.Set(""); },
     {"map 1 (6,6): hotspot 2 runs a script but names none"}},
    {"a world number below 0",
     [](WorldData& w) { w.grid.At(3, 1) = -1; },
     {"world (3,1): map number -1 is below 0"}},
    {"a world number past the end of MAP.DAT",
     [](WorldData& w) { w.grid.At(80, 20) = 5; },
     {"world (80,20): map 5 is past the end of MAP.DAT (MAP.DAT holds 2 maps)"}},
    {"maps named without a MAP.DAT",
     [](WorldData& w) {
       // The maps go as well as the flag, and their hotspots with them, so what remains to report
       // is the two numbers in the grid.
       w.has_map_file = false;
       w.maps.clear();
     },
     {"world (1,1): map 1 is past the end of MAP.DAT (there is no MAP.DAT)",
      "world (2,1): map 2 is past the end of MAP.DAT (there is no MAP.DAT)"}},
    {"a number named by two positions",
     [](WorldData& w) { w.grid.At(1, 2) = 2; },
     {"world (2,1): map 2 is also at (1,2)"}},
    {"a record that no position names",
     [](WorldData& w) { w.maps.push_back(GrassMap()); },
     {"map 3: no world position names this map"}},
    {"a MAP.DAT that ends in a part of a record",
     [](WorldData& w) { w.last_record_bytes = 100; },
     {"MAP.DAT: not a whole number of 6779-byte records: map 2 is cut off after 100 bytes"}},
    {"a short WORLD.DAT",
     [](WorldData& w) { w.world_file_bytes = 3000; },
     {"WORLD.DAT: 3000 bytes, not 3200: the editor cannot read it"}},
    {"a long WORLD.DAT",
     [](WorldData& w) {
       // Two bytes behind the 3200 of a whole file give the 3202 in the message.
       w.world_trailing = {1, 2};
     },
     {"WORLD.DAT: 3202 bytes, not 3200: the bytes past 3200 are ignored"}},
    {"a random script with odds 0",
     [](WorldData& w) { w.maps[1].odds = 0; },
     {"map 2: the random script has odds 0; it runs with odds of 1 in a number of 1 or more"}},
    {"several, sorted by place",
     [](WorldData& w) {
       // The changes are made out of order on purpose: the expected lines run from the file,
       // through the world's positions, to map 1 and then map 2, so a check that reported in any
       // other order would fail.
       w.maps[1].odds = -1;
       Script(w).x = 90;
       w.grid.At(3, 1) = -1;
       w.world_trailing = {1};
       Script(w).script_name.Set("");
     },
     {"WORLD.DAT: 3201 bytes, not 3200: the bytes past 3200 are ignored",
      "world (3,1): map number -1 is below 0", "map 1 (90,6): hotspot 2 is outside the map",
      "map 1 (90,6): hotspot 2 runs a script but names none",
      "map 2: the random script has odds -1; it runs with odds of 1 in a number of 1 or more"}},
};

class CheckTest : public InTempDir {};

// Each world goes through its files on disk, as the command reads it.
TEST_F(CheckTest, ListsEachProblemOfAWorld) {
  for (const CheckCase& c : kCheckCases) {
    SCOPED_TRACE(c.problem);
    WorldData world = CleanWorld();
    c.spoil(world);
    fs::remove_all("w");
    PutFiles("w", EncodeWorldFiles(world));
    PutScripts("w");
    const Output output = Olmedit({"check", "w"});
    std::vector<std::string> expected = c.lines;
    expected.push_back(c.lines.empty()       ? "no problems"
                       : c.lines.size() == 1 ? "1 problem"
                                             : std::to_string(c.lines.size()) + " problems");
    EXPECT_EQ(Lines(output.out), expected);
    EXPECT_EQ(output.code, c.lines.empty() ? 0 : 1);
    EXPECT_EQ(output.err, "");
  }
}

TEST_F(CheckTest, JsonGivesTheSameProblemsToOtherTools) {
  WorldData world = CleanWorld();
  Warp(world).destination_map = 7;
  world.grid.At(3, 1) = -1;
  world.maps[0].name.Set("\x1b[2J\x82");  // not UTF-8: the writer must still give valid JSON
  PutFiles(".", EncodeWorldFiles(world));
  PutScripts(".");
  const Output output = Olmedit({"check", "--json"});
  EXPECT_EQ(output.code, 1);
  const nlohmann::json problems = nlohmann::json::parse(output.out);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], (nlohmann::json{{"place", "world"},
                                         {"x", 3},
                                         {"y", 1},
                                         {"code", "negative-map-number"},
                                         {"message", "map number -1 is below 0"}}));
  EXPECT_EQ(problems[1]["place"], "map");
  EXPECT_EQ(problems[1]["map"], 1);
  EXPECT_EQ(problems[1]["code"], "warp-past-end");
  EXPECT_EQ(nlohmann::json::parse(Olmedit({"check", "--json", "."}).out), problems);
  PutFiles(".", EncodeWorldFiles(CleanWorld()));
  EXPECT_EQ(Olmedit({"check", "--json"}).out, "[]\n");
}

// Every place that names a missing script file says so; a warp's script
// never runs and is not looked for; a name with a path reaches no file.
TEST_F(CheckTest, ScriptFilesNotInTheWorldsDirectoryAreProblemsOfTheirOwn) {
  WorldData world = CleanWorld();
  Warp(world).script_file.Set("GONE.ZEB");
  world.maps[0].script_file.Set("DIR.ZEB");
  world.maps[0].script_name.Set("RAIN");
  world.maps[0].odds = 5;
  const auto script_hotspot = [](Hotspot& slot, int x, int y, const char* file) {
    slot.x = static_cast<std::int8_t>(x), slot.y = static_cast<std::int8_t>(y);
    slot.script_file.Set(file);
    slot.script_name.Set("GO");
  };
  script_hotspot(world.maps[1].hotspots[0], 7, 7, "TOWN.ZEB");
  script_hotspot(world.maps[1].hotspots[1], 8, 8, "../W/X.ZEB");
  script_hotspot(world.maps[1].hotspots[2], 9, 9,
                 "A\x1b"
                 "B.ZEB");
  PutFiles("w", EncodeWorldFiles(world));
  WriteFileBytes("w/WEATHER.ZEB", Bytes{'#'});
  fs::create_directory("w/DIR.ZEB");
  WriteFileBytes("W/X.ZEB", Bytes{'#'});  // there, but outside the world's directory
  const Output output = Olmedit({"check", "w"});
  EXPECT_EQ(Lines(output.out),
            (std::vector<std::string>{
                "map 1: the random script is in DIR.ZEB, which is not in the world's directory",
                "map 1 (6,6): hotspot 2 runs a script in TOWN.ZEB, which is not in the world's "
                "directory",
                "map 2 (7,7): hotspot 1 runs a script in TOWN.ZEB, which is not in the world's "
                "directory",
                "map 2 (8,8): hotspot 2 runs a script in ../W/X.ZEB, which is no file of the "
                "world's directory: the name holds a path separator",
                "map 2 (9,9): hotspot 3 runs a script in A\u2190B.ZEB, which is no file of the "
                "world's directory: the name holds a control byte",
                "5 problems"}));
  EXPECT_EQ(output.code, 1);
  const nlohmann::json problems = nlohmann::json::parse(Olmedit({"check", "--json", "w"}).out);
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_EQ(problems[1], (nlohmann::json{{"place", "map"},
                                         {"map", 1},
                                         {"x", 6},
                                         {"y", 6},
                                         {"code", "script-file-missing"},
                                         {"file", "TOWN.ZEB"},
                                         {"message",
                                          "hotspot 2 runs a script in TOWN.ZEB, which is not "
                                          "in the world's directory"}}));
  for (const nlohmann::json& problem : problems) {
    EXPECT_EQ(problem["code"], "script-file-missing");
  }
  WriteFileBytes("w/TOWN.ZEB", Bytes{'#'});
  EXPECT_EQ(Lines(Olmedit({"check", "w"}).out).size(), 4u) << "TOWN.ZEB is there now";
}

// A path of the user's holding a line break or an escape is shown, so that
// the message is one line and sets nothing in the terminal.
TEST_F(CheckTest, AUsersPathInAMessageIsShownNotPrinted) {
  // The directories are set up so that each command gets as far as the error that quotes its path:
  // one exists but holds no world, one is in export's way, and one holds a world.txt whose first
  // line is no key, value or grid.
  fs::create_directory("a\nb");
  fs::create_directory("t\x1b]0;x\x07");
  PutFiles("w", EncodeWorldFiles(CleanWorld()));
  fs::create_directory("i\tn");
  WriteFileBytes("i\tn/world.txt", Bytes{'m', 'a', 'p', 's'});
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"check", "w\x1b[2J"}, "w\\x1b[2J: No such file or directory"},
      {{"check", "a\nb"}, "a\\x0ab/WORLD.DAT: not there, so a\\x0ab holds no world"},
      {{"export", "t\x1b]0;x\x07", "w"},
       "t\\x1b]0;x\\x07: already exists; export writes a new directory"},
      {{"import", "in\n", "w"}, "in\\x0a: No such file or directory"},
      {{"import", "i\tn", "w"},
       "i\\x09n/world.txt:1: expected 'key = value', a grid's name or a comment, not 'maps'"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const Output output = Olmedit(arguments);
    EXPECT_NE(output.code, 0);
    // The whole error output is compared, so a second line or an unescaped byte anywhere in it
    // fails. An escape shows as a backslash, an x and two hex digits: the line break becomes \x0a
    // and the tab \x09.
    EXPECT_EQ(output.err, "olmedit: " + message + "\n");
  }
  // The two imports that failed were aimed at w, and must have left it as it was.
  EXPECT_EQ(GetFiles("w"), EncodeWorldFiles(CleanWorld()));
}

TEST_F(CheckTest, AWorldThatCannotBeReadExits2) {
  EXPECT_EQ(Olmedit({"check"}).err,
            "olmedit: WORLD.DAT: not there, so the current directory holds no world\n");
  EXPECT_EQ(Olmedit({"check", "nowhere"}).code, 2);
  // A FIFO is refused at once, not waited on.
  ASSERT_EQ(::mkfifo("WORLD.DAT", 0600), 0);
  // Opening a FIFO to read blocks until something opens it to write. Nothing does so here, so a
  // command that simply opened the file would hang the test.
  const Output fifo = Olmedit({"check"});
  EXPECT_EQ(fifo.code, 2);
  EXPECT_EQ(fifo.err, "olmedit: WORLD.DAT: a FIFO\n");
  fs::remove("WORLD.DAT");
  fs::create_directory("MAP.DAT");
  // A WORLD.DAT of zeros is a readable world that names no maps, so the directory standing in
  // place of MAP.DAT is what the command stops at.
  WriteFileBytes("WORLD.DAT", Bytes(kWorldRecordSize, 0));
  EXPECT_EQ(Olmedit({"check"}).err, "olmedit: MAP.DAT: a directory\n");
}

// check reads while an editor holds the lock, and changes nothing.
TEST_F(CheckTest, RunsBesideAnEditorAndWritesNothing) {
  PutFiles(".", EncodeWorldFiles(CleanWorld()));
  PutScripts(".");
  fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);
  const int editor = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(editor, LOCK_EX), 0);  // an editor's lock
  const auto before = fs::last_write_time("MAP.DAT");
  EXPECT_EQ(Olmedit({"check"}).code, 0);
  ::close(editor);
  EXPECT_EQ(Names("."),
            (std::vector<std::string>{"MAP.DAT", "TOWN.ZEB", "WEATHER.ZEB", "WORLD.DAT"}));
  EXPECT_EQ(fs::last_write_time("MAP.DAT"), before);
}

// A change of two cells of map 1 as the editor journals it before it
// writes the files, with no mark after it that it is whole.
struct JournaledChange {
  // The world as it was before the edit, and what the journal's entry is described from.
  WorldFiles before;
  // A header followed by a single entry.
  Bytes journal;
  Bytes half_done;  // MAP.DAT with the first cell written, not the second
  Bytes done;
};

JournaledChange JournalATwoCellChange() {
  JournaledChange change;
  change.before = EncodeWorldFiles(CleanWorld());
  const WorldFiles& files = change.before;
  journal::ChangePlan plan;
  plan.writes = {{journal::DataFile::Maps, 0, Bytes{9, 1, 219, 1}},
                 {journal::DataFile::Maps, 400, Bytes{9, 1, 219, 1}}};
  plan.sizes_after = {files.world.size(), files.maps->size()};
  const auto read = [&](journal::DataFile file, std::uint64_t offset, std::size_t length) {
    const Bytes& bytes = file == journal::DataFile::World ? files.world : *files.maps;
    return Bytes(bytes.begin() + static_cast<long>(offset),
                 bytes.begin() + static_cast<long>(offset + length));
  };
  journal::JournalEntry entry = journal::DescribeChange(plan, plan.sizes_after, read);
  entry.sequence = 1;
  entry.history = 1;
  entry.label = "edit";
  change.journal = journal::EncodeHeader();
  const Bytes encoded = journal::EncodeEntry(entry);
  change.journal.insert(change.journal.end(), encoded.begin(), encoded.end());
  change.half_done = *files.maps;
  std::copy_n(plan.writes[0].bytes.begin(), 4, change.half_done.begin());
  change.done = change.half_done;
  std::copy_n(plan.writes[1].bytes.begin(), 4, change.done.begin() + 400);
  return change;
}

// An editor killed halfway through writing a change leaves files that are
// neither the world before it nor after; the journal says so, and the
// commands wait for the editor to roll it back rather than read them.
TEST_F(CheckTest, AnEditCutShortIsLeftToTheEditor) {
  const JournaledChange change = JournalATwoCellChange();
  PutFiles(".", change.before);
  PutScripts(".");
  WriteFileBytes("JOURNAL.DAT", change.journal);
  EXPECT_EQ(Olmedit({"check"}).code, 0);  // nothing of it reached the files
  WriteFileBytes("MAP.DAT", change.half_done);
  const Output cut = Olmedit({"check"});
  EXPECT_EQ(cut.code, 2);
  EXPECT_EQ(cut.err,
            "olmedit: .: an edit was cut short by a stop; run olmedit there to roll it back\n");
  EXPECT_EQ(Olmedit({"export", "out"}).code, 1);
  EXPECT_FALSE(fs::exists("out"));
}

// Writes bytes over a file of the same size where it stands, as the editor
// writes a change. Rewritten through a truncation instead, the file would be
// empty for a moment, which no change of the editor's ever leaves.
void WriteInPlace(const char* name, const Bytes& bytes) {
  // There is no O_TRUNC, and the single write starts at offset 0. Fewer bytes than the file holds
  // would leave its old end in place, so the sizes have to match.
  const int file = ::open(name, O_WRONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  EXPECT_EQ(::pwrite(file, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(file);
}

// While an editor holds the lock, half a change or half an import is work
// under way, not what a stop left: the commands wait until it is whole and
// read that, rather than fail or read half of it.
TEST_F(CheckTest, AChangeUnderWayIsWaitedFor) {
  const JournaledChange change = JournalATwoCellChange();
  WorldData imported = CleanWorld();
  imported.grid.At(5, 5) = 2;  // a second name for map 1
  const WorldFiles new_files = EncodeWorldFiles(imported);
  const std::string plan =
      "olmedit import\nMAP.NEW -> MAP.DAT\nWORLD.NEW -> WORLD.DAT\nremove JOURNAL.DAT\n";
  struct Case {
    const char* what;
    std::function<void()> begin;   // the state the commands find
    std::function<void()> finish;  // what the editor or import does next
    int code;                      // check's exit code on the whole world
  };
  const std::vector<Case> cases = {
      {"an edit",
       [&] {
         PutFiles(".", change.before);
         WriteFileBytes("JOURNAL.DAT", change.journal);
         WriteFileBytes("MAP.DAT", change.half_done);
       },
       [&] { WriteInPlace("MAP.DAT", change.done); }, 0},
      {"an import",
       [&] {
         PutFiles(".", change.before);
         WriteFileBytes("MAP.DAT", *new_files.maps);
         WriteFileBytes("WORLD.NEW", new_files.world);
         WriteFileBytes("IMPORT.JNL", Bytes(plan.begin(), plan.end()));
       },
       [] { FinishInterruptedImport(); }, 1},
  };
  PutScripts(".");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.begin();
    const int editor = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(editor, LOCK_EX), 0);
    std::thread finisher([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      c.finish();
      ::close(editor);
    });
    const Output check = Olmedit({"check"});
    finisher.join();
    EXPECT_EQ(check.code, c.code) << check.err;
    EXPECT_EQ(check.err, "");
  }
}

// A MAP.DAT of more records than a map number can name is no editor's: check
// says so once and checks the maps there can be; export writes nothing.
TEST_F(CheckTest, MapsPastTheHighestNumberAreOneProblem) {
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
  WriteFileBytes("MAP.DAT", Bytes{});
  fs::resize_file("MAP.DAT", (kHighestMapNumber + 2) * kMapRecordSize);  // sparse, all zeros
  const Output check = Olmedit({"check"});
  EXPECT_EQ(check.code, 1);
  EXPECT_EQ(check.err, "");
  const std::vector<std::string> lines = Lines(check.out);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kHighestMapNumber) + 1);
  EXPECT_EQ(lines[0],
            "MAP.DAT: holds 32769 maps, more than the 32767 that a map number can name: maps "
            "32768 to 32769 are out of reach and not checked");
  EXPECT_EQ(lines[1], "map 2: no world position names this map");
  EXPECT_EQ(lines[lines.size() - 2], "map 32767: no world position names this map");
  EXPECT_EQ(lines.back(), "32767 problems");
  for (const char* format : {"text", "other"}) {
    const Output exported = Olmedit({"export", "--format", format, "out"});
    EXPECT_EQ(exported.code, 1);
    EXPECT_EQ(exported.err,
              "olmedit: MAP.DAT: holds 32769 maps, more than the 32767 that a map number can "
              "name; olmedit check tells more\n");
  }
  EXPECT_EQ(Names("."), (std::vector<std::string>{"MAP.DAT", "WORLD.DAT"}));
  // WORLD.DAT is 3200 bytes: one far larger is not read at all.
  fs::resize_file("WORLD.DAT", 1 << 30);
  const Output long_world = Olmedit({"check"});
  EXPECT_EQ(long_world.code, 2);
  EXPECT_EQ(long_world.err,
            "olmedit: WORLD.DAT: 1073741824 bytes, far more than the 3200 of a world's file; no "
            "WORLD.DAT of more than 65536 bytes is read\n");
}

// ---- The text form

// The codec of a record keeps every byte, so the text form can work on
// decoded records.
TEST(RecordCodecTest, KeepsEveryByte) {
  // The generator outlives the loop, so the 200 records all differ. A byte the codec drops could
  // match by chance in one of them, about once in 256, but not in all.
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    const Bytes bytes = RandomBytes(random, kMapRecordSize);
    MapRecord map;
    DecodeMapRecord(std::span<const std::uint8_t, kMapRecordSize>(bytes.data(), kMapRecordSize),
                    map);
    // Starts as zeros, so a byte that EncodeMapRecord leaves unwritten shows up as a 0 against the
    // random input.
    MapBytes again{};
    EncodeMapRecord(map, again);
    ASSERT_EQ(Bytes(again.begin(), again.end()), bytes);
  }
}

// Sizes of the two files for one round trip; the contents are random.
struct WorldShape {
  std::string name;
  std::size_t world_bytes;
  std::optional<std::size_t> map_bytes;  // none: no MAP.DAT
};

const WorldShape kShapes[] = {
    {"whole records", 3200, 5 * kMapRecordSize},
    {"a partial last record", 3200, 3 * kMapRecordSize + 1234},
    {"only a part of one record", 3200, 77},
    {"an empty MAP.DAT", 3200, 0},
    {"no MAP.DAT", 3200, std::nullopt},
    {"a short WORLD.DAT", 1001, kMapRecordSize},
    {"a long WORLD.DAT", 3217, kMapRecordSize},
};

class TextFormTest : public InTempDir {};

// Random bytes everywhere: texts past their length, free slots, odd solid
// values, numbers no position names, all of it comes back.
TEST_F(TextFormTest, ImportOfAnExportGivesTheSameBytes) {
  // One generator runs through all shapes and rounds, so no two worlds are the same, and the fixed
  // seed gives the same ones on each run.
  std::mt19937 random(2024);
  for (const WorldShape& shape : kShapes) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(shape.name + ", round " + std::to_string(round));
      WorldFiles files{RandomBytes(random, shape.world_bytes), std::nullopt};
      if (shape.map_bytes) files.maps = RandomBytes(random, *shape.map_bytes);
      if (shape.world_bytes < kWorldRecordSize) {
        // A short file's positions past its end read as 0, so its bytes
        // are taken from a world whose positions there are 0.
        for (std::size_t i = 0; i < files.world.size(); ++i) files.world[i] &= 0x0F;
      }
      // Export refuses a directory that exists and import a world that is already there, so the
      // three directories have to go before the next round.
      fs::remove_all("w");
      fs::remove_all("text");
      fs::remove_all("back");
      PutFiles("w", files);
      ASSERT_EQ(Olmedit({"export", "text", "w"}).err, "");
      const Output imported = Olmedit({"import", "text", "back"});
      ASSERT_EQ(imported.err, "");
      ASSERT_EQ(imported.code, 0);
      // Compared inside EXPECT_TRUE, so that a failure does not print tens of thousands of bytes.
      EXPECT_TRUE(GetFiles("back") == files);
      // An empty MAP.DAT still counts as a file, so that shape gives two names. A third name would
      // be something the import left behind.
      EXPECT_EQ(Names("back").size(), files.maps ? 2u : 1u);
    }
  }
}

// The form a reader sees: glyphs as Unicode, colours and solid flags as
// digits in the same grid, texts with their odd bytes escaped.
TEST(TextFormLayoutTest, ShowsAMapAsGridsAndKeys) {
  WorldData world = CleanWorld();
  MapRecord& map = world.maps[0];
  // The cells are chosen for the limits of the notation. Colours up to 15 are one hex digit, so 9
  // and 1 give "91", while 20 needs braces and gives "{20}". A solid flag of 1 is "#", 0 is "."
  // and the odd value 5 is "{5}".
  map.Cell(1, 1) = MapCell{9, 1, 219, 1};
  map.Cell(2, 1) = MapCell{20, 7, 0, 5};
  // The same character that closes each grid line at both ends. Nothing escapes it, so a reader of
  // the form has to go by the count of cells and not by the next bar.
  map.Cell(80, 1).glyph = '|';
  map.name.Set("Caf\x82 \"Z\"\x1b");
  map.name.bytes[11] = 'x';  // behind the text: an earlier, longer name's end
  const TextFiles files = ExportTextForm(world);
  const std::vector<std::string> lines = Lines(files.at("map-0001.txt"));
  // Gives the line that many rows below a header. A missing header is recorded as a failure and
  // gives an empty text, so the end iterator is never read through.
  const auto line_after = [&](const std::string& header, int rows) {
    const auto at = std::find(lines.begin(), lines.end(), header);
    EXPECT_NE(at, lines.end()) << header;
    return at == lines.end() ? "" : *(at + rows);
  };
  // Glyph 219 is the full block and glyph 0 the symbol for NUL; 77 blanks follow and then the bar
  // of cell 80, which makes 80 cells. The last character is the line's own closing bar.
  EXPECT_EQ(line_after("glyphs:", 1), "|\u2588\u2400" + std::string(77, ' ') + "||");
  // After the two special cells come cells 3 to 80, 78 of them in grass colours: 10 on 2, written
  // "a2".
  EXPECT_EQ(
      line_after("colours:", 1), "|91{20}7" + [] {
        std::string rest;
        for (int x = 3; x <= 80; ++x) rest += "a2";
        return rest;
      }() + "|");
  EXPECT_EQ(line_after("solid:", 1), "|#{5}" + std::string(78, '.') + "|");
  EXPECT_EQ(line_after("solid:", 2), "|" + std::string(80, '.') + "|");
  // Byte 0x82 is e with an acute accent in code page 437. The quotes are escaped because they
  // would end the text, and the escape byte because it would act on a terminal.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "name = \"Caf\u00e9 \\\"Z\\\"\\x1b\""),
            lines.end());
  // The bytes behind the name get a key of their own, here a zero byte and the x set above.
  // Without it an import could not give back the same record.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "name-tail = \"\\x00x\""), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "hotspot-1-destination-map = 2"), lines.end());
  const std::vector<std::string> world_lines = Lines(files.at("world.txt"));
  EXPECT_NE(std::find(world_lines.begin(), world_lines.end(), "(2,1) = 2"), world_lines.end());
  EXPECT_NE(std::find(world_lines.begin(), world_lines.end(), "maps = 2"), world_lines.end());
}

// Compares line by line at the same position, so it suits changes that leave the number of lines
// alone. An inserted line would count every differing line after it, which is why unequal counts
// are reported as a failure first.
std::size_t LinesChanged(const std::string& before, const std::string& after) {
  const std::vector<std::string> a = Lines(before), b = Lines(after);
  EXPECT_EQ(a.size(), b.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) changed += a[i] != b[i];
  return changed;
}

TEST(TextFormLayoutTest, AOneCellChangeIsAFewLinesOfDiff) {
  WorldData world = CleanWorld();
  const TextFiles before = ExportTextForm(world);
  world.maps[1].Cell(40, 10) = MapCell{9, 1, 219, 1};  // water over grass: all four fields
  TextFiles after = ExportTextForm(world);
  // One line in each of the three grids: glyphs, colours and solid. Both colours of a cell stand
  // in the same line, so four changed fields make three lines. Clearing the solid flag afterwards
  // changes the solid line alone.
  EXPECT_EQ(LinesChanged(before.at("map-0002.txt"), after.at("map-0002.txt")), 3u);
  EXPECT_EQ(before.at("map-0001.txt"), after.at("map-0001.txt"));
  EXPECT_EQ(before.at("world.txt"), after.at("world.txt"));
  world.maps[1].Cell(40, 10).solid = 0;
  EXPECT_EQ(LinesChanged(after.at("map-0002.txt"), ExportTextForm(world).at("map-0002.txt")), 1u);
}

// One mistake in a text form exported from CleanWorld: which file, the
// change, and the line and message the import must give.
struct MalformedCase {
  std::string mistake;
  std::string file;
  // Changes the file's lines; returns the index of the line the error must name.
  std::function<std::size_t(std::vector<std::string>&)> spoil;
  // The start of the message, without the file and line that the test puts before it.
  std::string message;
};

// Gives lines.size() when the line is not there, so callers must ask for one that the export
// surely holds, such as a grid's header.
std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// For keys whose value the caller need not know. As with IndexOf, a result of lines.size() means
// nothing was found.
std::size_t StartingWith(const std::vector<std::string>& lines, const std::string& start) {
  std::size_t at = 0;
  while (at < lines.size() && !lines[at].starts_with(start)) ++at;
  return at;
}

const MalformedCase kMalformedCases[] = {
    {"a short grid line", "map-0001.txt",
     [](std::vector<std::string>& lines) {
       // Row n of a grid stands n lines below its header. Character 0 is the opening bar, so
       // erasing character 1 removes the first cell and leaves 79.
       const std::size_t row = IndexOf(lines, "glyphs:") + 5;
       lines[row].erase(1, 1);
       return row;
     },
     "row 5 of the glyphs grid has 79 cells, not 80"},
    {"a bad colour", "map-0001.txt",
     [](std::vector<std::string>& lines) {
       // Two characters a cell after the opening bar: cell 1 is at 1 and 2, cell 2 at 3 and 4.
       // Character 3 is therefore the first colour of cell 2.
       const std::size_t row = IndexOf(lines, "colours:") + 2;
       lines[row][3] = 'g';
       return row;
     },
     "row 2 of the colours grid, cell 2: 'g' is not a colour: 0-9, a-f or {0-255}"},
    {"a bad colour in upper case", "map-0002.txt",
     [](std::vector<std::string>& lines) {
       // The last digit of the last cell of the last row: cell 80 takes characters 159 and 160.
       // The message must show the letter as it was typed, in upper case.
       const std::size_t row = IndexOf(lines, "colours:") + 20;
       lines[row][160] = 'G';
       return row;
     },
     "row 20 of the colours grid, cell 80: 'G' is not a colour: 0-9, a-f or {0-255}"},
    {"a colour out of range", "map-0002.txt",
     [](std::vector<std::string>& lines) {
       // The braces allow up to 255. With 256 in them the number does not count as a colour, and
       // the message names the brace where it starts.
       const std::size_t row = IndexOf(lines, "colours:") + 1;
       lines[row].replace(1, 1, "{256}");
       return row;
     },
     "row 1 of the colours grid, cell 1: '{' is not a colour: 0-9, a-f or {0-255}"},
    {"an unknown key", "map-0001.txt",
     [](std::vector<std::string>& lines) {
       lines.insert(lines.begin() + 4, "colour = 5");
       return std::size_t{4};
     },
     "unknown key 'colour'"},
    {"a truncated file", "map-0002.txt",
     [](std::vector<std::string>& lines) {
       // Keeps the header and seven rows, so the file breaks off where row 8 should be. The error
       // names the last line still there, as there is no later one to point to.
       lines.resize(IndexOf(lines, "solid:") + 8);
       return lines.size() - 1;
     },
     "the file ends in row 8 of the solid grid, which has 20 rows"},
    {"a file without a grid", "map-0002.txt",
     [](std::vector<std::string>& lines) {
       lines.resize(IndexOf(lines, "solid:"));
       return lines.size() - 1;
     },
     "the file ends without the solid grid"},
    {"a number out of range", "map-0002.txt",
     [](std::vector<std::string>& lines) {
       // Odds are kept in 16 bits, so 40000 has to be refused here; cut down to fit, it would
       // become a negative number.
       const std::size_t at = StartingWith(lines, "odds = ");
       lines[at] = "odds = 40000";
       return at;
     },
     "'odds' is 40000, outside -32768 to 32767"},
    {"a text too long for its field", "map-0001.txt",
     [](std::vector<std::string>& lines) {
       // The text is 13 characters long, one more than the field holds. It is refused, not
       // shortened.
       const std::size_t at = StartingWith(lines, "hotspot-2-script-name = ");
       lines[at] = "hotspot-2-script-name = \"THIRTEEN_BYTE\"";
       return at;
     },
     "'hotspot-2-script-name' holds 13 bytes, more than its 12"},
    {"a bad escape", "map-0001.txt",
     [](std::vector<std::string>& lines) {
       const std::size_t at = StartingWith(lines, "name = ");
       lines[at] = "name = \"a\\qb\"";
       return at;
     },
     "in 'name': a backslash starts \\\\, \\\" or \\x and two hex digits"},
    {"a key given twice", "world.txt",
     [](std::vector<std::string>& lines) {
       // CleanWorld already gives (1,1), so this is the second time. The error belongs to the
       // second line, and the message stops short of the first one's number so that the row does
       // not depend on the layout of world.txt.
       lines.push_back("(1,1) = 2");
       return lines.size() - 1;
     },
     "'(1,1)' is given twice (first on line "},
    {"a line that is neither", "world.txt",
     [](std::vector<std::string>& lines) {
       lines.push_back("just words");
       return lines.size() - 1;
     },
     "expected 'key = value', a grid's name or a comment, not 'just words'"},
};

// Each test starts with a clean world in w and its text form in text, both made through the
// commands' own paths.
class ImportTest : public InTempDir {
 protected:
  void SetUp() override {
    // Has to come first, since w and text are relative paths and would otherwise be created
    // outside the temporary directory.
    InTempDir::SetUp();
    PutFiles("w", EncodeWorldFiles(CleanWorld()));
    ASSERT_EQ(Olmedit({"export", "text", "w"}).code, 0);
  }
  // Reads a file of the text form, lets the caller change its lines, and writes it back with one
  // line break behind each. A changed line must therefore not carry a break of its own.
  void Edit(const std::string& file, const std::function<void(std::vector<std::string>&)>& change) {
    const Bytes bytes = ReadFileBytes(fs::path("text") / file);
    std::vector<std::string> lines = Lines(std::string(bytes.begin(), bytes.end()));
    change(lines);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    WriteFileBytes(fs::path("text") / file, Bytes(text.begin(), text.end()));
  }
};

TEST_F(ImportTest, AMalformedFileNamesItsLineAndNothingIsWritten) {
  for (const MalformedCase& c : kMalformedCases) {
    SCOPED_TRACE(c.mistake);
    // A fresh export for each mistake, or the earlier ones would still be in the files and be
    // reported first.
    fs::remove_all("text");
    ASSERT_EQ(Olmedit({"export", "text", "w"}).code, 0);
    std::size_t line = 0;
    // The spoil function gives an index from 0; messages count lines from 1.
    Edit(c.file, [&](std::vector<std::string>& lines) { line = c.spoil(lines) + 1; });
    fs::remove_all("new");
    // Made beforehand so that its names can be listed afterwards. It must stay empty, without even
    // a temporary file in it.
    fs::create_directory("new");
    const Output output = Olmedit({"import", "text", "new"});
    EXPECT_EQ(output.code, 1);
    const std::string expected =
        "olmedit: text/" + c.file + ":" + std::to_string(line) + ": " + c.message;
    EXPECT_EQ(output.err.substr(0, expected.size()), expected) << output.err;
    EXPECT_TRUE(Names("new").empty());
  }
}

// Export writes the colours in lower case; upper case, from a hand or a
// tool, reads as the same bytes.
TEST_F(ImportTest, ColoursInUpperCaseGiveTheSameBytes) {
  const Bytes exported = ReadFileBytes("text/map-0001.txt");
  Edit("map-0001.txt", [](std::vector<std::string>& lines) {
    const std::size_t grid = IndexOf(lines, "colours:");
    // Just the 20 rows of the colours grid are changed. Upper case elsewhere would change keys and
    // texts, which do mean something different then.
    for (std::size_t row = grid + 1; row <= grid + 20; ++row) {
      for (char& c : lines[row]) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  });
  ASSERT_NE(ReadFileBytes("text/map-0001.txt"), exported);  // the grid has digits a-f
  const Output output = Olmedit({"import", "text", "new"});
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(output.code, 0);
  EXPECT_EQ(GetFiles("new"), GetFiles("w"));
  ASSERT_EQ(Olmedit({"export", "again", "new"}).code, 0);
  // Exported again, the colours are in lower case as before, so the case of the digits leaves no
  // trace in the world.
  EXPECT_EQ(ReadFileBytes("again/map-0001.txt"), exported);
}

TEST_F(ImportTest, TheMapFilesMustBeTheOnesTheWorldNames) {
  fs::copy_file("text/map-0002.txt", "text/map-0003.txt");
  Output output = Olmedit({"import", "text", "."});
  // A map file beyond the count is an error and not skipped, so a map added without raising the
  // count in world.txt is not lost in silence.
  EXPECT_EQ(output.err, "olmedit: text/map-0003.txt: not one of the 2 maps that world.txt names\n");
  fs::remove("text/map-0003.txt");
  fs::remove("text/map-0002.txt");
  output = Olmedit({"import", "text", "."});
  EXPECT_EQ(output.err, "olmedit: text/map-0002.txt: missing; world.txt names 2 maps\n");
  // A count far past the files there is refused before room is made for the
  // maps: room for 2^24 of them would be more than 100 GB.
  Edit("world.txt", [](std::vector<std::string>& lines) {
    lines[StartingWith(lines, "maps = ")] = "maps = 16777216";
  });
  output = Olmedit({"import", "text", "."});
  EXPECT_EQ(output.err, "olmedit: text/map-0002.txt: missing; world.txt names 16777216 maps\n");
  fs::remove("text/world.txt");
  EXPECT_EQ(Olmedit({"import", "text", "."}).err,
            "olmedit: text/world.txt: missing; it is the world of the text form\n");
  // None of the four refused imports left a file in the destination, which here is the current
  // directory.
  EXPECT_EQ(Names("."), (std::vector<std::string>{"text", "w"}));
}

TEST_F(ImportTest, ReplacesAWorldOnlyWithForce) {
  WorldData other = CleanWorld();
  other.maps[0].name.Set("Other");
  PutFiles("dest", EncodeWorldFiles(other));
  // A mode unlike the usual one for new files, so the check at the end can tell whether the new
  // WORLD.DAT took over the mode of the one it replaced.
  fs::permissions("dest/WORLD.DAT",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const Output refused = Olmedit({"import", "text", "dest"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "olmedit: dest/WORLD.DAT: already there; import --force replaces it\n");
  EXPECT_TRUE(GetFiles("dest") == EncodeWorldFiles(other));

  // The editor's journal of the old files goes with them: its recovery
  // would write their bytes into the new ones.
  WriteFileBytes("dest/JOURNAL.DAT", Bytes(64, 7));
  EXPECT_EQ(Olmedit({"import", "--force", "text", "dest"}).code, 0);
  EXPECT_TRUE(GetFiles("dest") == GetFiles("w"));
  // Exactly two names: the old journal is gone, and so are the import's own .NEW files and its
  // plan.
  EXPECT_EQ(Names("dest"), (std::vector<std::string>{"MAP.DAT", "WORLD.DAT"}));
  EXPECT_EQ(fs::status("dest/WORLD.DAT").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ImportTest, AWorldWithoutMapDatTakesItsMapsAway) {
  fs::create_directory("bare");
  // A world of zeros names no map and has no MAP.DAT, and its text form says so. Importing it over
  // w must delete the MAP.DAT there, or the old maps would stand beside a world they do not belong
  // to.
  WriteFileBytes("bare/WORLD.DAT", Bytes(kWorldRecordSize, 0));
  ASSERT_EQ(Olmedit({"export", "bare-text", "bare"}).code, 0);
  EXPECT_EQ(Olmedit({"import", "--force", "bare-text", "w"}).code, 0);
  EXPECT_EQ(Names("w"), std::vector<std::string>{"WORLD.DAT"});
}

TEST_F(ImportTest, RefusesLinksAndARunningEditor) {
  fs::create_directory("real");
  fs::create_directory("dest");
  WriteFileBytes("real/WORLD.DAT", Bytes(kWorldRecordSize, 0));
  // A link's target is read from the directory the link is in, hence the "../".
  fs::create_symlink("../real/WORLD.DAT", "dest/WORLD.DAT");
  EXPECT_NE(
      Olmedit({"import", "--force", "text", "dest"}).err.find("dest/WORLD.DAT: a symbolic link"),
      std::string::npos);
  // Even with --force the import must neither write through the link nor replace it.
  EXPECT_EQ(ReadFileBytes("real/WORLD.DAT"), Bytes(kWorldRecordSize, 0));

  // Another editor's lock on the directory.
  const int editor = ::open("w", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(editor, LOCK_EX), 0);
  // Import does not go ahead beside an editor as check does: it would replace the files the editor
  // is working on, so it stops with a message, and --force does not change that.
  const Output locked = Olmedit({"import", "--force", "text", "w"});
  ::close(editor);
  EXPECT_EQ(locked.err, "olmedit: w: another olmedit is editing the world in this directory\n");
}

// A text form from someone else's repository may hold links to any file the
// importer can read: no link is followed, nothing but a regular file of the
// form is opened, and no byte of anything else reaches a message.
TEST_F(ImportTest, NoLinkIsFollowedAndNoOtherFileIsQuoted) {
  const std::string secret = "root:the secret line";
  WriteFileBytes("secret", Bytes(secret.begin(), secret.end()));
  fs::create_directory("fifo-dir");
  const struct {
    const char* what;
    std::string file;
    std::function<void(const std::string& path)> plant;
    std::string message;
  } cases[] = {
      {"world.txt linked outside", "world.txt",
       [](const std::string& path) { fs::create_symlink(fs::absolute("secret"), path); },
       "text/world.txt: a symbolic link, which import does not follow"},
      {"a map's file linked outside", "map-0002.txt",
       [](const std::string& path) { fs::create_symlink("../secret", path); },
       "text/map-0002.txt: a symbolic link, which import does not follow"},
      {"a link to a file of the form", "map-0002.txt",
       [](const std::string& path) { fs::create_symlink("map-0001.txt", path); },
       "text/map-0002.txt: a symbolic link, which import does not follow"},
      {"a FIFO", "map-0002.txt", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); },
       "text/map-0002.txt: a FIFO"},
      {"a directory", "world.txt", [](const std::string& path) { fs::create_directory(path); },
       "text/world.txt: a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("text");
    ASSERT_EQ(Olmedit({"export", "text", "w"}).code, 0);
    const std::string path = "text/" + c.file;
    fs::remove(path);
    c.plant(path);
    const std::optional<int> code = ResultWithin(10, [] {
      const Output output = Olmedit({"import", "text", "new"});
      return output.err.find("secret") == std::string::npos &&
                     output.out.find("secret") == std::string::npos && output.code == 1 &&
                     output.err.find('\n') + 1 == output.err.size()
                 ? 0
                 : 1;
    });
    EXPECT_EQ(code, 0) << "a FIFO is not waited on, and the secret stays unsaid";
    const Output output = Olmedit({"import", "text", "new"});
    EXPECT_EQ(output.err, "olmedit: " + c.message + "\n");
    EXPECT_FALSE(fs::exists("new"));
  }
}

// No file of the form is longer than some 300 KB: a larger one is refused by
// its name and size before it is read, and a long line is quoted in part.
TEST_F(ImportTest, AFileLargerThanAnyRealOneIsRefusedUnread) {
  WriteFileBytes("text/map-0002.txt", Bytes{});
  fs::resize_file("text/map-0002.txt", 3u << 30);  // sparse: no disk, and no newline
  Output output = Olmedit({"import", "text", "new"});
  EXPECT_EQ(output.code, 1);
  EXPECT_EQ(output.err,
            "olmedit: text/map-0002.txt: 3221225472 bytes, larger than any file of the text "
            "form; none of more than 1048576 bytes is read\n");
  ASSERT_EQ(Olmedit({"export", "again", "w"}).code, 0);
  fs::copy_file("again/map-0002.txt", "text/map-0002.txt", fs::copy_options::overwrite_existing);

  const std::string long_line(kLargestTextFile / 2, 'a');
  const struct {
    std::string line;
    std::string quoted;
  } cases[] = {
      {long_line, "not '" + std::string(72, 'a') + "...'"},
      {long_line + " = 1", "unknown key '" + std::string(72, 'a') + "...'"},
      {"odds = " + std::string(500, '7'),
       "'odds' must be a whole number, not '" + std::string(72, '7') + "...'"},
      // A character of several bytes is never cut in two.
      {std::string(71, 'a') + "\u2591\u2591", "not '" + std::string(71, 'a') + "\u2591...'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    Edit("map-0001.txt", [&](std::vector<std::string>& lines) {
      if (c.line.starts_with("odds")) {
        lines.erase(lines.begin() + static_cast<long>(StartingWith(lines, "odds = ")));
      }
      lines.insert(lines.begin() + 3, c.line);
    });
    output = Olmedit({"import", "text", "new"});
    EXPECT_EQ(output.code, 1);
    EXPECT_LT(output.err.size(), 200u);
    EXPECT_NE(output.err.find(c.quoted + "\n"), std::string::npos) << output.err;
    fs::copy_file("again/map-0001.txt", "text/map-0001.txt", fs::copy_options::overwrite_existing);
  }
  EXPECT_FALSE(fs::exists("new"));
}

// Some editors start a UTF-8 file with a byte-order mark; it reads as nothing.
TEST_F(ImportTest, AByteOrderMarkAtTheStartIsSkipped) {
  for (const char* file : {"world.txt", "map-0001.txt"}) {
    Bytes bytes = ReadFileBytes(fs::path("text") / file);
    bytes.insert(bytes.begin(), {0xEF, 0xBB, 0xBF});
    WriteFileBytes(fs::path("text") / file, bytes);
  }
  const Output output = Olmedit({"import", "text", "new"});
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(GetFiles("new"), GetFiles("w"));
  // Anywhere else it is a character like any other.
  Edit("map-0002.txt", [](std::vector<std::string>& lines) { lines.insert(lines.begin(), ""); });
  Bytes bytes = ReadFileBytes("text/map-0002.txt");
  bytes.insert(bytes.begin() + 1, {0xEF, 0xBB, 0xBF});
  WriteFileBytes("text/map-0002.txt", bytes);
  EXPECT_EQ(Olmedit({"import", "--force", "text", "new"}).err,
            "olmedit: text/map-0002.txt:2: expected 'key = value', a grid's name or a comment, "
            "not '\uFEFF# Map 2 of the world in world.txt (record 2 of MAP.DAT).'\n");
}

// A hard link is a second name of the file: the replaced file would keep
// the old world under it. Like a symbolic link, it is refused.
TEST_F(ImportTest, RefusesToCutHardLinks) {
  for (const char* name : {"WORLD.DAT", "MAP.DAT"}) {
    SCOPED_TRACE(name);
    fs::remove_all("dest");
    fs::remove_all("elsewhere");
    PutFiles("dest", EncodeWorldFiles(CleanWorld()));
    fs::create_directory("elsewhere");
    fs::create_hard_link(fs::path("dest") / name, fs::path("elsewhere") / name);
    const WorldFiles before = GetFiles("dest");
    const Output output = Olmedit({"import", "--force", "text", "dest"});
    EXPECT_EQ(output.code, 1);
    EXPECT_EQ(output.err, "olmedit: dest/" + std::string(name) +
                              ": has 2 names (hard links); import replaces the file and would "
                              "cut the others off it, so import where the file has one name\n");
    EXPECT_EQ(GetFiles("dest"), before);
    EXPECT_EQ(Names("dest"), (std::vector<std::string>{"MAP.DAT", "WORLD.DAT"}));
  }
}

// The state a stop leaves between the two renames: the new MAP.DAT, the new
// world still as WORLD.NEW, and the plan.
void LeaveImportHalfDone(const WorldFiles& old_files, const WorldFiles& new_files) {
  // Both old files first, then the new MAP.DAT over the old one. The new files must include maps,
  // because the value is used without a test.
  PutFiles(".", old_files);
  WriteFileBytes("MAP.DAT", *new_files.maps);
  WriteFileBytes("WORLD.NEW", new_files.world);
  // The plan lists both renames and the removal of the old journal. MAP.NEW is already gone, so
  // finishing the import has to take the first rename as done and go on with the second.
  const std::string plan =
      "olmedit import\nMAP.NEW -> MAP.DAT\nWORLD.NEW -> WORLD.DAT\nremove JOURNAL.DAT\n";
  WriteFileBytes("IMPORT.JNL", Bytes(plan.begin(), plan.end()));
}

TEST_F(ImportTest, AStopBetweenTheRenamesIsFinishedNextTime) {
  WorldData other = CleanWorld();
  other.grid.At(5, 5) = 2;
  const WorldFiles old_files = EncodeWorldFiles(CleanWorld());
  const WorldFiles new_files = EncodeWorldFiles(other);
  // FinishInterruptedImport takes no directory; it works on the current one.
  fs::current_path("w");
  LeaveImportHalfDone(old_files, new_files);
  WriteFileBytes("JOURNAL.DAT", Bytes(64, 7));  // the editor's history of the old files
  // Half old, half new: the commands refuse to read it.
  const Output check = Olmedit({"check"});
  EXPECT_EQ(check.code, 2);
  EXPECT_NE(check.err.find("an import stopped before it finished"), std::string::npos);
  FinishInterruptedImport();
  EXPECT_TRUE(GetFiles(".") == new_files);
  EXPECT_EQ(Names("."), (std::vector<std::string>{"MAP.DAT", "WORLD.DAT"}));

  // A plan cut short by the stop counts for nothing: the old files stay,
  // with their history.
  PutFiles(".", old_files);
  WriteFileBytes("JOURNAL.DAT", Bytes(64, 7));
  WriteFileBytes("MAP.NEW", *new_files.maps);
  // The first three letters of a plan. The renames start only after a whole plan is on disk, so a
  // partial one means that no data file was touched yet, and the waiting MAP.NEW can be thrown
  // away.
  WriteFileBytes("IMPORT.JNL", Bytes{'o', 'l', 'm'});
  FinishInterruptedImport();
  EXPECT_TRUE(GetFiles(".") == old_files);
  EXPECT_EQ(Names("."), (std::vector<std::string>{"JOURNAL.DAT", "MAP.DAT", "WORLD.DAT"}));
}

// A kill at moments spread over a whole import, each in a child process:
// afterwards, once what it left is finished, the files are the old world or
// the new one, never a mix.
TEST_F(ImportTest, AKillAtAnyMomentLeavesTheOldWorldOrTheNew) {
  // The text form was exported from w in SetUp, so w holds exactly what a completed import must
  // give.
  const WorldFiles new_files = GetFiles("w");
  WorldData other = CleanWorld();
  other.maps.resize(40, GrassMap());  // a larger world, for a longer import
  PutFiles("old", EncodeWorldFiles(other));
  const WorldFiles big_old = GetFiles("old");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Olmedit({"import", "--force", "text", "old"}).code, 0);
  // The length of one undisturbed import, used to spread the kills over its course.
  const auto whole = std::chrono::steady_clock::now() - start;
  int new_seen = 0;
  constexpr int kRuns = 60;
  for (int i = 0; i < kRuns; ++i) {
    PutFiles("old", big_old);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::ostringstream out, err;
      // Leaves without running exit handlers or flushing buffers copied from the parent, so the
      // child can neither print the test's output twice nor go on with the tests itself.
      _exit(RunCommand(
          ParseCommandLine(std::vector<std::string>{"import", "--force", "text", "old"}, kFormats),
          out, err));
    }
    // The last run goes to its end: a loaded machine may run the child far
    // slower than the timed import above, and one whole import must be seen.
    if (i < kRuns - 1) {
      // Run 0 is killed at once, run 25 about halfway and run 50 at about the measured time. Later
      // runs wait a little longer, up to 58/50 of it, to reach the last steps as well.
      std::this_thread::sleep_for(whole * i / 50);
      ::kill(child, SIGKILL);
    }
    // The child is waited for before the files are looked at, so nothing is still writing to them,
    // and no dead processes pile up over the 60 runs.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Into the directory and out again, because the recovery works on the current directory while
    // the rest of the loop uses paths relative to the one above.
    fs::current_path("old");
    FinishInterruptedImport();
    const WorldFiles after = GetFiles(".");
    fs::current_path("..");
    ASSERT_TRUE(after == big_old || after == new_files) << "killed at step " << i;
    // Counts the runs that ended with the new world. If none did, the test would have shown merely
    // that an import that does nothing is harmless.
    new_seen += after == new_files;
    EXPECT_EQ(Names("old"), (std::vector<std::string>{"MAP.DAT", "WORLD.DAT"}));
  }
  EXPECT_GT(new_seen, 0);
}

// ---- export

class ExportTest : public InTempDir {};

TEST_F(ExportTest, WritesANewDirectoryOnly) {
  PutFiles(".", EncodeWorldFiles(CleanWorld()));
  fs::create_directory("taken");
  WriteFileBytes("taken/keep", Bytes{1});
  const Output output = Olmedit({"export", "taken"});
  EXPECT_EQ(output.code, 1);
  EXPECT_EQ(output.err, "olmedit: taken: already exists; export writes a new directory\n");
  EXPECT_EQ(Names("taken"), std::vector<std::string>{"keep"});

  EXPECT_EQ(Olmedit({"export", "out/"}).code, 0);
  EXPECT_EQ(Names("out"), (std::vector<std::string>{".olmedit-export", "map-0001.txt",
                                                    "map-0002.txt", "world.txt"}));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status("out").permissions() & fs::perms::all), 0777 & ~mask);
  // Nothing else is left beside it: the hidden directory it was built in is gone.
  EXPECT_EQ(Names("."), (std::vector<std::string>{"MAP.DAT", "WORLD.DAT", "out", "taken"}));
}

// Every file step of an export failed in turn: one line that names what
// failed with the system's words, and nothing left beside the world, not
// even the hidden directory it was built in; only a failed flush of the
// parent, once the export has its name, leaves it, whole.
TEST_F(ExportTest, AFailedStepLeavesNoPartOfTheExport) {
  PutFiles(".", EncodeWorldFiles(CleanWorld()));
  FileFaults faults;
  ASSERT_EQ(Olmedit({"export", "out"}).code, 0);
  const long steps = faults.StepsTaken();
  const std::vector<std::string> files = Names("out");
  ASSERT_GT(steps, 3);
  for (const int os_error : {ENOSPC, EIO}) {
    for (long n = 1; n <= steps; ++n) {
      SCOPED_TRACE(std::string(std::strerror(os_error)) + " at step " + std::to_string(n));
      fs::remove_all("out");
      faults.FailStep(n, os_error);
      const Output output = Olmedit({"export", "out"});
      EXPECT_EQ(output.code, 1);
      EXPECT_EQ(Lines(output.err).size(), 1u) << output.err;
      EXPECT_TRUE(output.err.ends_with(std::string(": ") + std::strerror(os_error) + "\n"))
          << output.err;
      if (n < steps) {
        EXPECT_EQ(Names("."), (std::vector<std::string>{"MAP.DAT", "WORLD.DAT"}));
      } else {
        EXPECT_EQ(Names("out"), files);
      }
    }
  }
}

// The count of files written ends at the last one, not at the last hundred.
TEST_F(ExportTest, ProgressCountsTheFilesToTheLast) {
  WorldData world;
  world.has_map_file = true;
  world.maps.resize(150);
  PutFiles(".", EncodeWorldFiles(world));
  std::ostringstream out, err, progress;
  const std::string arguments[] = {"export", "text"};
  EXPECT_EQ(RunCommand(ParseCommandLine(arguments, kFormats), out, err, &progress), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(progress.str(), "\rolmedit: 100 of 151 files\rolmedit: 151 of 151 files\n");
  EXPECT_EQ(Names("text").size(), 152u);  // and the export's marker
}

TEST_F(ExportTest, AWorldThatCannotBeReadWritesNothing) {
  // The zeros make a readable world, so the FIFO in place of MAP.DAT is what stops the export.
  WriteFileBytes("WORLD.DAT", Bytes(kWorldRecordSize, 0));
  ASSERT_EQ(::mkfifo("MAP.DAT", 0600), 0);
  const Output output = Olmedit({"export", "out"});
  EXPECT_EQ(output.code, 1);
  EXPECT_EQ(output.err, "olmedit: MAP.DAT: a FIFO\n");
  // Neither out nor the hidden directory it would be built in is there.
  EXPECT_EQ(Names("."), (std::vector<std::string>{"MAP.DAT", "WORLD.DAT"}));
}

// Calls change once, at the first progress an export reports.
class ChangeAtFirstProgress : public std::streambuf {
 public:
  explicit ChangeAtFirstProgress(std::function<void()> change) : change_(std::move(change)) {}
  std::string text;

 private:
  int_type overflow(int_type character) override {
    Heard();
    text += traits_type::to_char_type(character);
    return character;
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    Heard();
    text.append(bytes, static_cast<std::size_t>(count));
    return count;
  }
  void Heard() {
    if (change_) std::exchange(change_, nullptr)();
  }
  std::function<void()> change_;
};

// An export reads one map at a time while an editor may change the files:
// a change met halfway makes it start again, so what it writes is one
// whole state of the world, the one after the change.
TEST_F(ExportTest, AChangeMetHalfwayStartsTheExportAgain) {
  WorldData world;
  world.has_map_file = true;
  world.maps.assign(250, GrassMap());
  PutFiles(".", EncodeWorldFiles(world));
  WriteFileBytes("JOURNAL.DAT", journal::EncodeHeader());
  WorldData changed = world;
  changed.maps[0].name.Set("First");
  changed.maps[249].name.Set("Last");
  ChangeAtFirstProgress heard([&] {
    // As the editor does it: the journal grows first, then the files change in place.
    Bytes journal = journal::EncodeHeader();
    journal.push_back(0);
    WriteFileBytes("JOURNAL.DAT", journal);
    const int file = ::open("MAP.DAT", O_WRONLY | O_CLOEXEC);
    const Bytes maps = *EncodeWorldFiles(changed).maps;
    EXPECT_EQ(::pwrite(file, maps.data(), maps.size(), 0), static_cast<ssize_t>(maps.size()));
    ::close(file);
  });
  std::ostream progress(&heard);
  std::ostringstream out, err;
  const std::string arguments[] = {"export", "text"};
  EXPECT_EQ(RunCommand(ParseCommandLine(arguments, kFormats), out, err, &progress), 0);
  EXPECT_EQ(err.str(), "");
  const std::string count =
      "\rolmedit: 100 of 251 files\rolmedit: 200 of 251 files\rolmedit: 251 of 251 files\n";
  EXPECT_EQ(heard.text, count + count);
  EXPECT_EQ(Names("text").size(), 252u);  // and the export's marker
  ASSERT_EQ(Olmedit({"import", "text", "back"}).err, "");
  EXPECT_EQ(GetFiles("back"), EncodeWorldFiles(changed));
}

// ---- Worlds read, checked and written a block of maps at a time

// Enough maps for many blocks on many threads, the last one cut short
// inside its cells (and so without hotspots) and named by no position: each
// other map warps to another at a cell that is solid there, and the last map
// is warped to at a cell its record still holds (solid) and at one past its
// end (zeros, so walkable).
class MapsInBlocksTest : public InTempDir {
 protected:
  static constexpr int kMaps = 75;
  static constexpr std::size_t kLastRecordBytes = 3001;  // cells of columns 1 to 37, and a byte

  static WorldFiles BlockWorld() {
    std::mt19937 random(75);
    WorldData world;
    world.has_map_file = true;
    world.maps.assign(kMaps, GrassMap());
    for (int number = 1; number <= kMaps; ++number) {
      MapRecord& map = world.maps[static_cast<std::size_t>(number - 1)];
      for (MapCell& cell : map.cells) cell.glyph = static_cast<std::uint8_t>(random());
      map.name.Set("map " + std::to_string(number));
      const int target = number * 7 % kMaps + 1;
      Hotspot& warp = map.hotspots[0];
      warp.x = 3, warp.y = 3, warp.destination_map = static_cast<std::int16_t>(target);
      warp.destination_x = static_cast<std::int8_t>(number % 30 + 1), warp.destination_y = 4;
      world.maps[static_cast<std::size_t>(target - 1)].Cell(number % 30 + 1, 4).solid = 1;
      if (number % 2 == 1 && number < kMaps) {
        world.grid.At(number % kWorldColumns + 1, 1) = static_cast<std::int16_t>(number);
      }
    }
    world.maps[kMaps - 1].Cell(5, 4).solid = 1;
    world.maps[kMaps - 1].Cell(60, 4).solid = 1;
    for (int number : {10, 40}) {
      Hotspot& warp = world.maps[static_cast<std::size_t>(number - 1)].hotspots[1];
      warp.x = 4, warp.y = 4, warp.destination_map = kMaps;
      warp.destination_x = static_cast<std::int8_t>(number == 10 ? 5 : 60), warp.destination_y = 4;
    }
    WorldFiles files = EncodeWorldFiles(world);
    files.maps->resize((kMaps - 1) * kMapRecordSize + kLastRecordBytes);
    return files;
  }
};

// The streamed export is the text form made of the world in memory, file by
// file, and its import gives back every byte.
TEST_F(MapsInBlocksTest, TheTextFormComesOutInMapOrderAndBackWhole) {
  const WorldFiles files = BlockWorld();
  PutFiles("w", files);
  ASSERT_EQ(Olmedit({"export", "text", "w"}).err, "");
  const TextFiles expected = ExportTextForm(DecodeWorldFiles(files));
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kMaps) + 1);
  for (const auto& [name, text] : expected) {
    const Bytes written = ReadFileBytes(fs::path("text") / name);
    EXPECT_EQ(std::string(written.begin(), written.end()), text) << name;
  }
  const Output imported = Olmedit({"import", "text", "back"});
  ASSERT_EQ(imported.err, "");
  EXPECT_TRUE(GetFiles("back") == files);
}

// Check reads the maps in blocks and a warp's target cell alone: its lines
// are those of the same world held in memory, in the order of the maps.
TEST_F(MapsInBlocksTest, CheckFindsWhatTheWorldInMemoryHasInMapOrder) {
  const WorldFiles files = BlockWorld();
  PutFiles("w", files);
  const Output check = Olmedit({"check", "w"});
  EXPECT_EQ(check.err, "");
  const WorldData world = DecodeWorldFiles(files);
  std::string expected;
  std::size_t count = 0;
  CheckWorld(WorldInMemory(world), [&](const Problem& problem) {
    expected += ProblemLine(problem) + "\n";
    ++count;
  });
  EXPECT_EQ(check.out, expected + std::to_string(count) + " problems\n");
  const std::vector<std::string> lines = Lines(check.out);
  // Every warp lands on a solid cell but map 40's into the part cut off.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.ends_with("a solid cell"); }),
            kMaps);
  EXPECT_NE(check.out.find("map 10 (4,4): hotspot 2 warps to (5,4) of map 75, a solid cell"),
            std::string::npos);
  EXPECT_EQ(check.out.find("map 40 (4,4): hotspot 2 warps to (60,4) of map 75, a solid"),
            std::string::npos);
  int last_map = 0;
  for (const std::string& line : lines) {
    if (!line.starts_with("map ")) continue;
    const int map = std::stoi(line.substr(4));
    EXPECT_LE(last_map, map) << line;
    last_map = map;
  }
  EXPECT_EQ(last_map, kMaps);
}

// Import keeps the maps its check read, up to a bound, and reads those past
// them again: a read from any map, a block's first or not, gives that map
// and every one after it, in order, and the cut last record's size.
TEST_F(MapsInBlocksTest, AReadFromAMapGivesItAndTheMapsAfter) {
  const WorldFiles files = BlockWorld();
  PutFiles("w", files);
  ASSERT_EQ(Olmedit({"export", "text", "w"}).err, "");
  const WorldData world = DecodeWorldFiles(files);
  const TextFormDirectory input("text");
  for (const int from : {1, 9, 13, kMaps, kMaps + 1}) {
    SCOPED_TRACE(from);
    std::vector<std::int64_t> numbers;
    const WorldOutline outline = ImportTextForm(
        input, "text",
        [&](std::int64_t number, const MapRecord& map, std::size_t record_bytes) {
          numbers.push_back(number);
          MapBytes read{}, written{};
          EncodeMapRecord(map, read);
          EncodeMapRecord(world.maps[static_cast<std::size_t>(number - 1)], written);
          EXPECT_EQ(read, written) << number;
          EXPECT_EQ(record_bytes, number == kMaps ? kLastRecordBytes : kMapRecordSize);
        },
        from);
    std::vector<std::int64_t> expected;
    for (std::int64_t number = from; number <= kMaps; ++number) expected.push_back(number);
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(outline.map_count, kMaps);
    if (from <= kMaps) {
      EXPECT_EQ(outline.last_record_bytes, kLastRecordBytes);
    }
  }
}

// Map files are read on several threads at once; of two spoilt ones, the
// first in map order is the one told, however the threads ran.
TEST_F(MapsInBlocksTest, ImportTellsTheFirstFaultInMapOrder) {
  PutFiles("w", BlockWorld());
  ASSERT_EQ(Olmedit({"export", "text", "w"}).err, "");
  for (const char* name : {"map-0007.txt", "map-0070.txt"}) {
    const Bytes bytes = ReadFileBytes(fs::path("text") / name);
    std::string text(bytes.begin(), bytes.end());
    text.replace(text.find("odds = "), 7, "odds = x");
    WriteFileBytes(fs::path("text") / name, Bytes(text.begin(), text.end()));
  }
  for (int round = 0; round < 5; ++round) {
    const Output imported = Olmedit({"import", "text", "back"});
    EXPECT_EQ(imported.code, 1);
    EXPECT_TRUE(imported.err.starts_with("olmedit: text/map-0007.txt:")) << imported.err;
    EXPECT_FALSE(fs::exists("back/MAP.DAT"));
  }
}

}  // namespace
