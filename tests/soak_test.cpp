// A soak: 200,000 keys from a fixed-seed random source drive the whole
// program on the scripted console, over a world of 50 maps. The keys follow
// what the screen shows: the world screen is walked to a map and opened,
// cut or copied, or to an empty position where a map is made or the held map
// put; its history is undone and redone, the overview and the help turned on
// and off, and now and then the program quit and started again. In the map
// editor every command is pressed, undo and redo, the tools and the warp keys
// among them; the glyph entry, the stamp-all question, the overlays, the help,
// the warp list and both dialogs are entered and left, and their fields typed
// into; the glyph table is walked and left.
//
// At every key wait the data files are checked against those at the wait
// before: WORLD.DAT is 3200 bytes, MAP.DAT a whole number of records, every
// position's number is 0 or names one of its records, and no map is named
// by two positions. A key in the map editor changes no record but the one of
// the map open there, and not WORLD.DAT; a key on the world screen changes
// one position at most, and MAP.DAT only by a record at its end. The screen
// model's cursor must be on the screen.
//
// The keys come in rounds. At the end of each one every map changed in it
// is opened and undone until nothing is left to undo, then the world's
// history, then the maps once more (a cut map's own steps are reached only
// when undoing the cut has put it back): the files must then be as they were
// when the round began, unless the journal was compacted in the round and
// may have let its first steps go. OLMEDIT_SOAK_SEED sets another seed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "console/console.h"
#include "console/script.h"
#include "format/position.h"
#include "format/world_grid.h"
#include "session/world_session.h"
#include "state/exit.h"
#include "tests/support/support.h"

namespace {

constexpr long kKeys = 200'000;
constexpr int kStartMaps = 50;
constexpr int kMostMaps = 60;  // new maps are made until MAP.DAT holds this many
constexpr std::uint32_t kSeed = 20261222;
constexpr long kRoundKeys = 10'000;
// Keys that the undoing at the end of a round may take at most.
constexpr long kMostUnwindKeys = 200'000;

std::uint32_t Seed() {
  const char* text = std::getenv("OLMEDIT_SOAK_SEED");
  return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : kSeed;
}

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
  WorldQuestion,  // cut the map, or quit while a cut map is held
};

// Where a round's keys are.
enum class Phase {
  Random,
  UndoMaps,       // every map changed in the round, undone to its start
  UndoWorld,      // the world's history undone to its start
  UndoMapsAgain,  // then the maps that this brought back, or left changed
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
  SoakKeys() : random_(Seed()) {
    ReadWhole("WORLD.DAT", world_);
    ReadWhole("MAP.DAT", maps_);
    round_world_ = world_;
    round_maps_ = maps_;
  }

  Event WaitForEvent(const Screen& screen) override {
    CheckScreen(screen);
    CheckFiles();
    if (::testing::Test::HasFatalFailure()) throw KeysExhausted{};
    on_world_screen_before_ = on_world_screen_;
    on_world_screen_ = OnWorldScreen();
    mode_ = ModeOf();
    CheckStatusLine();
    open_map_ = NumberAt(world_, work_->world_cursor.x, work_->world_cursor.y);
    ++entered_[static_cast<std::size_t>(mode_)];
    if (phase_ == Phase::Random && keys_ >= kKeys && round_keys_ == 0) throw KeysExhausted{};
    if (phase_ == Phase::Random && (round_keys_ >= kRoundKeys || keys_ >= kKeys)) {
      phase_ = Phase::UndoMaps;
      targets_.reset();
    }
    const bool random = phase_ == Phase::Random;
    const Key key = phase_ == Phase::Random ? NextKey() : UnwindKey();
    awaiting_glyph_ =
        mode_ == Mode::MapEditor && key.kind == Key::Kind::Character && key.code == 27;
    if (mode_ == Mode::MapEditor || mode_ == Mode::WorldScreen) dialog_ = DialogOf(key);
    const bool typed = key.kind == Key::Kind::Character;
    if (mode_ == Mode::MapEditor && typed && key.code == 'a') glyph_table_open_ = true;
    if (mode_ == Mode::GlyphTable && typed && (key.code == 13 || key.code == 27)) {
      glyph_table_open_ = false;
    }
    if (mode_ == Mode::WorldScreen && typed && key.code == 'o') overview_ = !overview_;
    last_key_ = key;
    starting_ = false;
    if (random) {
      ++keys_;
      ++round_keys_;
    } else {
      ++unwind_keys_;
      if (unwind_keys_ > kMostUnwindKeys) {
        ADD_FAILURE() << "the undoing of round " << rounds_ << " does not end";
        throw KeysExhausted{};
      }
    }
    return key;
  }

