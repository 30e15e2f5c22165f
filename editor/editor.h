// The map editor: the screen on which one map is painted cell by cell, and
// its view-only screens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "editor/workspace.h"
#include "view/window.h"

struct EditorSession;

// The editor on the map at the world cursor, until q or Q; then closed.
// When another author takes the map away (it is cut, moved or deleted),
// the editor closes and gone is told why; without gone, closed is called
// and row 22 says it.
class MapEditor final : public Window {
 public:
  MapEditor(WindowStack& windows, Workspace& work, Done closed, Told gone = {});
  ~MapEditor() override;
  void Prepare() override;
  void HandleKey(std::uint8_t code) override;
  // A character that code page 437 lacks, typed for glyph entry, is refused.
  // The mouse on the map: a click moves the cursor, a drag with the left
  // button marks a block (draws, with the pen down), the right button
  // copies the cell under it. The wheel, the middle button and rows 21 to
  // 25 do nothing.
  // A change of the world's files (another author's) is drawn where this
  // map shows it, the cursor staying where it is.
  void HandleEvent(const Event& event) override;
  bool TakesAltKey(const Key& key) const override;
  void NoteWorldChanged() override { look_again_ = true; }

 private:
  void Close();
  // Draws what the world's files changed of this map; false when the map
  // is gone and the editor closed.
  bool ShowWorldChanges(const std::optional<WorldNews>& news);
  // The map taken away since the editor last looked: the editor closes.
  bool LeftWhenMapGone();

  std::unique_ptr<EditorSession> session_;
  Done closed_;
  Told gone_;
  int number_ = 0;           // the map's number when the editor last looked
  bool look_again_ = false;  // the files changed under a window over the editor
};

void ClearBottomRows();
// The overlays and the help box over the map, each until a key.
void ShowSolidCells(WindowStack& windows, Workspace& work);
void ShowHotspots(WindowStack& windows, Workspace& work);
void ShowMapHelp(WindowStack& windows, Workspace& work);
