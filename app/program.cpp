#include "app/program.h"

#include "app/state.h"
#include "app/world.h"
#include "console/console.h"
#include "console/exit.h"
#include "display/display.h"
#include "editor/editor.h"
#include "fields/fields.h"
#include "store/store.h"

namespace {

// The about screen, line by line from row 1; the title is centred.
constexpr std::string_view kAboutTitle = "`r1  `%ESKARA  `r0";
constexpr std::string_view kAboutLines[] = {
    "",
    "  This editor is freeware: share it, copy it and use it as much as you like.",
    "",
    "  `2ESKARA is a world made with OLM, a free role-playing game engine: a set of",
    "  `2utilities and a simple scripting language with which anyone can build a",
    "  `2world of their own, map by map, free of charge. If you pass the engine on,",
    "  `2please follow the distribution instructions in the engine's text file, so",
    "  `2that everyone who gets it gets all of it.",
    "",
    "  `@OLM is dedicated to everyone who grew up with the old-school role-playing",
    "  `@games: the ones with a few colours, a handful of characters for a world,",
    "  `@and an imagination that filled in all the rest. This one is for you.",
    "  `@May your torches never run out.",
    "",
    "  `@If you have never played such a game, give one a try: walk into the",
    "  `@forest, talk to the people you meet, read every sign, and see where the",
    "  `@road takes you. Better still, make a world of your own and let your",
    "  `@friends get lost in it.",
    "",
    "  `!- Quillon, for everyone who still loves a good text-mode adventure",
    "",
};

// The world screen's status line: the cursor and the map number under it.
void WriteWorldStatus() {
  const Position& cursor = WorldCursor();
  MoveCursor(1, 21);
  SetBackground(0);
  ClearLineEnd();
  std::string status = "`%X: `2";
  status += IntToText(cursor.x);
  status += " `%Y:  `2";
  status += IntToText(cursor.y);
  status += "  `%Map Number: `2";
  status += IntToText(TheWorld().At(cursor.x, cursor.y));
  WriteCoded(status);
}

// Keeps a position on the grid: past one edge it comes in at the other.
void WrapWorldCursor(Position& cursor) {
  if (cursor.x > kWorldColumns) cursor.x = 1;
  if (cursor.x < 1) cursor.x = kWorldColumns;
  if (cursor.y > kWorldRows) cursor.y = 1;
  if (cursor.y < 1) cursor.y = kWorldRows;
}

// Enter: a new map on an empty position, the map editor on one with a map.
void EnterPosition() {
  const Position& cursor = WorldCursor();
  LoadWorld();
  if (TheWorld().At(cursor.x, cursor.y) == 0) {
    CreateMap(cursor.x, cursor.y);
  } else {
    RunMapEditor();
    DrawWorld();
    WorldFooter();
  }
}

[[noreturn]] void RunWorldScreen() {
  Position& cursor = WorldCursor();
  for (;;) {
    WriteWorldStatus();
    MoveCursor(cursor.x, cursor.y);
    std::uint8_t key = ReadKeyCode();
    switch (key) {
      case 75: --cursor.x; break;
      case 77: ++cursor.x; break;
      case 72: --cursor.y; break;
      case 80: ++cursor.y; break;
      case 13: EnterPosition(); break;
      default: break;
    }
    WrapWorldCursor(cursor);
    if (UpperCase(key) == 'Q') EndProgram(0);
  }
}

}  // namespace

void AboutScreen() {
  ClearScreen();
  WriteCodedLine(CentreText(kAboutTitle, 79));
  for (std::string_view line : kAboutLines) WriteCodedLine(line);
  PressAnyKey();
}

void RunProgram(FrontEnd& front_end) {
  StartConsole(front_end);
  ResetAnsiState();
  InitFieldInput();
  ResetCopyBuffer();
  ResetWorld();
  ResetMapStore();
  WorldCursor() = Position{};
  MapCursor() = Position{};

  AboutScreen();
  ShowBlockCursor();
  if (!FileExists("WORLD.DAT")) SaveWorld();
  ClearScreen();
  DrawWorld();
  WorldFooter();
  RunWorldScreen();
}
