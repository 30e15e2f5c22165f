/*
 * Holds the state the screens share and carries a map edit from reading the record to writing it
 * back. An edit runs in order: begin copies the record twice, the caller changes one copy, and the
 * commit hands both to the session. Loading or drawing the map refills that same working copy, so
 * doing either in mid-edit discards the changes. News from other authors gathers here until a
 * window takes it.
 */
#include "editor/workspace.h"

#include <utility>

#include "view/view.h"

namespace {

std::string HistoryName(int history) {
  return history == kWorldHistory ? "maps made" : "map " + std::to_string(history);
}

}  // namespace

std::string OthersNamed(const Presence& presence, const std::function<bool(const Place&)>& pred) {
  std::string names;
  for (const Author& other : presence.Others()) {
    if (!pred(other.place)) continue;
    names += names.empty() ? "`7Here too: " : ", ";
    names += other.name;
  }
  return names;
}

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

Workspace::Workspace(WorldSession& world_session) : session(world_session) {
  // The callback keeps this object's address, so the workspace must stay in place while the
  // session sends news.
  session.Subscribe([this](const WorldNews& news) { HearNews(news); });
}

void Workspace::HearNews(const WorldNews& news) {
  if (!news.others) return;
  if (!news_) {
    news_ = news;
    return;
  }
  // Lists are appended with duplicates kept; a flag once true stays true until the news is taken.
  WorldNews& heard = *news_;
  heard.positions.insert(heard.positions.end(), news.positions.begin(), news.positions.end());
  heard.maps.insert(heard.maps.end(), news.maps.begin(), news.maps.end());
  heard.cells.insert(heard.cells.end(), news.cells.begin(), news.cells.end());
  heard.map_count_changed = heard.map_count_changed || news.map_count_changed;
  heard.made_map_file = heard.made_map_file || news.made_map_file;
}

// Empties the store as it hands it over, so a second call gives none until more news comes.
std::optional<WorldNews> Workspace::TakeNews() { return std::exchange(news_, std::nullopt); }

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

// The redraw must follow the commit, since it reloads map from the session. The number kept at
// begin decides the record, even if the world cursor has moved.
void Workspace::CommitMapEdit() {
  session.CommitMap(edit_number_, edit_start_, map, edit_label_);
  DrawMapCell(map_cursor);
}

std::optional<std::string> Workspace::CommitMapEditUnlessChanged(const PartsAlike& alike,
                                                                 std::string_view what) {
  if (!alike(edit_start_, map)) {
    // Checked before the record is read again: with 11 maps left, an edit of map 12 stops here.
    if (edit_number_ > session.MapCount()) {
      return "`4Map " + std::to_string(edit_number_) + " is gone: nothing written";
    }
    if (!alike(edit_start_, session.Map(edit_number_))) {
      return "`4Another author changed " + std::string(what) + " meanwhile: nothing written";
    }
  }
  CommitMapEdit();
  return std::nullopt;
}
