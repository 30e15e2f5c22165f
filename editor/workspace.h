// What the screens of one run share: the open world's session, where the
// world screen's and the map editor's cursors stand, the map being edited
// as last read, and the clipboards that go from one map to another.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/map_record.h"
#include "format/position.h"
#include "presence/presence.h"
#include "session/world_session.h"

// A copied block: its cells row by row from the top-left corner.
struct BlockClipboard {
  int width = 0;  // 0: nothing copied yet
  int height = 0;
  std::vector<MapCell> cells;
};

// Which parts of a cell the painting tools write, and which parts the fills
// compare: all four at start.
struct CellMask {
  bool glyph = true;
  bool foreground = true;
  bool background = true;
  bool solid = true;

  bool All() const { return glyph && foreground && background && solid; }
  bool None() const { return !glyph && !foreground && !background && !solid; }
  // paint's parts that the mask names, written over cell's.
  void Paint(MapCell& cell, const MapCell& paint) const {
    if (glyph) cell.glyph = paint.glyph;
    if (foreground) cell.foreground = paint.foreground;
    if (background) cell.background = paint.background;
    if (solid) cell.solid = paint.solid;
  }
  // Whether the two cells agree in the parts the mask names.
  bool Alike(const MapCell& one, const MapCell& other) const {
    return (!glyph || one.glyph == other.glyph) &&
           (!foreground || one.foreground == other.foreground) &&
           (!background || one.background == other.background) &&
           (!solid || one.solid == other.solid);
  }
  bool operator==(const CellMask&) const = default;
};

// Row 22's words for the other authors that pred picks ("Here too: bob,
// carol"); empty for none.
std::string OthersNamed(const Presence& presence, const std::function<bool(const Place&)>& pred);

// Row 22's words for what an undo or a redo did: "Undone: stamp all (12 more)".
std::string StepMessage(const StepResult& result);

struct Workspace {
  // Listens to the session for the news of changes, the other authors' among them.
  explicit Workspace(WorldSession& world_session);
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  WorldSession& session;
  Position world_cursor;             // the world screen's cursor
  Position map_cursor;               // the map editor's cursor
  MapRecord map;                     // the map at the world cursor, as last read
  MapCell copy_buffer{0, 0, 32, 1};  // black, blank and solid at start
  BlockClipboard block_clipboard;    // what c copied from a marked block
  CellMask mask;                     // what the painting tools write, for the whole run
  Presence presence;                 // where the other authors are; none until joined

  // The number the world cursor's position holds.
  int MapNumber() { return session.MapNumberAt(world_cursor); }
  // The map at the world cursor read into map; a number below 1 names no
  // record and leaves the map that was read last.
  MapRecord& LoadMap();
  void DrawMap();                   // loads the map, then draws every cell
  void DrawMapCell(Position cell);  // loads the map, then draws one cell

  // An edit: Begin loads the map for the caller to change; Commit writes
  // what changed since Begin as one undo step of the map, named by label,
  // and redraws the map cursor's cell. A commit that changes no byte writes
  // nothing and makes no step. Nothing is held open between the two: the
  // commit writes only the bytes the edit changed, on the files as they are.
  void BeginMapEdit(std::string_view label = "edit");
  void CommitMapEdit();
  // The commit of an edit that took its time (a dialog's), which others
  // may have changed under it: alike tells whether the parts it edits
  // agree between two records. When the edit changed them, and the file's
  // record no longer holds them as Begin read them (another author changed
  // them, or the map is gone), nothing is written and row 22's words for
  // it are given; else the edit is committed and nothing is.
  using PartsAlike = std::function<bool(const MapRecord& one, const MapRecord& other)>;
  std::optional<std::string> CommitMapEditUnlessChanged(const PartsAlike& alike,
                                                        std::string_view what);
  // What Begin would fail on, at once: before a key that an edit waits for.
  void CheckMapEditable() { session.MapToEdit(MapNumber()); }

  // News of what other editors changed, not yet drawn, for the window on
  // top to draw when it prepares or at the change's event; a change of the
  // files with no news means all it shows is drawn again from the files.
  // The run's own changes are drawn as they are made: their news is not kept.
  void HearNews(const WorldNews& news);
  std::optional<WorldNews> TakeNews();

 private:
  MapRecord edit_start_;           // the map as Begin read it
  int edit_number_ = 0;            // the map Begin read
  std::string edit_label_;         // what the edit does, for the undo message
  std::optional<WorldNews> news_;  // the others', not yet drawn, merged
};
