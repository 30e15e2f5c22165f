// A soak: 200,000 keys from a fixed-seed random source drive the whole
// program on the scripted console, over a world of 50 maps. The keys follow
// what the screen shows: the world screen is walked to a map and opened, or
// to an empty position where a map is made; in the map editor every command
// is pressed, the glyph entry, the stamp-all question, the overlays, the help
// and both dialogs are entered and left, and their fields typed into; the
// tools are used and the glyph table is walked and left. q is
// never pressed on the world screen.
//
// At every key wait the data files are checked against those at the wait
// before: WORLD.DAT is 3200 bytes, MAP.DAT a whole number of records, and no
// record changed but the one of the map open in the editor; on the world
// screen only a new map may be appended, its number entered at the world
// cursor. The screen model's cursor must be on the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "console/console.h"
#include "console/exit.h"
#include "console/script.h"
#include "store/store.h"
#include "tests/support/support.h"
#include "world/state.h"
#include "world/world.h"

namespace {

constexpr long kKeys = 200'000;
constexpr int kStartMaps = 50;
constexpr int kMostMaps = 60;  // new maps are made until MAP.DAT holds this many
constexpr std::uint32_t kSeed = 20261222;

// What the program waits for, as its screen shows it.
enum class Mode {
  WorldScreen,
  MapEditor,
  GlyphEntry,
  StampQuestion,
  KeyWait,  // an overlay, the help or the full-table message
  HotspotDialog,
  ScreenInfoDialog,
  GlyphTable,
};

bool RowHas(int row, std::string_view text) { return RowText(row).find(text) != std::string::npos; }

// Reads a file whole into bytes, whose storage is kept from one call to
// the next: a file of 400 KB read afresh at every key would otherwise cost
// more than the program's own work.
void ReadWhole(const char* name, Bytes& bytes) {
  bytes.clear();
  const int handle = ::open(name, O_RDONLY | O_CLOEXEC);
  if (handle < 0) return;
  struct stat status {};
  if (::fstat(handle, &status) == 0) bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        ::pread(handle, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  ::close(handle);
}

int NumberAt(const Bytes& world, int x, int y) {
  const std::size_t at = WorldGrid::Index(x, y) * 2;
  return static_cast<std::int16_t>(world[at] | (world[at + 1] << 8));
}

// The map records of a MAP.DAT other than number except, equal in both.
bool SameRecordsBut(const Bytes& before, const Bytes& now, int except) {
  const std::size_t records = before.size() / kMapRecordSize;
  for (std::size_t k = 0; k < records; ++k) {
    if (static_cast<int>(k) + 1 == except) continue;
    if (std::memcmp(before.data() + k * kMapRecordSize, now.data() + k * kMapRecordSize,
                    kMapRecordSize) != 0) {
      return false;
    }
  }
  return true;
}

// The key source: a random key for what the screen shows, and the checks.
class SoakKeys : public FrontEnd {
 public:
  SoakKeys() : random_(kSeed) {
    ReadWhole("WORLD.DAT", world_);
    ReadWhole("MAP.DAT", maps_);
  }

  Key WaitForKey(const Screen& screen) override {
    CheckScreen(screen);
    CheckFiles();
    if (keys_ >= kKeys || ::testing::Test::HasFatalFailure()) throw KeysExhausted{};
    mode_ = ModeOf();
    ++entered_[static_cast<std::size_t>(mode_)];
    const Key key = NextKey();
    awaiting_glyph_ =
        mode_ == Mode::MapEditor && key.kind == Key::Kind::Character && key.code == 27;
    if (mode_ == Mode::MapEditor) dialog_ = DialogOf(key);
    const bool typed = key.kind == Key::Kind::Character;
    if (mode_ == Mode::MapEditor && typed && key.code == 'a') glyph_table_open_ = true;
    if (mode_ == Mode::GlyphTable && typed && (key.code == 13 || key.code == 27)) {
      glyph_table_open_ = false;
    }
    starting_ = false;
    ++keys_;
    return key;
  }

  long Keys() const { return keys_; }
  long WaitsIn(Mode mode) const { return entered_[static_cast<std::size_t>(mode)]; }
  std::size_t Maps() const { return maps_.size() / kMapRecordSize; }
  long Changes() const { return changes_; }
  // A new run of the program starts on the about screen.
  void Restart() {
    starting_ = true;
    mode_ = Mode::WorldScreen;
    awaiting_glyph_ = false;
    glyph_table_open_ = false;
    dialog_ = Mode::MapEditor;
    route_.reset();
  }

 private:
  // The cursor shape tells the kinds of wait apart: dialogs and the stamp
  // question show the underline cursor, screens that wait for any key hide
  // it. Which dialog is up is the one the last key opened: its box may be
  // gone already, cleared by a colour code in a name it shows.
  Mode ModeOf() const {
    if (starting_) return Mode::KeyWait;  // the about screen
    if (awaiting_glyph_) return Mode::GlyphEntry;
    if (glyph_table_open_) return Mode::GlyphTable;
    const Screen& screen = TheScreen();
    if (screen.shape == CursorShape::Hidden) return Mode::KeyWait;
    if (screen.shape == CursorShape::Underline) {
      EXPECT_NE(dialog_, Mode::MapEditor)
          << "an underline cursor outside a dialog, at key " << keys_;
      return dialog_;
    }
    if (RowHas(21, "Map Number:")) return Mode::WorldScreen;
    return Mode::MapEditor;
  }

  // The dialog that a key pressed in the map editor opens, if any.
  static Mode DialogOf(Key key) {
    if (key.kind != Key::Kind::Character) return Mode::MapEditor;
    switch (key.code) {
      case 'e': return Mode::HotspotDialog;
      case 'i': return Mode::ScreenInfoDialog;
      case 'S': return Mode::StampQuestion;
      default: return Mode::MapEditor;
    }
  }

  void CheckScreen(const Screen& screen) {
    ASSERT_GE(screen.column, 1) << "after key " << keys_;
    ASSERT_LE(screen.column, kScreenColumns) << "after key " << keys_;
    ASSERT_GE(screen.row, 1) << "after key " << keys_;
    ASSERT_LE(screen.row, kScreenRows) << "after key " << keys_;
  }

  // Compares the data files with those at the wait before, by what the key
  // pressed then could change.
  void CheckFiles() {
    Bytes& world = world_now_;
    Bytes& maps = maps_now_;
    ReadWhole("WORLD.DAT", world);
    ReadWhole("MAP.DAT", maps);
    ASSERT_EQ(world.size(), kWorldRecordSize) << "after key " << keys_;
    ASSERT_EQ(maps.size() % kMapRecordSize, 0u) << "after key " << keys_;
    const Position& cursor = WorldCursor();
    if (world == world_ && maps == maps_) return;
    ++changes_;
    if (mode_ == Mode::WorldScreen) {
      // Enter on an empty position: one map more, numbered at the cursor.
      ASSERT_EQ(maps.size(), maps_.size() + kMapRecordSize) << "after key " << keys_;
      ASSERT_TRUE(SameRecordsBut(maps_, maps, 0)) << "a map changed at key " << keys_;
      ASSERT_EQ(NumberAt(world_, cursor.x, cursor.y), 0);
      ASSERT_EQ(NumberAt(world, cursor.x, cursor.y),
                static_cast<int>(maps.size() / kMapRecordSize));
      Bytes expected = world_;
      std::copy_n(world.begin() + static_cast<long>(WorldGrid::Index(cursor.x, cursor.y) * 2), 2,
                  expected.begin() + static_cast<long>(WorldGrid::Index(cursor.x, cursor.y) * 2));
      ASSERT_TRUE(world == expected) << "another position changed at key " << keys_;
    } else {
      // In the map editor: only the open map's record.
      ASSERT_TRUE(world == world_) << "WORLD.DAT changed in the editor at key " << keys_;
      ASSERT_EQ(maps.size(), maps_.size()) << "MAP.DAT changed its size at key " << keys_;
      const int open = NumberAt(world_, cursor.x, cursor.y);
      ASSERT_TRUE(SameRecordsBut(maps_, maps, open))
          << "a map other than " << open << " changed at key " << keys_;
    }
    std::swap(world_, world_now_);
    std::swap(maps_, maps_now_);
  }

  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }
  bool Chance(std::uint32_t percent) { return Below(100) < percent; }
  static Key Char(std::uint8_t code) { return {Key::Kind::Character, code}; }
  static Key Extended(std::uint8_t code) { return {Key::Kind::Extended, code}; }
  Key Pick(std::string_view codes) {
    return Char(static_cast<std::uint8_t>(codes[Below(static_cast<std::uint32_t>(codes.size()))]));
  }

  // An arrow, as an extended key or as the capital letter of its scan code.
  Key Arrow(std::uint8_t scan_code) { return Chance(70) ? Extended(scan_code) : Char(scan_code); }

  Key NextKey() {
    switch (mode_) {
      case Mode::WorldScreen: return WorldKey();
      case Mode::MapEditor: return EditorKey();
      case Mode::GlyphEntry:
        return Chance(90) ? Char(static_cast<std::uint8_t>(Below(256))) : Arrow(scan::kRight);
      case Mode::StampQuestion: return Chance(85) ? Pick("YNyn") : Pick("xq 7");
      case Mode::KeyWait: return Chance(80) ? Pick(" a\r") : Arrow(scan::kDown);
      case Mode::HotspotDialog:
      case Mode::ScreenInfoDialog: return FieldKey();
      case Mode::GlyphTable: return GlyphTableKey();
    }
    return Char(' ');
  }

  // Walks the world cursor to a chosen position, then presses Enter: mostly
  // a map, sometimes an empty position while there is room for maps.
  Key WorldKey() {
    const Position& cursor = WorldCursor();
    if (!route_) {
      const bool make_one = Maps() < kMostMaps && Chance(10);
      Position target;
      do {
        target = {static_cast<int>(Below(kWorldColumns)) + 1,
                  static_cast<int>(Below(kWorldRows)) + 1};
      } while ((NumberAt(world_, target.x, target.y) == 0) != make_one);
      route_ = target;
    }
    if (Chance(3)) return Pick("k0 ");  // keys without a command
    const int dx = (route_->x - cursor.x + kWorldColumns) % kWorldColumns;
    const int dy = (route_->y - cursor.y + kWorldRows) % kWorldRows;
    if (dx != 0) return Arrow(dx <= kWorldColumns / 2 ? scan::kRight : scan::kLeft);
    if (dy != 0) return Arrow(dy <= kWorldRows / 2 ? scan::kDown : scan::kUp);
    route_.reset();
    return Char(character::kEnter);
  }

  Key EditorKey() {
    const std::uint32_t roll = Below(100);
    if (roll < 36) {
      constexpr std::uint8_t arrows[] = {scan::kUp, scan::kDown, scan::kLeft, scan::kRight};
      return Arrow(arrows[Below(4)]);
    }
    if (roll < 46) return Pick("grwfp");
    if (roll < 54) return Pick("1234567890!@#$%^");
    if (roll < 60) {
      const auto code = static_cast<std::uint8_t>(120 + Below(8));
      return Chance(50) ? Extended(code) : Char(code);
    }
    if (roll < 63) return Char('h');
    if (roll < 67) return Char(character::kEscape);
    if (roll < 73) return Pick("ccsss");
    if (roll < 75) return Char('S');
    if (roll < 81) return Pick("*+?");
    if (roll < 87) return Char('e');
    if (roll < 91) return Char('i');
    if (roll < 93) return Chance(80) ? Pick("qQ") : Extended(scan::kPageDown);
    if (roll < 97) return Pick("vvvbbcFEdda/");  // the tools
    // Keys without a command, and extended keys whose code has none either.
    return Chance(50) ? Pick("klnoBCXZ&()") : Extended(Chance(50) ? scan::kF1 : scan::kHome);
  }

  // Mostly arrows, then Enter or Escape; other keys choose nothing.
  Key GlyphTableKey() {
    const std::uint32_t roll = Below(100);
    if (roll < 70) {
      constexpr std::uint8_t arrows[] = {scan::kUp, scan::kDown, scan::kLeft, scan::kRight};
      return Extended(arrows[Below(4)]);
    }
    if (roll < 80) return Char(13);
    if (roll < 90) return Char(27);
    return Chance(50) ? Pick("aqS e") : Extended(scan::kF1);
  }

  // A number field takes digits and the minus sign, a text field anything
  // it allows; Enter and Escape end a field.
  Key FieldKey() {
    const bool number_field =
        mode_ == Mode::HotspotDialog ? TheScreen().row != 13 : TheScreen().row == 10;
    const std::uint32_t roll = Below(100);
    if (roll < 22) return Char(character::kEnter);
    if (roll < 26) return Char(character::kEscape);
    if (roll < 31) return Char(character::kBackspace);
    if (roll < 39) {
      constexpr std::uint8_t keys[] = {scan::kLeft, scan::kRight, scan::kInsert, scan::kDelete,
                                       scan::kHome};
      return Extended(keys[Below(5)]);
    }
    if (number_field) return Chance(90) ? Pick("0123456789-") : Pick(" x");
    return Chance(95) ? Char(static_cast<std::uint8_t>(32 + Below(94)))
                      : Char(static_cast<std::uint8_t>(Below(256)));
  }

  std::mt19937 random_;
  Bytes world_;                 // WORLD.DAT at the last wait
  Bytes maps_;                  // MAP.DAT at the last wait
  Bytes world_now_, maps_now_;  // the files as they are now, read into kept storage
  long keys_ = 0;
  long changes_ = 0;               // waits at which a data file had changed
  Mode mode_ = Mode::WorldScreen;  // what the last key was pressed in
  bool awaiting_glyph_ = false;    // Escape was pressed in the map editor
  // a was pressed in the map editor, and neither Enter nor Escape since. Its
  // box may be gone already: maps full of control glyphs draw nothing.
  bool glyph_table_open_ = false;
  bool starting_ = true;           // the program has not read a key yet
  Mode dialog_ = Mode::MapEditor;  // the dialog the last key in the editor opened, if any
  std::optional<Position> route_;  // where the world cursor is going
  std::array<long, 8> entered_{};  // waits in each mode
};

// The soak runs on a memory file system where there is one: every edit
// flushes MAP.DAT to the disk, and on a disk that, not the program, would
// take most of the time.
class SoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::path base = std::filesystem::temp_directory_path();
    if (std::filesystem::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0)
      base = "/dev/shm";
    std::string pattern = (base / "olmedit-soak-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, previous_;
};

TEST_F(SoakTest, TwoHundredThousandRandomKeysKeepEveryMapWhole) {
  WriteFileBytes("WORLD.DAT", WorldWithMaps(kStartMaps));
  WriteFileBytes("MAP.DAT", NumberedMaps(kStartMaps));
  const auto start = std::chrono::steady_clock::now();

  SoakKeys keys;
  int runs = 0;
  for (;;) {
    ++runs;
    keys.Restart();
    try {
      RunProgram(keys);
    } catch (const KeysExhausted&) {
      break;
    } catch (const ProgramExit& end) {
      ASSERT_EQ(end.code, 0) << end.report << "after key " << keys.Keys();
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_EQ(keys.Keys(), kKeys);
  EXPECT_GT(keys.WaitsIn(Mode::HotspotDialog), 1000);
  EXPECT_GT(keys.WaitsIn(Mode::ScreenInfoDialog), 1000);
  EXPECT_GT(keys.WaitsIn(Mode::GlyphEntry), 1000);
  EXPECT_GT(keys.WaitsIn(Mode::StampQuestion), 500);
  EXPECT_GT(keys.WaitsIn(Mode::KeyWait), 1000);
  EXPECT_GT(keys.WaitsIn(Mode::GlyphTable), 500);
  EXPECT_GT(keys.Maps(), static_cast<std::size_t>(kStartMaps)) << "no map was made";
  std::printf(
      "[ soak     ] %ld keys in %.1f s, %d runs; waits: world %ld, editor %ld, glyph %ld, "
      "stamp question %ld, key waits %ld, hotspot dialog %ld, screen info %ld, glyph table %ld; "
      "%ld changes of the files; %zu maps\n",
      keys.Keys(), seconds, runs, keys.WaitsIn(Mode::WorldScreen), keys.WaitsIn(Mode::MapEditor),
      keys.WaitsIn(Mode::GlyphEntry), keys.WaitsIn(Mode::StampQuestion),
      keys.WaitsIn(Mode::KeyWait), keys.WaitsIn(Mode::HotspotDialog),
      keys.WaitsIn(Mode::ScreenInfoDialog), keys.WaitsIn(Mode::GlyphTable), keys.Changes(),
      keys.Maps());
}

}  // namespace
