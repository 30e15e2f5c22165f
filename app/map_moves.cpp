// Moving and copying maps on the world screen: x cuts the map at the cursor
// and holds it, c holds a copy, v puts what is held on an empty position.
// Each change is one step of the world's history, which u and U walk.
#include <string>
#include <string_view>

#include "app/world_screen.h"
#include "console/console.h"
#include "display/display.h"
#include "editor/workspace.h"
#include "state/program_state.h"
#include "view/view.h"

namespace {

// The most maps a world can name, one a position.
constexpr int kMostMaps = kWorldColumns * kWorldRows;

// The map that x or c took up, for v.
struct HeldMap {
  enum class Kind { None, Cut, Copy };
  Kind kind = Kind::None;
  int number = 0;    // the cut map, or the map the copy was taken from
  MapRecord record;  // a copy: the map as it was when c was pressed
};

HeldMap& Held() { return ProgramPart<HeldMap>(); }

std::string MapName(int number) { return "map " + IntToText(number); }

// A yes/no question in a box, as stamp-all asks its own; the answer is
// awaited right after the question.
bool Confirm(std::string_view title, const std::string& question) {
  DrawBox(10, 70, 8, 12, 15, 1, true, title);
  MoveCursor(12, 10);
  const std::string line = question + " ";
  WriteCoded(CentreText("`2" + line, 55));
  ShowUnderlineCursor();
  const auto length = static_cast<int>(line.size());
  MoveCursor(12 + (55 - length) / 2 + length, 10);
  const std::uint8_t answer = ChooseKey("YN");
  ShowBlockCursor();
  return answer == 'Y';
}

// A position's number as one change of the world's history.
void CommitNumber(Workspace& work, const Position& at, int number, const std::string& label) {
  WorldChange change;
  change.label = label;
  change.history = kWorldHistory;
  SetWorldNumber(change, at, number);
  work.session.Commit(change);
}

// Where the held cut map still is: files from other software may name a
// map at two positions, and a cut takes it from one only. Empty when no
// position names it, else the first that does, as "(x,y)".
std::string WhereTheCutMapStays(Workspace& work) {
  const WorldGrid& world = work.session.World();
  for (int x = 1; x <= kWorldColumns; ++x) {
    for (int y = 1; y <= kWorldRows; ++y) {
      if (world.At(x, y) == Held().number) return PositionText(x, y);
    }
  }
  return "";
}

// "Map n is cut, on no position" or "..., still at (x,y)", as it is.
std::string CutMapState(Workspace& work, std::string_view on_no_position) {
  const std::string stays = WhereTheCutMapStays(work);
  std::string state = "Map " + IntToText(Held().number) + " is cut";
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
bool RefusedWhileACutIsHeld(Workspace& work) {
  if (Held().kind != HeldMap::Kind::Cut) return false;
  TellOnWorldScreen("`4" + CutMapState(work, " and on no position") +
                    ": v puts it on an empty one, u undoes the cut");
  return true;
}

// Another position may name the map too (files from other software): the
// cut took it from one position only, and it goes on this one all the same.
void PutCutMap(Workspace& work, const Position& at) {
  const int number = Held().number;
  CommitNumber(work, at, number, "move " + MapName(number));
  Held() = HeldMap{};
  DrawWorldScreen(work);
  TellOnWorldScreen("`7Moved " + MapName(number) + " here");
}

void PutCopy(Workspace& work, const Position& at) {
  const int number = work.session.MapCount() + 1;
  if (number > kMostMaps) {
    TellOnWorldScreen("`4MAP.DAT holds " + IntToText(kMostMaps) +
                      " maps, as many as a world can have: no copy");
    return;
  }
  work.session.Forget(number);  // of an earlier map of this number, whose making was undone
  WorldChange change;
  change.label = "copy of " + MapName(Held().number);
  change.history = kWorldHistory;
  SetMapRecord(change, number, Held().record);
  SetMapCount(change, number);
  SetWorldNumber(change, at, number);
  work.session.Commit(change);
  DrawWorldScreen(work);
  TellOnWorldScreen("`7Map " + IntToText(number) + ": a copy of " + MapName(Held().number));
}

}  // namespace

void CutMap(Workspace& work) {
  const Position at = work.world_cursor;
  const int number = work.session.MapNumberAt(at);
  if (number == 0 || RefusedWhileACutIsHeld(work)) return;
  const bool confirmed =
      Confirm("Cutting a map", "You sure you want to cut " + MapName(number) + " from the world?");
  if (confirmed) {
    CommitNumber(work, at, 0, "cut " + MapName(number));
    Held() = HeldMap{HeldMap::Kind::Cut, number, {}};
  }
  DrawWorldScreen(work);
  if (confirmed) TellOnWorldScreen("`7Cut " + MapName(number) + ": v puts it on an empty position");
}

void CopyMap(Workspace& work) {
  const int number = work.MapNumber();
  if (number == 0 || RefusedWhileACutIsHeld(work)) return;
  if (number < 1 || number > work.session.MapCount()) {
    TellOnWorldScreen("`4Map " + IntToText(number) + " is not in MAP.DAT");
    return;
  }
  Held() = HeldMap{HeldMap::Kind::Copy, number, work.LoadMap()};
  TellOnWorldScreen("`7Copied " + MapName(number) + ": v puts a copy on an empty position");
}

void PasteMap(Workspace& work) {
  const Position at = work.world_cursor;
  if (work.session.MapNumberAt(at) != 0) {
    TellOnWorldScreen("`7v puts a map on an empty position only");
  } else if (Held().kind == HeldMap::Kind::Cut) {
    PutCutMap(work, at);
  } else if (Held().kind == HeldMap::Kind::Copy) {
    PutCopy(work, at);
  } else {
    TellOnWorldScreen("`7Nothing is held: x or c on a map takes it up");
  }
}

// A cut map not put anywhere stays in MAP.DAT, but no position names it
// (unless another position named it too): quitting then asks first.
bool MayQuit(Workspace& work) {
  if (Held().kind != HeldMap::Kind::Cut) return true;
  const bool quit = Confirm("Quitting", CutMapState(work, ", on no position") + ": quit?");
  if (!quit) DrawWorldScreen(work);
  return quit;
}

// A map that the step took off a position and that MAP.DAT still holds is
// held as a cut one, so that v can put it somewhere (the undo of a move
// takes the map back up); a held cut map that the step put back on a
// position is held no more. Positions are compared one by one, as another
// position may name the same map (files from other software).
void HoldWhatLeftTheWorld(Workspace& work, const WorldGrid& before) {
  const WorldGrid& after = work.session.World();
  HeldMap& held = Held();
  for (std::size_t k = 0; k < before.numbers.size(); ++k) {
    const bool put_back = before.numbers[k] == 0 && after.numbers[k] == held.number;
    if (held.kind == HeldMap::Kind::Cut && put_back) held = HeldMap{};
  }
  if (held.kind == HeldMap::Kind::Cut) return;
  for (std::size_t k = 0; k < before.numbers.size(); ++k) {
    const int number = before.numbers[k];
    if (number < 1 || after.numbers[k] != 0) continue;
    if (number <= work.session.MapCount()) held = HeldMap{HeldMap::Kind::Cut, number, {}};
  }
}
