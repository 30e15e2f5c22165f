#include "editor/workspace.h"

#include "view/view.h"

namespace {

std::string HistoryName(int history) {
  return history == kWorldHistory ? "maps made" : "map " + std::to_string(history);
}

}  // namespace

std::string StepMessage(const StepResult& result) {
  switch (result.outcome) {
    case StepResult::Outcome::NothingToDo:
      return result.undo ? "`7Nothing to undo" : "`7Nothing to redo";
    case StepResult::Outcome::ChangedOutside:
      return "`4Changed outside the editor: the history of " + HistoryName(result.history) +
             " is dropped";
    case StepResult::Outcome::ChangedByOther:
      return std::string("`4Not ") + (result.undo ? "undone" : "redone") + ": " +
             result.changed_by + " has changed it since";
    case StepResult::Outcome::Done: break;
  }
  return std::string("`7") + (result.undo ? "Undone" : "Redone") + ": " + result.label + " (" +
         std::to_string(result.remaining) + " more)";
}

MapRecord& Workspace::LoadMap() {
  map = session.Map(MapNumber());
  return map;
}

void Workspace::DrawMap() { ::DrawMap(LoadMap()); }

void Workspace::DrawMapCell(Position cell) { ::DrawMapCell(LoadMap(), cell); }

void Workspace::BeginMapEdit(std::string_view label) {
  edit_number_ = MapNumber();
  map = session.MapToEdit(edit_number_);
  edit_start_ = map;
  edit_label_ = std::string(label);
}

void Workspace::CommitMapEdit() {
  session.CommitMap(edit_number_, edit_start_, map, edit_label_);
  DrawMapCell(map_cursor);
}
