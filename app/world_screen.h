// The world screen: the grid of the world's positions, its status line and
// keys, the overview of the maps in miniature, moving and copying maps
// (map_moves.cpp), and the help box of the keys.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/overview.h"
#include "editor/workspace.h"
#include "view/view.h"
#include "view/window.h"

class WorldScreen final : public Window {
 public:
  WorldScreen(WindowStack& windows, Workspace& work)
      : windows_(windows), work_(work), miniatures_(work.session) {}
  void Prepare() override;
  void HandleKey(std::uint8_t key) override;
  // A click on a position moves the cursor there; on the cursor's own
  // position it acts as Enter. Rows 21 to 25 take no click. A change of the
  // world's files (another author's) is drawn at once, from its news, or
  // with no news of it from the files.
  void HandleEvent(const Event& event) override;
  bool TakesAltKey(const Key& key) const override;
  void NoteWorldChanged() override { look_again_ = true; }
  // A message on row 22 for the next key, in the place of the map's name.
  void Tell(std::string_view coded_text);

 private:
  // The map that x or c took up, for v.
  struct HeldMap {
    enum class Kind { None, Cut, Copy };
    Kind kind = Kind::None;
    int number = 0;    // the cut map, or the map the copy was taken from
    MapRecord record;  // a copy: the map as it was when c was pressed
    Position from;     // a cut: the position it was taken from
  };

  void EnterPosition();
  void StepThroughHistory(bool undo);
  void Quit();
  // Quitting with a cut map held: p puts it back, d or Enter deletes it (as
  // X does), y quits and leaves it, n stays.
  void AnswerQuit(std::uint8_t answer);
  // The grid as the world screen shows it: plainly, or with the overview
  // on, each map as its miniature.
  void DrawGrid();
  void DrawMiniatures();
  // The positions the news names, and those of the maps it names, drawn
  // again; with no news, or maps added or taken away, the whole grid.
  void ShowWorldChanges(const std::optional<WorldNews>& news);
  void ToggleOverview();  // o
  void RedrawOverview();  // after a change that drew the plain grid; nothing with it off
  // Row 22 before the next key: what the last command said, or else, with
  // the overview on, the name of the map under the cursor.
  void ShowRow22();
  // With the names of the others on the cursor's position after it.
  void ShowNameUnderCursor(const std::string& others_here);
  void DrawPosition(Position at);
  // The others' positions marked, the marks they left drawn plain again.
  void DrawOthers();
  void ClearMessageOfLastKey();  // after a key, before its command runs
  void ShowHelp();               // / or ?

  // Maps moved and copied (map_moves.cpp), each change one step of the
  // world's history. x on a map: cut it after a yes/no question, its
  // position emptied and the map held; c: hold a copy of it; v on an empty
  // position: put the held map there, a cut map with its own number, a copy
  // as a new map.
  void CutMap();
  void CopyMap();
  void PasteMap();
  void PutCutMap(Position at);
  void PutCopy(Position at);
  bool CommitNumber(Position at, int number, const std::string& label);
  // The last commit refused, since another author changed the world after
  // it was read: row 22 says so. Whether it was.
  bool ToldRefusal();
  // X: the map at the cursor deleted, after a yes/no question.
  void DeleteMapHere();
  // The map's record taken out of MAP.DAT, the maps after it a number
  // lower, and every position and warp renumbered, as one step; row 22
  // says how many warps now lead nowhere.
  void DeleteMap(int number);
  bool RefusedWhileACutIsHeld();
  std::string WhereTheCutMapStays();
  std::string CutMapState(std::string_view on_no_position);
  // After an undo or redo of the world's history, which left the grid
  // before: a map it took off the world is held as cut; a held one it put
  // back is not.
  void HoldWhatLeftTheWorld(const WorldGrid& before);

  WindowStack& windows_;
  Workspace& work_;
  bool overview_ = false;          // maps drawn in miniature, their names on row 22
  KeptMiniatures miniatures_;      // the overview's, kept while it is on
  bool message_for_next_ = false;  // row 22 holds a message until the next key
  // f: a map's number or a part of its name asked for on row 22, then the
  // next position from the cursor that has it; n: the next after the cursor.
  void AskToFind();
  void FindNext(bool after_cursor);

  HeldMap held_;
  std::string find_text_;                // what f asked for last
  std::string last_delete_note_;         // what the last delete did, for row 22
  std::vector<Position> others_marked_;  // the other authors' positions as last drawn
  bool others_on_row_ = false;           // row 22 names others on the cursor's position
  bool look_again_ = false;              // the files changed under a box: the grid is drawn again
};
