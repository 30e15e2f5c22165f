// The data files as git's drivers see them: the diff's lines, the merge on
// tables of small worlds, and the merge command's exit codes and its
// replacement of OURS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "commands/commands.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

// The only export format these tests hand to ParseCommandLine; Olmedit passes it on each run, so
// the export tests below write the text form.
const ExportFormat kFormats[] = {{"text", "the text form", {}, WriteTextForm}};

// The code starts at -1, which matches none of the exit codes 0, 1 and 2 that the tests expect.
struct Output {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs a command inside the test process, with its two streams caught apart so that tests can
// compare the error text exactly. The arguments leave out the program's name, and relative paths
// are resolved against the test's current directory.
Output Olmedit(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const int code = RunCommand(ParseCommandLine(arguments, kFormats), out, err);
  return {code, out.str(), err.str()};
}

// Joins the encoded records in order with nothing before or between them, so a map's number is
// simply its place in the file.
Bytes MapsOf(const std::vector<MapRecord>& maps) {
  Bytes bytes;
  for (const MapRecord& map : maps) {
    const Bytes record = EncodeMap(map);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Two grass maps, the base of the merges.
std::vector<MapRecord> BaseMaps() { return {GrassMap(), GrassMap()}; }

using Edit = std::function<void(std::vector<MapRecord>&)>;
// Map numbers count from 1, as in the messages, so 0 must not be passed: map - 1 would wrap round.
// The arguments are captured by value because the edit runs after this call has returned.
Edit Paint(std::size_t map, int x, int y, std::uint8_t glyph) {
  return [=](std::vector<MapRecord>& maps) { maps[map - 1].Cell(x, y).glyph = glyph; };
}
// Sets the foreground alone; the background stays that of the grass, which is why the conflict
// texts below read "red on green".
Edit Colour(std::size_t map, int x, int y, std::uint8_t foreground) {
  return [=](std::vector<MapRecord>& maps) { maps[map - 1].Cell(x, y).foreground = foreground; };
}
Edit Solid(std::size_t map, int x, int y) {
  return [=](std::vector<MapRecord>& maps) { maps[map - 1].Cell(x, y).solid = 1; };
}
// Only the pointer is captured, so the name must live until the edit has run; string literals do.
Edit Name(std::size_t map, const char* name) {
  return [=](std::vector<MapRecord>& maps) { maps[map - 1].name.Set(name); };
}
// The new map gets the next free number: on the two base maps the first Add makes map 3, a second
// one map 4.
Edit Add(const char* name) {
  return [=](std::vector<MapRecord>& maps) {
    maps.push_back(GrassMap());
    maps.back().name.Set(name);
  };
}
Edit TakeLast() {
  return [](std::vector<MapRecord>& maps) { maps.pop_back(); };
}
// The edits run in order on the same maps, so where both set one field the second wins. Nesting
// gives three or more: Both(Both(a, b), c).
Edit Both(Edit first, Edit second) {
  return [=](std::vector<MapRecord>& maps) {
    first(maps);
    second(maps);
  };
}
// An edit that can be called and does nothing. An empty Edit would not do, since calling an empty
// std::function throws.
Edit None() {
  return [](std::vector<MapRecord>&) {};
}

// Starts from fresh base maps each time, so the two sides and the expected result of a case never
// see each other's changes.
std::vector<MapRecord> Edited(const Edit& edit) {
  std::vector<MapRecord> maps = BaseMaps();
  edit(maps);
  return maps;
}

// The expected result is written as an edit of the base, not of ours; the conflicts must match in
// text, number and order.
struct MapMergeCase {
  const char* what;
  Edit ours, theirs;
  Edit expected;  // from the base
  std::vector<std::string> conflicts;
};

// A conflict holds back only the part it is about. In "the same cell painted differently" both
// sides change the glyph of (3,4), so ours, 178, stays and is reported, yet theirs' solid flag for
// that very cell is still taken, and so is ours' glyph 65 at (5,5).
TEST(MapMergeTest, EachPartMergesAloneAndDifferentChangesConflict) {
  const MapMergeCase cases[] = {
      {"cells apart",
       Paint(1, 3, 4, 178),
       Paint(1, 70, 15, 177),
       Both(Paint(1, 3, 4, 178), Paint(1, 70, 15, 177)),
       {}},
      {"different maps",
       Paint(1, 3, 4, 178),
       Paint(2, 3, 4, 177),
       Both(Paint(1, 3, 4, 178), Paint(2, 3, 4, 177)),
       {}},
      {"the same change on both",
       Paint(1, 3, 4, 178),
       Paint(1, 3, 4, 178),
       Paint(1, 3, 4, 178),
       {}},
      {"glyph and colour of one cell",
       Paint(1, 3, 4, 178),
       Colour(1, 3, 4, 4),
       Both(Paint(1, 3, 4, 178), Colour(1, 3, 4, 4)),
       {}},
      {"one side only", None(), Solid(2, 80, 20), Solid(2, 80, 20), {}},
      {"the same cell painted differently",
       Both(Paint(1, 3, 4, 178), Paint(1, 5, 5, 65)),
       Both(Paint(1, 3, 4, 176), Solid(1, 3, 4)),
       Both(Both(Paint(1, 3, 4, 178), Paint(1, 5, 5, 65)), Solid(1, 3, 4)),
       {"map 1 (3,4): ours glyph '▓', theirs glyph '░'"}},
      {"colours",
       Colour(2, 1, 1, 4),
       Colour(2, 1, 1, 1),
       Colour(2, 1, 1, 4),
       {"map 2 (1,1): ours colours red on green, theirs colours blue on green"}},
      {"names",
       Name(1, "Harbour"),
       Name(1, "Port"),
       Name(1, "Harbour"),
       {"map 1 name: ours \"Harbour\", theirs \"Port\""}},
      {"a map added on one side",
       Paint(1, 2, 2, 66),
       Add("New"),
       Both(Paint(1, 2, 2, 66), Add("New")),
       {}},
      {"maps added on both sides",
       Add("Ours"),
       Both(Add("Theirs"), Add("Theirs too")),
       Add("Ours"),
       {"maps 3 to 4: added on both sides (ours map 3, theirs maps 3 to 4): ours kept, theirs "
        "left out"}},
      {"a map taken away that the other left alone",
       TakeLast(),
       Paint(1, 1, 1, 1),
       Both(TakeLast(), Paint(1, 1, 1, 1)),
       {}},
      {"a map taken away that the other changed",
       Paint(2, 1, 1, 9),
       TakeLast(),
       Paint(2, 1, 1, 9),
       {"map 2: taken away by theirs, but ours changed it: ours kept"}},
      {"a map taken away that the other changed, the other way",
       TakeLast(),
       Paint(2, 1, 1, 9),
       TakeLast(),
       {"map 2: taken away by ours, but theirs changed it: left out, as ours has it"}},
  };
  for (const MapMergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The order base, ours, theirs matters: with the sides exchanged, a conflict would keep the
    // other value and its message would name the sides the other way round.
    const MergeResult result = MergeDataFiles(DataFileKind::Maps, MapsOf(BaseMaps()),
                                              MapsOf(Edited(c.ours)), MapsOf(Edited(c.theirs)));
    // Whole files are compared, so a stray change in a part that the case does not mention fails
    // too.
    EXPECT_EQ(result.merged, MapsOf(Edited(c.expected)));
    EXPECT_EQ(result.conflicts, c.conflicts);
  }
}

// Entries are x, y and map number. A position left out of the list counts as map 0, as the last
// case's message shows for ours at (9,9).
TEST(WorldMergeTest, PositionsMergeAloneAndAMapMadeOnBothSidesIsNotTakenForOne) {
  // The base places maps 1 and 2 only, so a 3 on either side is a new number. Two sides that both
  // use it may mean different maps, so theirs' 3 at (9,9) is a conflict although ours left that
  // position alone.
  const Bytes base = WorldBytes({{1, 1, 1}, {2, 1, 2}});
  struct Case {
    const char* what;
    std::vector<WorldEntry> ours, theirs, expected;
    std::vector<std::string> conflicts;
  } cases[] = {
      {"positions apart",
       {{1, 1, 1}, {2, 1, 2}, {5, 5, 1}},
       {{1, 1, 1}, {2, 1, 2}, {6, 6, 2}},
       {{1, 1, 1}, {2, 1, 2}, {5, 5, 1}, {6, 6, 2}},
       {}},
      {"one position set differently",
       {{1, 1, 2}, {2, 1, 2}},
       {{1, 1, 0}, {2, 1, 2}},
       {{1, 1, 2}, {2, 1, 2}},
       {"world (1,1): ours map 2, theirs map 0"}},
      // Both made map 3, each at a position of its own: MAP.DAT keeps ours.
      {"map 3 made on both sides",
       {{1, 1, 1}, {2, 1, 2}, {4, 4, 3}},
       {{1, 1, 1}, {2, 1, 2}, {9, 9, 3}},
       {{1, 1, 1}, {2, 1, 2}, {4, 4, 3}},
       {"world (9,9): ours map 0, theirs map 3 (map 3 was added on both sides)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MergeResult result =
        MergeDataFiles(DataFileKind::World, base, WorldBytes(c.ours), WorldBytes(c.theirs));
    EXPECT_EQ(result.merged, WorldBytes(c.expected));
    EXPECT_EQ(result.conflicts, c.conflicts);
  }
}

TEST(DataFileKindTest, FromTheNameElseTheSize) {
  // Ten bytes fit neither kind, so here the name alone decides, whatever the directory, a prefix
  // before it or the case of its letters.
  EXPECT_EQ(KindOfDataFile("w/WORLD.DAT", 10), DataFileKind::World);
  EXPECT_EQ(KindOfDataFile("/tmp/Ab12Cd_map.dat", 10), DataFileKind::Maps);
  // Git's temporary names say nothing of the kind, so the size must: exactly one world record, or
  // whole map records. One byte more than a record gives no kind.
  EXPECT_EQ(KindOfDataFile(".merge_file_a1", kWorldRecordSize), DataFileKind::World);
  EXPECT_EQ(KindOfDataFile(".merge_file_a1", 3 * kMapRecordSize), DataFileKind::Maps);
  EXPECT_EQ(KindOfDataFile(".merge_file_a1", kMapRecordSize + 1), std::nullopt);
  // Zero is a whole multiple of any record size, yet an empty file with an unknown name is still
  // given no kind.
  EXPECT_EQ(KindOfDataFile("notes.txt", 0), std::nullopt);
}

// Compares line by line at the same index and returns the new text's version of those that differ.
// It is no real diff: a line put in or taken out would shift all that follow, so it suits only
// edits that keep the number of lines.
std::vector<std::string> DiffLines(const std::string& before, const std::string& after) {
  std::vector<std::string> a, b, changed;
  std::istringstream in_a(before), in_b(after);
  for (std::string line; std::getline(in_a, line);) a.push_back(line);
  for (std::string line; std::getline(in_b, line);) b.push_back(line);
  EXPECT_EQ(a.size(), b.size());
  // EXPECT_EQ does not stop the function, so the smaller size keeps the index within both vectors
  // when the counts differ.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) changed.push_back(b[i]);
  }
  return changed;
}

TEST(DiffTextTest, AChangeOfOnePartIsOneLineThatNamesIt) {
  const Bytes base = MapsOf(BaseMaps());
  const std::string before = DiffText(DataFileKind::Maps, base);
  struct Case {
    Edit edit;
    std::string line;
  } cases[] = {
      {Paint(1, 3, 4, 178), "map 1 (3,4): '▓' light green on green, walkable"},
      {Both(Colour(2, 70, 15, 4), Solid(2, 70, 15)), "map 2 (70,15): ' ' red on green, solid"},
      {Paint(1, 80, 20, 0), "map 1 (80,20): {0} light green on green, walkable"},
      {Name(2, "Cave"), "map 2 name: \"Cave\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The one-element vector also proves that no other line changed. The second case alters two
    // fields of one cell and still gives a single line.
    EXPECT_EQ(DiffLines(before, DiffText(DataFileKind::Maps, MapsOf(Edited(c.edit)))),
              std::vector<std::string>{c.line});
  }
  // A hotspot and bytes the editor never shows come out too.
  std::vector<MapRecord> maps = BaseMaps();
  // Index 2 is the third hotspot, printed as hotspot 3, since the text counts from 1.
  maps[0].hotspots[2] = Hotspot{5, 6, 10, 11, 2, {}, {}};
  maps[0].name.bytes[20] = 'x';
  const std::string text = DiffText(DataFileKind::Maps, MapsOf(maps));
  EXPECT_NE(text.find("map 1 hotspot 3: at (5,6) to map 2 (10,11), script \"\" \"\"\n"),
            std::string::npos);
  // The tail begins after the first byte of the name field: bytes 1 to 19 are zero and print as
  // nineteen \x00, then comes the x at byte 20.
  std::string tail;
  for (int i = 0; i < 19; ++i) tail += "\\x00";
  EXPECT_NE(text.find("map 1 name: \"\" tail \"" + tail + "x\"\n"), std::string::npos);
  // The whole text is compared, so this also shows that positions without a map print no line.
  EXPECT_EQ(DiffText(DataFileKind::World, WorldBytes({{3, 4, 7}})),
            "WORLD.DAT: 3200 bytes\nworld (3,4): map 7\n");
}

class MergeCommandTest : public InTempDir {};

// The three outcomes in turn: 0 for a merge without conflicts, 1 when conflicts were left as ours
// has them, 2 when nothing was merged. The steps build on each other, as base and theirs stay in
// place from one to the next.
TEST_F(MergeCommandTest, ExitCodesAndOursReplacedWhole) {
  const Bytes base = MapsOf(BaseMaps());
  WriteFileBytes("base", base);
  WriteFileBytes("theirs", MapsOf(Edited(Paint(1, 70, 15, 177))));
  WriteFileBytes("ours", MapsOf(Edited(Paint(1, 3, 4, 178))));
  ::chmod("ours", 0640);
  Output output = Olmedit({"merge", "base", "ours", "theirs"});
  EXPECT_EQ(output.code, 0) << output.err;
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(ReadFileBytes("ours"),
            MapsOf(Edited(Both(Paint(1, 3, 4, 178), Paint(1, 70, 15, 177)))));
  struct stat status {};
  ASSERT_EQ(::stat("ours", &status), 0);
  // The mask drops the file type bits. The mode set before the merge must survive the replacement
  // of the file.
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  // Theirs still has 177 in this cell, so 176 makes both sides differ from the base and from each
  // other.
  WriteFileBytes("ours", MapsOf(Edited(Paint(1, 70, 15, 176))));
  output = Olmedit({"merge", "base", "ours", "theirs"});
  EXPECT_EQ(output.code, 1);
  EXPECT_EQ(output.err,
            "map 1 (70,15): ours glyph '░', theirs glyph '▒'\n"
            "olmedit: 1 conflict, each left as ours has it\n");
  EXPECT_EQ(ReadFileBytes("ours"), MapsOf(Edited(Paint(1, 70, 15, 176))));

  // Damaged, or of a kind it cannot tell: exit 2, OURS as it was.
  const Bytes ours = ReadFileBytes("ours");
  // One record of 6779 bytes and 5 more make the 6784 of the message. Base and ours are still
  // whole records, so the kind is known and the fault can be laid on THEIRS.
  WriteFileBytes("theirs", Bytes(kMapRecordSize + 5, 1));
  output = Olmedit({"merge", "base", "ours", "theirs"});
  EXPECT_EQ(output.code, 2);
  EXPECT_EQ(output.err,
            "olmedit: ours not merged: THEIRS: 6784 bytes, not whole records of MAP.DAT (6779 "
            "bytes each): damaged, or not a MAP.DAT\n");
  // With ten bytes each and names that say nothing, none of the three files tells the kind.
  for (const char* file : {"base", "ours", "theirs"}) WriteFileBytes(file, Bytes(10, 1));
  EXPECT_EQ(Olmedit({"merge", "base", "ours", "theirs"}).code, 2);
  EXPECT_EQ(ReadFileBytes("ours"), Bytes(10, 1));
  EXPECT_EQ(Olmedit({"merge", "base", "missing", "theirs"}).code, 2);
  // The names are sorted because directory_iterator gives them in no set order. The list also
  // shows that the failed merge did not create "missing".
  EXPECT_EQ(std::vector<std::string>({"base", "ours", "theirs"}), [] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }()) << "a temporary file is left";
}

TEST_F(MergeCommandTest, DiffPrintsAFileAndRefusesOneItCannotTell) {
  WriteFileBytes("MAP.DAT", MapsOf(BaseMaps()));
  const Output output = Olmedit({"diff", "MAP.DAT"});
  EXPECT_EQ(output.code, 0);
  EXPECT_EQ(output.out, DiffText(DataFileKind::Maps, MapsOf(BaseMaps())));
  WriteFileBytes("notes", Bytes(7, 1));
  EXPECT_EQ(Olmedit({"diff", "notes"}).err,
            "olmedit: notes: neither a WORLD.DAT nor a MAP.DAT by its name or its size (7 "
            "bytes)\n");
}

// ---- import into a world with a journal, and its undo

class ImportUndoTest : public InTempDir {};

// Two steps lie in the journal, a pen stroke on map 1 and then the import, and they are undone in
// reverse. The cases make MAP.DAT shrink, grow and keep its number of records, so the undo must
// restore its length as well as its bytes.
TEST_F(ImportUndoTest, TheWorldScreensUndoGivesBackTheFilesByteForByte) {
  struct Case {
    const char* what;
    Bytes world;  // WORLD.DAT before
    int maps;     // MAP.DAT's records before
    int imported_maps;
  } cases[] = {
      {"fewer maps", WorldWithMaps(3), 3, 1},
      {"more maps", WorldWithMaps(1), 1, 4},
      {"a WORLD.DAT with bytes past its grid", Joined(WorldWithMaps(2), Bytes{7, 8, 9}), 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutDataFiles({c.world, NumberedMaps(c.maps)});
    {
      // This session lives only in the inner block, so it is gone before the import command works
      // on the same files.
      WorldSession session;
      session.Recover();
      MapRecord painted = session.Map(1);
      painted.Cell(2, 2).glyph = 178;
      ASSERT_TRUE(session.CommitMap(1, session.Map(1), painted, "pen"));
    }
    // Taken after the pen stroke, so undoing the import must bring back the painted map, not the
    // files the case began with.
    const DataFiles before = ReadDataFiles();
    WorldData imported;
    imported.has_map_file = true;
    imported.maps.assign(static_cast<std::size_t>(c.imported_maps), GrassMap());
    imported.maps[0].name.Set("IMPORTED");
    // Puts each imported map at a position of its own in row 5, so the grid names only maps that
    // exist.
    for (int k = 1; k <= c.imported_maps; ++k)
      imported.grid.At(k, 5) = static_cast<std::int16_t>(k);
    // Clears the text of the case before: four maps are followed by two, and the files left over
    // would be imported with them.
    fs::remove_all("text");
    fs::create_directory("text");
    for (const auto& [name, text] : ExportTextForm(imported)) {
      WriteFileBytes(fs::path("text") / name, Bytes(text.begin(), text.end()));
    }
    const Output output = Olmedit({"import", "--force", "text", "."});
    ASSERT_EQ(output.code, 0) << output.err;
    const WorldFiles encoded = EncodeWorldFiles(imported);
    EXPECT_TRUE(ReadDataFiles() == (DataFiles{encoded.world, encoded.maps}));
    EXPECT_TRUE(fs::exists("JOURNAL.DAT"));

    // A new session has only what is on disk, so this undo has to come from the journal that the
    // import left.
    WorldSession session;
    session.Recover();
    const StepResult undone = session.Undo(kWorldHistory);
    EXPECT_EQ(undone.outcome, StepResult::Outcome::Done);
    EXPECT_EQ(undone.label, "import");
    EXPECT_TRUE(ReadDataFiles() == before) << "the files before the import are not back";
    session.ForgetReads();
    // The import belongs to the world's history, the stroke to that of map 1; the import must have
    // added to the journal, not started it afresh.
    EXPECT_EQ(session.Undo(1).label, "pen") << "the history before the import is lost";
    EXPECT_TRUE(ReadDataFiles() == (DataFiles{c.world, NumberedMaps(c.maps)}));
    // The next case starts in the same directory and must not find this one's steps.
    fs::remove("JOURNAL.DAT");
  }
}

// ---- export --force

class ExportForceTest : public InTempDir {};

TEST_F(ExportForceTest, ReplacesOnlyAnEarlierExport) {
  WorldData world;
  world.has_map_file = true;
  world.maps.assign(2, GrassMap());
  // Only map 1 is placed, so map 2 can be dropped later without WORLD.DAT being written again.
  world.grid.At(1, 1) = 1;
  const WorldFiles files = EncodeWorldFiles(world);
  WriteFileBytes("WORLD.DAT", files.world);
  WriteFileBytes("MAP.DAT", *files.maps);
  ASSERT_EQ(Olmedit({"export", "out"}).code, 0);
  EXPECT_EQ(Olmedit({"export", "out"}).err,
            "olmedit: out: already exists; export writes a new directory\n");

  world.maps.pop_back();  // one map fewer: its file goes
  const WorldFiles fewer = EncodeWorldFiles(world);
  WriteFileBytes("MAP.DAT", *fewer.maps);
  const Output replaced = Olmedit({"export", "--force", "out"});
  EXPECT_EQ(replaced.code, 0) << replaced.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // Nothing else may lie beside the export, neither the old directory under another name nor a
  // half-made new one.
  EXPECT_EQ(names, (std::vector<std::string>{"MAP.DAT", "WORLD.DAT", "out"}));
  names.clear();
  for (const auto& entry : fs::directory_iterator("out")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".olmedit-export", "map-0001.txt", "world.txt"}));

  // Any other directory stays as it is, a link to an export too.
  fs::create_directory("mine");
  WriteFileBytes("mine/notes", Bytes{1});
  fs::create_directory_symlink("out", "link");
  fs::create_directory("fake");
  // A marker file with the right name but other content does not make a directory an export.
  WriteFileBytes("fake/.olmedit-export", Bytes{'x'});
  for (const char* target : {"mine", "link", "fake"}) {
    SCOPED_TRACE(target);
    const Output refused = Olmedit({"export", "--force", target});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "olmedit: " + std::string(target) +
                               ": already exists, and is no export of olmedit; export --force "
                               "replaces only a directory that an earlier export made\n");
  }
  EXPECT_EQ(ReadFileBytes("mine/notes"), Bytes{1});
  // The refused export through the link must have left the directory it points to alone.
  EXPECT_TRUE(fs::exists("out/map-0001.txt"));
}

}  // namespace
