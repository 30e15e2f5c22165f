// The world screen's overview, its row 22 and its help box.
#include "app/world_screen.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "display/display.h"
#include "editor/editor.h"
#include "view/boxes.h"
#include "view/view.h"

namespace {

constexpr std::string_view kHelpTitle = "World Help";
constexpr int kHelpTop = 6, kHelpBottom = 16;
constexpr std::array<HelpLine, 7> kHelpLines{{
    {8, "`2<`0arrows`2> Move `2<`0Enter`2> Edit the map here, or make one"},
    {9, "`2<`0x`2> Cut the map here `2<`0c`2> Copy it `2<`0X`2> Delete it"},
    {10, "`2<`0v`2> Put the cut or copied map on this empty place"},
    {11, "`2<`0u`2> Undo `2<`0U`2> Redo: new maps, cuts and puts"},
    {12, "`2<`0o`2> Overview: every map in miniature, on and off"},
    {13, "`2<`0f`2> Find a map by number or name `2<`0n`2> Next `2<`0q`2> Quit"},
    {14, "`0THESE COMMANDS ARE CASE SENSITIVE"},
}};

// The world screen's status line: the cursor and the map number under it.
void WriteWorldStatus(Workspace& work) {
  const Position& cursor = work.world_cursor;
  MoveCursor(1, 21);
  SetBackground(0);
  ClearLineEnd();
  std::string status = "`%X: `2";
  status += IntToText(cursor.x);
  status += " `%Y:  `2";
  status += IntToText(cursor.y);
  status += "  `%Map Number: `2";
  status += IntToText(work.MapNumber());
  // How many others are in the world, when any are.
  if (const std::size_t others = work.presence.Others().size(); others > 0) {
    status += "  `%Others: `2" + IntToText(static_cast<int>(others));
  }
  WriteCoded(status);
}

}  // namespace

namespace {

void DrawMiniature(Position at, const MapCell& miniature) {
  MoveCursor(at.x, at.y);
  SetForeground(miniature.foreground);
  SetBackground(miniature.background);
  WriteGlyph(miniature.glyph);  // a control byte shows as its symbol
}

}  // namespace

// The miniatures over the plain grid, as kept and brought up to date: a
// position whose number names no record stays as the plain grid draws it.
void WorldScreen::DrawMiniatures() {
  const std::span<const MapCell> miniatures = miniatures_.Current();
  const auto count = static_cast<int>(miniatures.size());
  const WorldGrid& world = work_.session.World();
  for (int x = 1; x <= kWorldColumns; ++x) {
    for (int y = 1; y <= kWorldRows; ++y) {
      const int number = world.At(x, y);
      if (number < 1 || number > count) continue;
      DrawMiniature({x, y}, miniatures[static_cast<std::size_t>(number) - 1]);
    }
  }
}

void WorldScreen::ShowWorldChanges(const std::optional<WorldNews>& news) {
  if (!news || news->map_count_changed || news->made_map_file) {
    DrawGrid();
    return;
  }
  const WorldGrid& world = work_.session.World();
  for (const Position& at : news->positions) DrawWorldCell(world, at);
  if (!overview_) return;
  // Each map changed, or newly named, in miniature as kept, at every
  // position naming it.
  std::map<int, MapCell> changed;
  const std::span<const MapCell> miniatures = miniatures_.Current();
  const auto count = static_cast<int>(miniatures.size());
  const auto add = [&](int number) {
    if (number >= 1 && number <= count && !changed.contains(number)) {
      changed.emplace(number, miniatures[static_cast<std::size_t>(number) - 1]);
    }
  };
  for (int number : news->maps) add(number);
  for (const Position& at : news->positions) add(world.At(at.x, at.y));
  if (changed.empty()) return;
  for (int x = 1; x <= kWorldColumns; ++x) {
    for (int y = 1; y <= kWorldRows; ++y) {
      const auto found = changed.find(world.At(x, y));
      if (found != changed.end()) DrawMiniature({x, y}, found->second);
    }
  }
}

void WorldScreen::ShowNameUnderCursor(const std::string& others_here) {
  const int number = work_.MapNumber();
  const std::string after = others_here.empty() ? "" : "  " + others_here;
  if (number == 0) {
    if (others_here.empty()) {
      ClearMessage();
    } else {
      ShowMessage(others_here);
    }
  } else if (number < 0 || number > work_.session.MapCount()) {
    ShowMessage("`4Map " + IntToText(number) + " is not in MAP.DAT" + after);
  } else {
    ShowMessage("`%Name: `2" + work_.LoadMap().name.Text() + after);
  }
}

// A position as the grid shows it: plain, or with the overview on, the
// miniature of a map it names.
void WorldScreen::DrawPosition(Position at) {
  const WorldGrid& world = work_.session.World();
  DrawWorldCell(world, at);
  const int number = world.At(at.x, at.y);
  if (overview_ && number >= 1 && number <= work_.session.MapCount()) {
    DrawMiniature(at, MiniatureOf(work_.session.Map(number)));
  }
}

// The positions the other authors are on, each a white face on the
// position's own colour.
void WorldScreen::DrawOthers() {
  std::vector<Position> now;
  for (const Author& other : work_.presence.Others()) {
    if (std::find(now.begin(), now.end(), other.place.world) == now.end()) {
      now.push_back(other.place.world);
    }
  }
  for (const Position& at : others_marked_) {
    if (std::find(now.begin(), now.end(), at) == now.end()) DrawPosition(at);
  }
  for (const Position& at : now) {
    const auto background =
        static_cast<std::uint8_t>((TheScreen().At(at.x, at.y).attribute >> 4) & 7);
    MoveCursor(at.x, at.y);
    SetForeground(15);
    SetBackground(background);
    WriteGlyph(2);
  }
  others_marked_ = std::move(now);
}

