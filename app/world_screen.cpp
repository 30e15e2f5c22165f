// The world screen's overview, its row 22 and its help box.
#include "app/world_screen.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "display/display.h"
#include "state/program_state.h"
#include "view/view.h"

namespace {

// What the world screen keeps between keys.
struct WorldScreenState {
  bool overview = false;          // maps drawn in miniature, their names on row 22
  bool message_for_next = false;  // row 22 holds a message until the next key
};
WorldScreenState& ScreenState() { return ProgramPart<WorldScreenState>(); }

constexpr std::string_view kHelpTitle = "World Help";
constexpr int kHelpTop = 6, kHelpBottom = 16;
constexpr std::array<HelpLine, 7> kHelpLines{{
    {8, "`2<`0arrows`2> Move `2<`0Enter`2> Edit the map here, or make one"},
    {9, "`2<`0x`2> Cut the map here `2<`0c`2> Copy it"},
    {10, "`2<`0v`2> Put the cut or copied map on this empty place"},
    {11, "`2<`0u`2> Undo `2<`0U`2> Redo: new maps, cuts and puts"},
    {12, "`2<`0o`2> Overview: every map in miniature, on and off"},
    {13, "`2<`0q`2> Quit"},
    {14, "`0THESE COMMANDS ARE CASE SENSITIVE"},
}};

// How often each value of a byte occurs.
using ByteCounts = std::array<int, 256>;

// The value counted most often; a tie goes to the lower value.
std::uint8_t MostCommon(const ByteCounts& counts) {
  std::size_t best = 0;
  for (std::size_t value = 1; value < counts.size(); ++value) {
    if (counts[value] > counts[best]) best = value;
  }
  return static_cast<std::uint8_t>(best);
}

// The miniatures over the plain grid, MAP.DAT read once: a position whose
// number names no record stays as the plain grid draws it.
void DrawMiniatures(Workspace& work) {
  std::vector<MapCell> miniatures(1);  // by map number, from 1
  work.session.ForEachMap(
      [&miniatures](int, const MapRecord& map) { miniatures.push_back(MiniatureOf(map)); });
  const int count = static_cast<int>(miniatures.size()) - 1;
  const WorldGrid& world = work.session.World();
  for (int x = 1; x <= kWorldColumns; ++x) {
    for (int y = 1; y <= kWorldRows; ++y) {
      const int number = world.At(x, y);
      if (number < 1 || number > count) continue;
      const MapCell& miniature = miniatures[static_cast<std::size_t>(number)];
      MoveCursor(x, y);
      SetForeground(miniature.foreground);
      SetBackground(miniature.background);
      WriteGlyph(miniature.glyph);  // a control byte shows as its symbol
    }
  }
}

void ShowNameUnderCursor(Workspace& work) {
  const int number = work.MapNumber();
  if (number == 0) {
    ClearMessage();
  } else if (number < 0 || number > work.session.MapCount()) {
    ShowMessage("`4Map " + IntToText(number) + " is not in MAP.DAT");
  } else {
    ShowMessage("`%Name: `2" + work.LoadMap().name.Text());
  }
}

}  // namespace

MapCell MiniatureOf(const MapRecord& map) {
  ByteCounts foregrounds{}, backgrounds{}, glyphs{};
  for (const MapCell& cell : map.cells) {
    ++foregrounds[cell.foreground];
    ++backgrounds[cell.background];
    ++glyphs[cell.glyph];
  }
  return MapCell{MostCommon(foregrounds), MostCommon(backgrounds), MostCommon(glyphs), 0};
}

void DrawWorldScreen(Workspace& work) {
  DrawWorld(work.session.World());
  if (ScreenState().overview) DrawMiniatures(work);
}

void RedrawOverview(Workspace& work) {
  if (ScreenState().overview) DrawWorldScreen(work);
}

void ToggleOverview(Workspace& work) {
  bool& overview = ScreenState().overview;
  overview = !overview;
  DrawWorldScreen(work);
  if (!overview) ClearMessage();
}

void ShowWorldRow22(Workspace& work) {
  const WorldScreenState& state = ScreenState();
  if (state.overview && !state.message_for_next) ShowNameUnderCursor(work);
}

void TellOnWorldScreen(std::string_view coded_text) {
  ShowMessage(coded_text);
  ScreenState().message_for_next = true;
}

void ClearWorldMessage() {
  bool& message_for_next = ScreenState().message_for_next;
  if (message_for_next) ClearMessage();
  message_for_next = false;
}

void ShowWorldHelp(Workspace& work) {
  DrawHelpBox(kHelpTitle, kHelpTop, kHelpBottom, kHelpLines);
  WaitKey();
  ShowBlockCursor();
  DrawWorldScreen(work);
  WorldFooter();
}
