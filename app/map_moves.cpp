// Moving and copying maps on the world screen: x cuts the map at the cursor
// and holds it, c holds a copy, v puts what is held on an empty position.
// Each change is one step of the world's history, which u and U walk.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/world_screen.h"
#include "console/console.h"
#include "console/keys.h"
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
bool WorldScreen::CommitNumber(Position at, int number, const std::string& label) {
  WorldChange change;
  change.label = label;
  change.history = kWorldHistory;
  SetWorldNumber(change, at, number);
  work_.session.Commit(change);
  return work_.session.RefusedFor().empty();
}

bool WorldScreen::ToldRefusal() {
  const std::string& author = work_.session.RefusedFor();
  if (author.empty()) return false;
  Tell("`4Not done: " + author + " changed the world meanwhile");
  return true;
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
  if (!CommitNumber(at, number, "move " + MapName(number))) {
    DrawGrid();
    ToldRefusal();
    return;
  }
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
  if (ToldRefusal()) return;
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
        const bool cut = confirmed && CommitNumber(at, 0, "cut " + MapName(number));
        if (cut) held_ = HeldMap{HeldMap::Kind::Cut, number, {}, at};
        DrawGrid();
        if (cut) Tell("`7Cut " + MapName(number) + ": v puts it on an empty position");
        if (confirmed && !cut) ToldRefusal();
      },
      false);
}

namespace {

// A number that named a map, after map deleted of count is gone: 0 for it,
// one less for those after it. A number past the last record names no map
// and stays as it is.
int Renumbered(int number, int deleted, int count) {
  if (number == deleted) return 0;
  return number > deleted && number <= count ? number - 1 : number;
}

}  // namespace

void WorldScreen::DeleteMapHere() {
  const int number = work_.MapNumber();
  if (number == 0 || RefusedWhileACutIsHeld()) return;
  if (number < 1 || number > work_.session.MapCount()) {
    Tell("`4Map " + IntToText(number) + " is not in MAP.DAT");
    return;
  }
  const std::string name = work_.session.Map(number).name.Text();
  std::string question = "Delete map " + IntToText(number);
  if (!name.empty()) question += " (" + StripCodes(name) + ")";
  question += " and its record?";
  // Enter and Escape keep the map.
  windows_.Open<YesNoBox>(
      windows_, "Deleting a map", question,
      [this, number](bool confirmed) {
        if (confirmed) DeleteMap(number);
        DrawGrid();
        if (confirmed) Tell(last_delete_note_);
      },
      false);
}

// Free hotspot slots keep their bytes: only a slot in use is a warp. The
// histories of the maps that change number are dropped, as their steps
// name records by number.
void WorldScreen::DeleteMap(int number) {
  WorldSession& session = work_.session;
  const int count = session.WholeMapCount();
  std::vector<MapRecord> maps;
  maps.reserve(static_cast<std::size_t>(count));
  session.ForEachMap([&maps](int, const MapRecord& map) { maps.push_back(map); });
  WorldChange change;
  change.label = "delete " + MapName(number);
  change.history = kWorldHistory;
  int leads_nowhere = 0;
  for (int k = 1; k <= count; ++k) {
    if (k == number) continue;
    MapRecord map = maps[static_cast<std::size_t>(k - 1)];
    for (Hotspot& slot : map.hotspots) {
      if (slot.x == 0 || slot.y == 0 || slot.destination_map < 1) continue;
      if (slot.destination_map == number) ++leads_nowhere;
      slot.destination_map =
          static_cast<std::int16_t>(Renumbered(slot.destination_map, number, count));
    }
    SetMapRecord(change, k > number ? k - 1 : k, map);
  }
  SetMapCount(change, count - 1);
  const WorldGrid& world = session.World();
  for (int x = 1; x <= kWorldColumns; ++x) {
    for (int y = 1; y <= kWorldRows; ++y) {
      const int now = world.At(x, y);
      if (now >= 1 && Renumbered(now, number, count) != now) {
        SetWorldNumber(change, {x, y}, Renumbered(now, number, count));
      }
    }
  }
  for (int k = number; k <= count; ++k) session.Forget(k);
  session.Commit(change);
  if (!session.RefusedFor().empty()) {
    last_delete_note_ = "`4Not done: " + session.RefusedFor() + " changed the world meanwhile";
    return;
  }
  if (held_.kind == HeldMap::Kind::Copy) held_.number = Renumbered(held_.number, number, count);
  last_delete_note_ = "`7Deleted " + MapName(number);
  if (number < count) {
    last_delete_note_ +=
        ": maps " + IntToText(number + 1) + " to " + IntToText(count) + " are a number lower";
  }
  last_delete_note_ += "; " + IntToText(leads_nowhere) +
                       (leads_nowhere == 1 ? " warp now leads" : " warps now lead") +
                       " nowhere (map 0)";
}

