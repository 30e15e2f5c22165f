// Moving and copying maps on the world screen: x cuts the map at the cursor
// and holds it, c holds a copy, v puts what is held on an empty position.
// Each change is one step of the world's history, which u and U walk.
#include <string>
#include <string_view>

#include "app/world_screen.h"
#include "console/console.h"
#include "display/display.h"
#include "state/program_state.h"
#include "store/store.h"
#include "world/state.h"
#include "world/world.h"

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
void CommitNumber(const Position& at, int number, const std::string& label) {
  WorldChange change;
  change.label = label;
  change.history = kWorldHistory;
  SetWorldNumber(change, at.x, at.y, number);
  CommitChange(change);
}

// Where the held cut map still is: files from other software may name a
// map at two positions, and a cut takes it from one only. Empty when no
// position names it, else the first that does, as "(x,y)".
std::string WhereTheCutMapStays() {
  LoadWorld();
  for (int x = 1; x <= kWorldColumns; ++x) {
    for (int y = 1; y <= kWorldRows; ++y) {
      if (TheWorld().At(x, y) != Held().number) continue;
      std::string place = "(";
      place += IntToText(x);
      place += ",";
      place += IntToText(y);
      return place + ")";
    }
  }
  return "";
}

// "Map n is cut, on no position" or "..., still at (x,y)", as it is.
std::string CutMapState(std::string_view on_no_position) {
  const std::string stays = WhereTheCutMapStays();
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
bool RefusedWhileACutIsHeld() {
  if (Held().kind != HeldMap::Kind::Cut) return false;
  TellOnWorldScreen("`4" + CutMapState(" and on no position") +
                    ": v puts it on an empty one, u undoes the cut");
  return true;
}

// Another position may name the map too (files from other software): the
// cut took it from one position only, and it goes on this one all the same.
void PutCutMap(const Position& at) {
  const int number = Held().number;
  CommitNumber(at, number, "move " + MapName(number));
  Held() = HeldMap{};
  DrawWorldScreen();
  TellOnWorldScreen("`7Moved " + MapName(number) + " here");
}

void PutCopy(const Position& at) {
  const int number = StoredMapCount() + 1;
  if (number > kMostMaps) {
    TellOnWorldScreen("`4MAP.DAT holds " + IntToText(kMostMaps) +
                      " maps, as many as a world can have: no copy");
    return;
  }
  ForgetHistory(number);  // of an earlier map of this number, whose making was undone
  WorldChange change;
  change.label = "copy of " + MapName(Held().number);
  change.history = kWorldHistory;
  SetMapRecord(change, number, Held().record);
  SetMapCount(change, number);
  SetWorldNumber(change, at.x, at.y, number);
  CommitChange(change);
  DrawWorldScreen();
  TellOnWorldScreen("`7Map " + IntToText(number) + ": a copy of " + MapName(Held().number));
}

}  // namespace

void CutMap() {
  const Position at = WorldCursor();
  LoadWorld();
  const int number = TheWorld().At(at.x, at.y);
  if (number == 0 || RefusedWhileACutIsHeld()) return;
  const bool confirmed =
      Confirm("Cutting a map", "You sure you want to cut " + MapName(number) + " from the world?");
  if (confirmed) {
    CommitNumber(at, 0, "cut " + MapName(number));
    Held() = HeldMap{HeldMap::Kind::Cut, number, {}};
  }
  DrawWorldScreen();
  if (confirmed) TellOnWorldScreen("`7Cut " + MapName(number) + ": v puts it on an empty position");
}

void CopyMap() {
  const Position at = WorldCursor();
  LoadWorld();
  const int number = TheWorld().At(at.x, at.y);
  if (number == 0 || RefusedWhileACutIsHeld()) return;
  if (number < 1 || number > StoredMapCount()) {
    TellOnWorldScreen("`4Map " + IntToText(number) + " is not in MAP.DAT");
    return;
  }
  LoadMap(at.x, at.y);
  Held() = HeldMap{HeldMap::Kind::Copy, number, TheMapBuffer()};
  TellOnWorldScreen("`7Copied " + MapName(number) + ": v puts a copy on an empty position");
}

void PasteMap() {
  const Position at = WorldCursor();
  LoadWorld();
  if (TheWorld().At(at.x, at.y) != 0) {
    TellOnWorldScreen("`7v puts a map on an empty position only");
  } else if (Held().kind == HeldMap::Kind::Cut) {
    PutCutMap(at);
  } else if (Held().kind == HeldMap::Kind::Copy) {
    PutCopy(at);
  } else {
    TellOnWorldScreen("`7Nothing is held: x or c on a map takes it up");
  }
}

// A cut map not put anywhere stays in MAP.DAT, but no position names it
// (unless another position named it too): quitting then asks first.
bool MayQuit() {
  if (Held().kind != HeldMap::Kind::Cut) return true;
  const bool quit = Confirm("Quitting", CutMapState(", on no position") + ": quit?");
  if (!quit) DrawWorldScreen();
  return quit;
}

// A map that the step took off a position and that MAP.DAT still holds is
// held as a cut one, so that v can put it somewhere (the undo of a move
// takes the map back up); a held cut map that the step put back on a
// position is held no more. Positions are compared one by one, as another
// position may name the same map (files from other software).
void HoldWhatLeftTheWorld(const WorldGrid& before) {
  LoadWorld();
  const WorldGrid& after = TheWorld();
  HeldMap& held = Held();
  for (std::size_t k = 0; k < before.numbers.size(); ++k) {
    const bool put_back = before.numbers[k] == 0 && after.numbers[k] == held.number;
    if (held.kind == HeldMap::Kind::Cut && put_back) held = HeldMap{};
  }
  if (held.kind == HeldMap::Kind::Cut) return;
  for (std::size_t k = 0; k < before.numbers.size(); ++k) {
    const int number = before.numbers[k];
    if (number < 1 || after.numbers[k] != 0) continue;
    if (number <= StoredMapCount()) held = HeldMap{HeldMap::Kind::Cut, number, {}};
  }
}