  // The run's workspace, whose cursors the checks read.
  void Watch(const Workspace& work) { work_ = &work; }
  long Keys() const { return keys_; }
  long UnwindKeys() const { return unwind_keys_; }
  long WaitsIn(Mode mode) const { return entered_[static_cast<std::size_t>(mode)]; }
  std::size_t Maps() const { return maps_.size() / kMapRecordSize; }
  std::size_t MostMaps() const { return most_maps_; }
  long Changes() const { return changes_; }
  long Undos() const { return undos_; }
  int Rounds() const { return rounds_; }
  int RoundsCompared() const { return rounds_compared_; }
  bool Unwound() const { return phase_ == Phase::Random; }
  // A new run of the program starts on the about screen.
  void Restart() {
    starting_ = true;
    mode_ = Mode::WorldScreen;
    awaiting_glyph_ = false;
    glyph_table_open_ = false;
    overview_ = false;
    dialog_ = Mode::MapEditor;
    route_.reset();
  }

 private:
  // The cursor shape tells the kinds of wait apart: dialogs and the yes/no
  // questions show the underline cursor, screens that wait for any key hide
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
    return on_world_screen_ ? Mode::WorldScreen : Mode::MapEditor;
  }

  // The status line tells the world screen from the map editor; a map's
  // name with a colour code that clears the screen may have wiped it, in
  // the editor's status line or on the overview's row 22. The screen is
  // then the one the last key left: Enter on a map opens the editor, q and
  // Page Down in it lead back.
  bool OnWorldScreen() const {
    if (RowHas(21, "Map Number:")) return true;
    if (RowHas(21, "Solid:")) return false;
    if (starting_) return true;
    const bool typed = last_key_.kind == Key::Kind::Character;
    if (mode_ == Mode::WorldScreen && typed && last_key_.code == character::kEnter) {
      return open_map_ == 0;  // a map made there, or one opened
    }
    if (mode_ == Mode::MapEditor) {
      const bool leaves =
          typed ? UpperCase(last_key_.code) == 'Q' : last_key_.code == scan::kPageDown;
      if (leaves) return true;
    }
    return on_world_screen_;
  }

  // The dialog or question that a key opens, if any: in the map editor or
  // on the world screen, as mode_ says.
  Mode DialogOf(Key key) const {
    if (key.kind != Key::Kind::Character) return Mode::MapEditor;
    if (mode_ == Mode::WorldScreen) {
      const bool asks = key.code == 'x' || key.code == 'q' || key.code == 'Q';
      return asks ? Mode::WorldQuestion : Mode::MapEditor;
    }
    switch (key.code) {
      case 'e': return Mode::HotspotDialog;
      case 'i': return Mode::ScreenInfoDialog;
      case 'S': return Mode::StampQuestion;
      default: return Mode::MapEditor;
    }
  }

  void CheckScreen(const Screen& screen) {
    const Position& world = work_->world_cursor;
    const Position& cell = work_->map_cursor;
    ASSERT_TRUE(world.x >= 1 && world.x <= kWorldColumns && world.y >= 1 && world.y <= kWorldRows)
        << "the world cursor at (" << world.x << "," << world.y << ") after key " << Where();
    ASSERT_TRUE(cell.x >= 1 && cell.x <= kMapColumns && cell.y >= 1 && cell.y <= kMapRows)
        << "the map cursor at (" << cell.x << "," << cell.y << ") after key " << Where();
    ASSERT_GE(screen.column, 1) << "after key " << keys_;
    ASSERT_LE(screen.column, kScreenColumns) << "after key " << keys_;
    ASSERT_GE(screen.row, 1) << "after key " << keys_;
    ASSERT_LE(screen.row, kScreenRows) << "after key " << keys_;
  }

  // Every position names no map or a record of MAP.DAT, and no map is named
  // twice.
  void CheckNumbers(const Bytes& world, std::size_t records) {
    std::vector<bool> named(records + 1, false);
    for (int x = 1; x <= kWorldColumns; ++x) {
      for (int y = 1; y <= kWorldRows; ++y) {
        const int number = NumberAt(world, x, y);
        if (number == 0) continue;
        ASSERT_GE(number, 1) << "at (" << x << "," << y << ") after key " << Where();
        ASSERT_LE(number, static_cast<int>(records))
            << "map " << number << " at (" << x << "," << y << ") is past MAP.DAT's " << records
            << " records after key " << Where();
        ASSERT_FALSE(named[static_cast<std::size_t>(number)])
            << "map " << number << " named twice after key " << Where();
        named[static_cast<std::size_t>(number)] = true;
      }
    }
  }

  // The status line names the map under the world cursor, on the world
  // screen and in the map editor alike; the world screen's plain grid shows
  // each position green with a map, blue without, once a key has changed the
  // world or the editor has left it.
  void CheckStatusLine() const {
    if (mode_ == Mode::WorldScreen && !overview_ && (changed_ || !on_world_screen_before_)) {
      const Screen& screen = TheScreen();
      for (int x = 1; x <= kWorldColumns; ++x) {
        for (int y = 1; y <= kWorldRows; ++y) {
          const int background = (screen.At(x, y).attribute >> 4) & 7;
          ASSERT_EQ(background, NumberAt(world_, x, y) != 0 ? 2 : 1)
              << "the world screen at (" << x << "," << y << ") at key " << Where();
        }
      }
    }
    if (mode_ != Mode::WorldScreen && mode_ != Mode::MapEditor) return;
    const std::string status = RowText(21);
    const std::string_view label = mode_ == Mode::WorldScreen ? "Map Number:" : "Map:";
    const std::size_t at = status.find(label);
    if (at == std::string::npos) return;  // wiped by a name, as above
    const int shown = std::atoi(status.c_str() + at + label.size());
    EXPECT_EQ(shown, NumberAt(world_, work_->world_cursor.x, work_->world_cursor.y))
        << status << " at key " << Where();
  }

  std::string Where() const {
    return std::to_string(keys_) + " (" + std::to_string(unwind_keys_) + " undoing)";
  }

  // Compares the data files with those at the wait before, by what the key
  // pressed then could change.
  void CheckFiles() {
    Bytes& world = world_now_;
    Bytes& maps = maps_now_;
    ReadWhole("WORLD.DAT", world);
    ReadWhole("MAP.DAT", maps);
    struct stat journal {};
    const off_t journal_size = ::stat("JOURNAL.DAT", &journal) == 0 ? journal.st_size : 0;
    if (journal_size < journal_size_) compacted_ = true;
    journal_size_ = journal_size;
    ASSERT_EQ(world.size(), kWorldRecordSize) << "after key " << Where();
    ASSERT_EQ(maps.size() % kMapRecordSize, 0u) << "after key " << Where();
    changed_ = world != world_ || maps != maps_;
    if (!changed_) return;
    ++changes_;
    const std::size_t records = maps.size() / kMapRecordSize;
    const std::size_t records_before = maps_.size() / kMapRecordSize;
    CheckNumbers(world, records);
    if (::testing::Test::HasFatalFailure()) return;
    if (on_world_screen_) {
      // A map made, cut, put, copied, or one of these undone or redone: one
      // position at most, and a record added or taken away at the end.
      int positions = 0;
      std::size_t changed = 0;
      for (std::size_t k = 0; k < kWorldRecordSize; k += 2) {
        if (world[k] != world_[k] || world[k + 1] != world_[k + 1]) {
          ++positions;
          changed = k / 2;
        }
      }
      ASSERT_LE(positions, 1) << "positions changed on the world screen at key " << Where();
      ASSERT_LE(records, records_before + 1) << "at key " << Where();
      ASSERT_GE(records + 1, records_before) << "at key " << Where();
      ASSERT_TRUE(SameRecordsBut(records < records_before ? maps : maps_,
                                 records < records_before ? maps_ : maps, 0))
          << "a map changed on the world screen at key " << Where();
      const auto number_at = [changed](const Bytes& grid) {
        return static_cast<int>(
            static_cast<std::int16_t>(grid[changed * 2] | (grid[changed * 2 + 1] << 8)));
      };
      if (records > records_before) {
        // Made, copied, or its making redone: on the position that changed.
        most_maps_ = std::max(most_maps_, records);
        touched_.insert(static_cast<int>(records));
        ASSERT_EQ(positions, 1) << "a map made on no position at key " << Where();
        ASSERT_EQ(number_at(world_), 0) << "at key " << Where();
        ASSERT_EQ(number_at(world), static_cast<int>(records)) << "at key " << Where();
      } else if (records < records_before) {
        // The making undone of the last map: its position empties with it.
        ASSERT_EQ(positions, 1) << "a map taken away from no position at key " << Where();
        ASSERT_EQ(number_at(world_), static_cast<int>(records_before)) << "at key " << Where();
        ASSERT_EQ(number_at(world), 0) << "at key " << Where();
      }
    } else {
      // In the map editor: only the open map's record.
      ASSERT_TRUE(world == world_) << "WORLD.DAT changed in the editor at key " << Where();
      ASSERT_EQ(maps.size(), maps_.size()) << "MAP.DAT changed its size at key " << Where();
      ASSERT_TRUE(SameRecordsBut(maps_, maps, open_map_))
          << "a map other than " << open_map_ << " changed at key " << Where();
      touched_.insert(open_map_);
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
      case Mode::StampQuestion:
      case Mode::WorldQuestion: return Chance(85) ? Pick("YNyn") : Pick("xq 7");
      case Mode::KeyWait: return Chance(80) ? Pick(" a\r") : Arrow(scan::kDown);
      case Mode::HotspotDialog:
      case Mode::ScreenInfoDialog: return FieldKey();
      case Mode::GlyphTable: return GlyphTableKey();
    }
    return Char(' ');
  }

  // The arrow that brings the world cursor nearer to target, none once there.
  std::optional<Key> Towards(const Position& target) {
    const Position& cursor = work_->world_cursor;
    const int dx = (target.x - cursor.x + kWorldColumns) % kWorldColumns;
    const int dy = (target.y - cursor.y + kWorldRows) % kWorldRows;
    if (dx != 0) return Arrow(dx <= kWorldColumns / 2 ? scan::kRight : scan::kLeft);
    if (dy != 0) return Arrow(dy <= kWorldRows / 2 ? scan::kDown : scan::kUp);
    return std::nullopt;
  }

  // Walks the world cursor to a chosen position, then presses a key there:
  // mostly Enter on a map, sometimes on an empty position while there is
  // room for maps; a cut or a copy on a map, a put on an empty position.
  // Undo, redo, the overview and the help come at any time, and once in a
  // while the program is quit.
  Key WorldKey() {
    if (!route_) {
      const bool make_one = Maps() < kMostMaps && Chance(25);
      Position target;
      do {
        target = {static_cast<int>(Below(kWorldColumns)) + 1,
                  static_cast<int>(Below(kWorldRows)) + 1};
      } while ((NumberAt(world_, target.x, target.y) == 0) != make_one);
      route_ = target;
    }
    const std::uint32_t roll = Below(1000);
    if (roll < 30) return Pick("k0 ");  // keys without a command
    if (roll < 75) return Char('u');
    if (roll < 95) return Char('U');
    // The overview stays on for a short while only: with it, every redraw of
    // the world screen reads all of MAP.DAT.
    if (roll < 100) return Char(overview_ || Chance(10) ? 'o' : '/');
    if (roll < 101 && Chance(25)) return Pick("qQ");  // each run reads the whole journal
    if (const std::optional<Key> arrow = Towards(*route_)) return *arrow;
    const bool empty = NumberAt(world_, route_->x, route_->y) == 0;
    route_.reset();
    if (Chance(40)) return empty ? Char('v') : Pick("xxc");
    return Char(character::kEnter);
  }

  Key EditorKey() {
    const std::uint32_t roll = Below(100);
    if (roll < 33) {
      constexpr std::uint8_t arrows[] = {scan::kUp, scan::kDown, scan::kLeft, scan::kRight};
      return Arrow(arrows[Below(4)]);
    }
    if (roll < 43) return Pick("grwfp");
    if (roll < 50) return Pick("1234567890!@#$%^");
    if (roll < 55) {
      const auto code = static_cast<std::uint8_t>(120 + Below(8));
      return Chance(50) ? Extended(code) : Char(code);
    }
    if (roll < 58) return Char('h');
    if (roll < 62) return Char(character::kEscape);
    if (roll < 67) return Pick("ccsss");
    if (roll < 69) return Char('S');
    if (roll < 73) return Pick("*+?");
    if (roll < 77) return Char('e');
    if (roll < 81) return Char('i');
    if (roll < 83) return Chance(80) ? Pick("qQ") : Extended(scan::kPageDown);
    if (roll < 88) return Pick("vvvbbcFEdda/");  // the tools
    if (roll < 92) return Pick("uuU");
    if (roll < 95) return Pick("jjJW");
    // Keys without a command, and extended keys whose code has none either.
    return Chance(50) ? Pick("klnoBCX&()") : Extended(Chance(50) ? scan::kF1 : scan::kHome);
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

  // Whether the last key was u and row 22 says that nothing was left.
  bool NothingLeftToUndo() const {
    return last_key_.kind == Key::Kind::Character && last_key_.code == 'u' &&
           RowHas(22, "Nothing to undo");
  }

  // While a history is undone to its start, each undo says one step fewer
  // is left than the one before, and after the last one nothing is left. A
  // compacted journal may have let steps go, and a name that clears the
  // screen may have wiped row 22: the count starts afresh then.
  void CheckStepsLeft() {
    const std::string message = RowText(22);
    const std::size_t open = message.rfind('(');
    const bool undone = message.find("Undone:") != std::string::npos &&
                        message.find(" more)") != std::string::npos && open != std::string::npos;
    const bool after_undo = last_key_.kind == Key::Kind::Character && last_key_.code == 'u';
    std::optional<long> left;
    if (after_undo && undone) left = std::atol(message.c_str() + open + 1);
    if (steps_left_ && !compacted_) {
      if (left) {
        EXPECT_EQ(*left + 1, *steps_left_) << message << " at key " << Where();
      } else if (after_undo && NothingLeftToUndo()) {
        EXPECT_EQ(*steps_left_, 0) << "nothing to undo, at key " << Where();
      }
    }
    steps_left_ = left;
  }

  // The positions of the maps that the round changed, or that differ from
  // the round's start, numbered up to most.
  std::vector<Position> MapsToUndo(std::size_t most) const {
    const std::size_t start_records = round_maps_.size() / kMapRecordSize;
    std::vector<Position> found;
    for (int x = 1; x <= kWorldColumns; ++x) {
      for (int y = 1; y <= kWorldRows; ++y) {
        const int number = NumberAt(world_, x, y);
        if (number < 1 || static_cast<std::size_t>(number) > most) continue;
        const auto k = static_cast<std::size_t>(number - 1);
        const bool differs =
            k >= start_records ||
            std::memcmp(maps_.data() + k * kMapRecordSize, round_maps_.data() + k * kMapRecordSize,
                        kMapRecordSize) != 0;
        if (differs || touched_.count(number) != 0) found.push_back({x, y});
      }
    }
    return found;
  }

  // The keys of the end of a round: out of whatever is open, then u on every
  // history until nothing is left, then the files compared with the round's
  // start.
  Key UnwindKey() {
    if (mode_ == Mode::MapEditor || mode_ == Mode::WorldScreen) CheckStepsLeft();
    switch (mode_) {
      case Mode::MapEditor:
        if (!NothingLeftToUndo()) {
          ++undos_;
          return Char('u');
        }
        return Char('q');
      case Mode::GlyphEntry: return Char('A');
      case Mode::StampQuestion:
      case Mode::WorldQuestion: return Char('n');
      case Mode::KeyWait: return Char(character::kEnter);
      case Mode::HotspotDialog:
      case Mode::ScreenInfoDialog:
      case Mode::GlyphTable: return Char(character::kEscape);
      case Mode::WorldScreen: break;
    }
    for (;;) {
      if (phase_ == Phase::UndoWorld) {
        if (!NothingLeftToUndo()) {
          ++undos_;
          return Char('u');
        }
        phase_ = Phase::UndoMapsAgain;
        targets_.reset();
      }
      if (!targets_) {
        const std::size_t most =
            phase_ == Phase::UndoMaps ? Maps() : round_maps_.size() / kMapRecordSize;
        targets_ = MapsToUndo(most);
      }
      while (!targets_->empty() && NumberAt(world_, targets_->back().x, targets_->back().y) == 0)
        targets_->pop_back();
      if (!targets_->empty()) {
        if (const std::optional<Key> arrow = Towards(targets_->back())) return *arrow;
        targets_->pop_back();  // the editor opens on it, and q comes back here
        return Char(character::kEnter);
      }
      if (phase_ == Phase::UndoMaps) {
        phase_ = Phase::UndoWorld;
        last_key_ = Char(' ');
        continue;
      }
      EndRound();
      return Char(' ');
    }
  }

  void EndRound() {
    ++rounds_;
    if (!compacted_) {
      ++rounds_compared_;
      EXPECT_TRUE(world_ == round_world_) << "WORLD.DAT after undoing round " << rounds_;
      EXPECT_EQ(maps_.size(), round_maps_.size()) << "MAP.DAT after undoing round " << rounds_;
      EXPECT_TRUE(maps_ == round_maps_) << "MAP.DAT after undoing round " << rounds_;
    }
    round_world_ = world_;
    round_maps_ = maps_;
    touched_.clear();
    compacted_ = false;
    round_keys_ = 0;
    phase_ = Phase::Random;
  }

  const Workspace* work_ = nullptr;
  std::mt19937 random_;
  Bytes world_;                     // WORLD.DAT at the last wait
  Bytes maps_;                      // MAP.DAT at the last wait
  Bytes world_now_, maps_now_;      // the files as they are now, read into kept storage
  Bytes round_world_, round_maps_;  // the files when the round began
  std::set<int> touched_;           // the maps whose record the round changed
  bool compacted_ = false;          // JOURNAL.DAT shrank in the round
  off_t journal_size_ = 0;
  long keys_ = 0;         // random keys
  long round_keys_ = 0;   // random keys in this round
  long unwind_keys_ = 0;  // keys that undid the rounds
  long undos_ = 0;
  std::size_t most_maps_ = 0;  // the most records MAP.DAT held
  long changes_ = 0;           // waits at which a data file had changed
  int rounds_ = 0, rounds_compared_ = 0;
  Phase phase_ = Phase::Random;
  std::optional<long> steps_left_;                // what the last undo said was left to undo
  std::optional<std::vector<Position>> targets_;  // the maps still to undo, the next last
  Mode mode_ = Mode::WorldScreen;                 // what the last key was pressed in
  bool on_world_screen_ = true;                   // the last key was pressed on the world screen
  bool on_world_screen_before_ = true;            // and the key before it
  bool changed_ = false;                          // a data file changed with the last key
  int open_map_ = 0;                              // the map under the world cursor at the last key
  Key last_key_{Key::Kind::Character, ' '};
  bool awaiting_glyph_ = false;  // Escape was pressed in the map editor
  // a was pressed in the map editor, and neither Enter nor Escape since. Its
  // box may be gone already: maps full of control glyphs draw nothing.
  bool glyph_table_open_ = false;
  bool starting_ = true;           // the program has not read a key yet
  bool overview_ = false;          // o turned the world screen's overview on
  Mode dialog_ = Mode::MapEditor;  // the dialog the last key in the editor opened, if any
  std::optional<Position> route_;  // where the world cursor is going
  std::array<long, 9> entered_{};  // waits in each mode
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
      RunProgram(keys, [&keys](const Workspace& work) { keys.Watch(work); });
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
  EXPECT_GT(keys.WaitsIn(Mode::WorldQuestion), 100);
  EXPECT_GT(keys.MostMaps(), static_cast<std::size_t>(kStartMaps)) << "no map was made";
  EXPECT_TRUE(keys.Unwound());
  EXPECT_GT(keys.RoundsCompared(), keys.Rounds() / 2) << "the journal was compacted too often";
  std::printf(
      "[ soak     ] %ld keys and %ld to undo the rounds in %.1f s, %d runs; waits: world %ld, "
      "editor %ld, glyph %ld, stamp question %ld, world question %ld, key waits %ld, hotspot "
      "dialog %ld, screen info %ld, glyph table %ld; %ld changes of the files, %ld undos; "
      "%zu maps at most; %d rounds, %d compared\n",
      keys.Keys(), keys.UnwindKeys(), seconds, runs, keys.WaitsIn(Mode::WorldScreen),
      keys.WaitsIn(Mode::MapEditor), keys.WaitsIn(Mode::GlyphEntry),
      keys.WaitsIn(Mode::StampQuestion), keys.WaitsIn(Mode::WorldQuestion),
      keys.WaitsIn(Mode::KeyWait), keys.WaitsIn(Mode::HotspotDialog),
      keys.WaitsIn(Mode::ScreenInfoDialog), keys.WaitsIn(Mode::GlyphTable), keys.Changes(),
      keys.Undos(), keys.MostMaps(), keys.Rounds(), keys.RoundsCompared());
}

}  // namespace
