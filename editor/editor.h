// The map editor: the screen on which one map is painted cell by cell, and
// its view-only screens.
#pragma once

#include <cstdint>
#include <memory>

#include "editor/workspace.h"
#include "view/window.h"

struct EditorSession;

// The editor on the map at the world cursor, until q or Q; then closed.
class MapEditor final : public Window {
 public:
  MapEditor(WindowStack& windows, Workspace& work, Done closed);
  ~MapEditor() override;
  void Prepare() override;
  void HandleKey(std::uint8_t code) override;
  // A character that code page 437 lacks, typed for glyph entry, is refused.
  // The mouse on the map: a click moves the cursor, a drag with the left
  // button marks a block (draws, with the pen down), the right button
  // copies the cell under it. The wheel, the middle button and rows 21 to
  // 25 do nothing.
  void HandleEvent(const Event& event) override;
  bool TakesAltKey(const Key& key) const override;

 private:
  void Close();

  std::unique_ptr<EditorSession> session_;
  Done closed_;
};

void ClearBottomRows();
// The overlays and the help box over the map, each until a key.
void ShowSolidCells(WindowStack& windows, Workspace& work);
void ShowHotspots(WindowStack& windows, Workspace& work);
void ShowMapHelp(WindowStack& windows, Workspace& work);