void WorldScreen::DrawGrid() {
  look_again_ = false;
  DrawWorld(work_.session.World());
  if (overview_) DrawMiniatures();
}

void WorldScreen::RedrawOverview() {
  if (overview_) DrawGrid();
}

// Turned on, the overview reads every map again: the files may have been
// changed by another program since it was last on.
void WorldScreen::ToggleOverview() {
  overview_ = !overview_;
  if (overview_) miniatures_.ForgetAll();
  DrawGrid();
  if (!overview_) ClearMessage();
}

void WorldScreen::ShowRow22() {
  if (message_for_next_) return;
  const Position cursor = work_.world_cursor;
  const std::string here =
      OthersNamed(work_.presence, [cursor](const Place& place) { return place.world == cursor; });
  if (overview_) {
    ShowNameUnderCursor(here);
  } else if (!here.empty()) {
    ShowMessage(here);
  } else if (others_on_row_) {
    ClearMessage();
  }
  others_on_row_ = !here.empty();
}

void WorldScreen::Tell(std::string_view coded_text) {
  ShowMessage(coded_text);
  message_for_next_ = true;
}

void WorldScreen::ClearMessageOfLastKey() {
  if (message_for_next_) ClearMessage();
  message_for_next_ = false;
}

void WorldScreen::ShowHelp() {
  DrawHelpBox(kHelpTitle, kHelpTop, kHelpBottom, kHelpLines);
  windows_.Open<KeyWait>(windows_, [this] {
    ShowBlockCursor();
    DrawGrid();
    WorldFooter();
  });
}

// Enter: a new map on an empty position, the map editor on one with a map.
void WorldScreen::EnterPosition() {
  const Position cursor = work_.world_cursor;
  if (work_.MapNumber() == 0) {
    const bool first = !work_.session.HasMapFile();
    if (work_.session.CreateMap(cursor) == 0) {  // another author's map is there now
      DrawGrid();
      ToldRefusal();
      return;
    }
    DrawWorldCell(work_.session.World(), cursor);
    if (first) {
      DrawWorld(work_.session.World());
      WorldFooter();
    }
    RedrawOverview();  // the new map in miniature
  } else {
    windows_.Open<MapEditor>(
        windows_, work_,
        [this] {
          DrawGrid();
          WorldFooter();
        },
        [this](const std::string& note) {
          DrawGrid();
          WorldFooter();
          Tell(note);
        });
  }
}

// u and U: the world's last change taken back (a map made, cut, moved or
// copied), or made again; row 22 says what happened.
void WorldScreen::StepThroughHistory(bool undo) {
  const WorldGrid before = work_.session.World();
  const int count_before = work_.session.MapCount();
  const StepResult result =
      undo ? work_.session.Undo(kWorldHistory) : work_.session.Redo(kWorldHistory);
  // A step that took a record away (a delete made again) left no map held.
  if (work_.session.MapCount() >= count_before) HoldWhatLeftTheWorld(before);
  DrawGrid();
  Tell(StepMessage(result));
}

void WorldScreen::Prepare() {
  if (look_again_) DrawGrid();
  // Others' changes told while a key was handled (read before its commit).
  if (std::optional<WorldNews> news = work_.TakeNews()) ShowWorldChanges(news);
  work_.presence.Publish(Place{0, work_.world_cursor, {}});
  WriteWorldStatus(work_);
  ShowRow22();
  DrawOthers();
  MoveCursor(work_.world_cursor.x, work_.world_cursor.y);
}

void WorldScreen::HandleEvent(const Event& event) {
  // Another editor of the world changed something. The session told its
  // news first, which kept the miniatures up to date; a change with no news
  // has every map read again.
  if (std::holds_alternative<WorldFilesChanged>(event)) {
    const std::optional<WorldNews> news = work_.TakeNews();
    if (!news) miniatures_.ForgetAll();
    ShowWorldChanges(news);
    return;
  }
  const MouseEvent* click = PressOf(event);
  if (!click || click->row > kWorldRows) return;
  const Position at{click->column, click->row};
  if (at == work_.world_cursor) {
    HandleKey(character::kEnter);
    return;
  }
  ClearMessageOfLastKey();
  work_.world_cursor = at;
}

// An Alt key whose code is a command's acts as it (Alt-1 an x, Alt-F10 a
// q); an eight-bit Alt stays its character.
bool WorldScreen::TakesAltKey(const Key& key) const {
  if (key.eight_bit_alt != 0) return false;
  // The arrows' codes (H P K M), Enter and the letters of the commands.
  constexpr std::string_view kCommandCodes = "HPKM\rocvxuUqQ/";
  return kCommandCodes.find(static_cast<char>(key.code)) != std::string_view::npos;
}

void WorldScreen::HandleKey(std::uint8_t key) {
  Position& cursor = work_.world_cursor;
  ClearMessageOfLastKey();
  switch (key) {
    case scan::kLeft: --cursor.x; break;
    case scan::kRight: ++cursor.x; break;
    case scan::kUp: --cursor.y; break;
    case scan::kDown: ++cursor.y; break;
    case character::kEnter: EnterPosition(); break;
    case 'o': ToggleOverview(); break;
    case '/':
    case '?': ShowHelp(); break;
    case 'x': CutMap(); break;
    case 'X': DeleteMapHere(); break;
    case 'f': AskToFind(); break;
    case 'n': FindNext(true); break;
    case 'c': CopyMap(); break;
    case 'v': PasteMap(); break;
    case 'u': StepThroughHistory(true); break;
    case 'U': StepThroughHistory(false); break;
    default: break;
  }
  cursor = Wrapped(cursor, kWorldColumns, kWorldRows);
  if (UpperCase(key) == 'Q') Quit();
}
