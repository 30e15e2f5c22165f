// Moving and copying maps on the world screen: x cuts the map at the cursor
// and holds it, c holds a copy, v puts what is held on an empty position.
// Each change is one step of the world's history, which u and U walk.
#include <string>
#include <string_view>

#include "app/world_screen.h"
#include "console/console.h"
#include "display/display.h"
#include "editor/workspace.h"
#include "state/exit.h"
#include "view/boxes.h"
#include "view/view.h"

namespace {

// The most maps a world can name, one a position.
constexpr int kMostMaps = kWorldColumns * kWorldRows;

std::string MapName(int number) { return "map " + IntToText(number); }

}  // namespace

// A position's number as one change of the world's history.
void WorldScreen::CommitNumber(Position at, int number, const std::string& label) {
  WorldChange change;
  change.label = label;
  change.history = kWorldHistory;
  SetWorldNumber(change, at, number);
  work_.session.Commit(change);
}

// Where the held cut map still is: files from other software may name a
// map at two positions, and a cut takes it from one only. Empty when no
// position names it, else the first that does, as "(x,y)".
std::string WorldScreen::WhereTheCutMapStays() {
  const WorldGrid& world = work_.session.World();
  for (int x = 1; x <= kWorldColumns; ++x) {
    for (int y = 1; y <= kWorldRows; ++y) {
      if (world.At(x, y) == held_.number) return PositionText(x, y);
    }
  }
  return "";
}

// "Map n is cut, on no position" or "..., still at (x,y)", as it is.
std::string WorldScreen::CutMapState(std::string_view on_no_position) {
  const std::string stays = WhereTheCutMapStays();
  std::string state = "Map " + IntToText(held_.number) + " is cut";
  if (stays.empty()) {
    state += on_no_position;
  } else {
    state += ", still at ";
    state += stays;
  }
  return state;
}

// A cut map is on no position until v puts it on one; a second cut or a
// copy would leave it behind, named by nothing.
bool WorldScreen::RefusedWhileACutIsHeld() {
  if (held_.kind != HeldMap::Kind::Cut) return false;
  Tell("`4" + CutMapState(" and on no position") + ": v puts it on an empty one, u undoes the cut");
  return true;
}

// Another position may name the map too (files from other software): the
// cut took it from one position only, and it goes on this one all the same.
void WorldScreen::PutCutMap(Position at) {
  const int number = held_.number;
  CommitNumber(at, number, "move " + MapName(number));
  held_ = HeldMap{};
  DrawGrid();
  Tell("`7Moved " + MapName(number) + " here");
}

void WorldScreen::PutCopy(Position at) {
  const int number = work_.session.MapCount() + 1;
  if (number > kMostMaps) {
    Tell("`4MAP.DAT holds " + IntToText(kMostMaps) + " maps, as many as a world can have: no copy");
    return;
  }
  work_.session.Forget(number);  // of an earlier map of this number, whose making was undone
  WorldChange change;
  change.label = "copy of " + MapName(held_.number);
  change.history = kWorldHistory;
  SetMapRecord(change, number, held_.record);
  SetMapCount(change, number);
  SetWorldNumber(change, at, number);
  work_.session.Commit(change);
  DrawGrid();
  Tell("`7Map " + IntToText(number) + ": a copy of " + MapName(held_.number));
}

void WorldScreen::CutMap() {
  const Position at = work_.world_cursor;
  const int number = work_.session.MapNumberAt(at);
  if (number == 0 || RefusedWhileACutIsHeld()) return;
  const std::string question = "You sure you want to cut " + MapName(number) + " from the world?";
  // Enter and Escape keep the map where it is.
  windows_.Open<YesNoBox>(
      windows_, "Cutting a map", question,
      [this, at, number](bool confirmed) {
        if (confirmed) {
          CommitNumber(at, 0, "cut " + MapName(number));
          held_ = HeldMap{HeldMap::Kind::Cut, number, {}};
        }
        DrawGrid();
        if (confirmed) Tell("`7Cut " + MapName(number) + ": v puts it on an empty position");
      },
      false);
}

void WorldScreen::CopyMap() {
  const int number = work_.MapNumber();
  if (number == 0 || RefusedWhileACutIsHeld()) return;
  if (number < 1 || number > work_.session.MapCount()) {
    Tell("`4Map " + IntToText(number) + " is not in MAP.DAT");
    return;
  }
  held_ = HeldMap{HeldMap::Kind::Copy, number, work_.LoadMap()};
  Tell("`7Copied " + MapName(number) + ": v puts a copy on an empty position");
}

void WorldScreen::PasteMap() {
  const Position at = work_.world_cursor;
  if (work_.session.MapNumberAt(at) != 0) {
    Tell("`7v puts a map on an empty position only");
  } else if (held_.kind == HeldMap::Kind::Cut) {
    PutCutMap(at);
  } else if (held_.kind == HeldMap::Kind::Copy) {
    PutCopy(at);
  } else {
    Tell("`7Nothing is held: x or c on a map takes it up");
  }
}

// A cut map not put anywhere stays in MAP.DAT, but no position names it
// (unless another position named it too): quitting then asks first.
void WorldScreen::Quit() {
  if (held_.kind != HeldMap::Kind::Cut) EndProgram(0);
  windows_.Open<YesNoBox>(
      windows_, "Quitting", CutMapState(", on no position") + ": quit?",
      [this](bool quit) {
        if (quit) EndProgram(0);
        DrawGrid();
      },
      false);
}

// A map that the step took off a position and that MAP.DAT still holds is
// held as a cut one, so that v can put it somewhere (the undo of a move
// takes the map back up); a held cut map that the step put back on a
// position is held no more. Positions are compared one by one, as another
// position may name the same map (files from other software).
void WorldScreen::HoldWhatLeftTheWorld(const WorldGrid& before) {
  const WorldGrid& after = work_.session.World();
  HeldMap& held = held_;
  for (std::size_t k = 0; k < before.numbers.size(); ++k) {
    const bool put_back = before.numbers[k] == 0 && after.numbers[k] == held.number;
    if (held.kind == HeldMap::Kind::Cut && put_back) held = HeldMap{};
  }
  if (held.kind == HeldMap::Kind::Cut) return;
  for (std::size_t k = 0; k < before.numbers.size(); ++k) {
    const int number = before.numbers[k];
    if (number < 1 || after.numbers[k] != 0) continue;
    if (number <= work_.session.MapCount()) held = HeldMap{HeldMap::Kind::Cut, number, {}};
  }
}
