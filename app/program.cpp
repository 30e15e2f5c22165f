#include "app/program.h"

#include "app/world_screen.h"
#include "console/console.h"
#include "console/exit.h"
#include "console/keys.h"
#include "display/display.h"
#include "editor/editor.h"
#include "state/program_state.h"
#include "store/store.h"
#include "world/state.h"
#include "world/world.h"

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
    RedrawOverview();  // the new map in miniature
  } else {
    RunMapEditor();
    DrawWorldScreen();
    WorldFooter();
  }
}

// u and U: the world's last change taken back (a map made, cut, moved or
// copied), or made again; row 22 says what happened.
void StepThroughWorldHistory(bool undo) {
  LoadWorld();
  const WorldGrid before = TheWorld();
  const std::string message = undo ? UndoStep(kWorldHistory) : RedoStep(kWorldHistory);
  HoldWhatLeftTheWorld(before);
  DrawWorldScreen();
  TellOnWorldScreen(message);
}

[[noreturn]] void RunWorldScreen() {
  Position& cursor = WorldCursor();
  for (;;) {
    WriteWorldStatus();
    ShowWorldRow22();
    MoveCursor(cursor.x, cursor.y);
    std::uint8_t key = ReadKeyCode();
    ClearWorldMessage();
    switch (key) {
      case scan::kLeft: --cursor.x; break;
      case scan::kRight: ++cursor.x; break;
      case scan::kUp: --cursor.y; break;
      case scan::kDown: ++cursor.y; break;
      case character::kEnter: EnterPosition(); break;
      case 'o': ToggleOverview(); break;
      case '/': ShowWorldHelp(); break;
      case 'x': CutMap(); break;
      case 'c': CopyMap(); break;
      case 'v': PasteMap(); break;
      case 'u': StepThroughWorldHistory(true); break;
      case 'U': StepThroughWorldHistory(false); break;
      default: break;
    }
    WrapWorldCursor(cursor);
    if (UpperCase(key) == 'Q' && MayQuit()) EndProgram(0);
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
  ResetProgramState();  // nothing of an earlier run in this process carries over
  StartConsole(front_end);

  // Before anything is drawn or written: a change that a stop left half
  // done is completed or rolled back first.
  RecoverWorld();
  AboutScreen();
  ShowBlockCursor();
  if (!FileExists("WORLD.DAT")) SaveWorld();
  ClearScreen();
  DrawWorld();
  WorldFooter();
  if (const std::string notice = TakeJournalNotice(); !notice.empty()) TellOnWorldScreen(notice);
  RunWorldScreen();
}