void WorldScreen::CopyMap() {
  const int number = work_.MapNumber();
  if (number == 0 || RefusedWhileACutIsHeld()) return;
  if (number < 1 || number > work_.session.MapCount()) {
    Tell("`4Map " + IntToText(number) + " is not in MAP.DAT");
    return;
  }
  held_ = HeldMap{HeldMap::Kind::Copy, number, work_.LoadMap(), {}};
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

namespace {

constexpr std::string_view kQuitChoices = "Enter deletes it, p puts it back, y leaves it, n stays";

// The question on quitting with a cut map held: y and n as a yes/no box
// has them, and p and d; Enter answers d, Escape n; other keys are ignored.
class QuitWithCutBox final : public Window {
 public:
  using Chosen = std::function<void(std::uint8_t answer)>;
  QuitWithCutBox(WindowStack& windows, std::string_view question, Chosen chosen)
      : windows_(windows), chosen_(std::move(chosen)) {
    ShowMessage("`7Answer d, p, y or n; Enter answers d, Esc answers n");
    DrawBox(10, 8, 70, 12, 15, 1, true, "Quitting");
    MoveCursor(12, 11);
    WriteCoded(CentreText("`7" + std::string(kQuitChoices), 55));
    MoveCursor(12, 10);
    const std::string line = std::string(question) + " ";
    WriteCoded(CentreText("`2" + line, 55));
    ShowUnderlineCursor();
    const auto length = static_cast<int>(line.size());
    MoveCursor(12 + (55 - length) / 2 + length, 10);
  }
  void HandleKey(std::uint8_t code) override {
    std::uint8_t key = UpperCase(code);
    if (code == character::kEnter) key = 'D';
    if (code == character::kEscape) key = 'N';
    if (key != 'Y' && key != 'N' && key != 'P' && key != 'D') return;
    ClearMessage();
    ShowBlockCursor();
    Chosen chosen = std::move(chosen_);
    windows_.CloseTop();
    chosen(key);
  }

 private:
  WindowStack& windows_;
  Chosen chosen_;
};

}  // namespace

// A cut map not put anywhere stays in MAP.DAT, but no position names it
// (unless another position named it too), and MAP.DAT should hold exactly
// the maps the world names: quitting then asks first.
void WorldScreen::Quit() {
  if (held_.kind != HeldMap::Kind::Cut) EndProgram(0);
  windows_.Open<QuitWithCutBox>(windows_, CutMapState(", on no position") + ": quit?",
                                [this](std::uint8_t answer) { AnswerQuit(answer); });
}

void WorldScreen::AnswerQuit(std::uint8_t answer) {
  if (answer == 'Y') EndProgram(0);
  if (answer == 'P') {
    if (work_.session.MapNumberAt(held_.from) == 0) {
      CommitNumber(held_.from, held_.number, "move " + MapName(held_.number));
      EndProgram(0);
    }
    DrawGrid();
    Tell("`4" + PositionText(held_.from.x, held_.from.y) +
         " holds another map now: v puts the cut map on an empty position");
    return;
  }
  if (answer == 'D') {
    const int number = held_.number;
    held_ = HeldMap{};
    DeleteMap(number);
    EndProgram(0);
  }
  DrawGrid();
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
    const Position from{static_cast<int>(k) / kWorldRows + 1, static_cast<int>(k) % kWorldRows + 1};
    if (number <= work_.session.MapCount()) held = HeldMap{HeldMap::Kind::Cut, number, {}, from};
  }
}
