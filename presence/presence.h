// Where the other authors editing this world are, and where this one is:
// each running editor keeps its login name, what it is on and its cursor
// in a slot of a small file beside the world's files (EDITORS.DAT), which
// is there only while two or more editors are. A slot counts only while
// its editor holds its lock, which the system drops however the editor
// ends, so one that quits, crashes or is killed leaves at once.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/slots.h"
#include "format/position.h"

constexpr std::string_view kPresenceFile = "EDITORS.DAT";

// What an editor is on: the world screen (map 0) with its cursor at world,
// or the map editor on map, at position world, with its cursor at cell.
struct Place {
  int map = 0;
  Position world;
  Position cell;
  bool operator==(const Place&) const = default;
};

struct Author {
  std::string name;  // printable ASCII only, as another editor wrote it
  Place place;
  bool operator==(const Author&) const = default;
};

class Presence {
 public:
  using Clock = std::chrono::steady_clock;

  // Alone, and seeing no one, until Join.
  Presence() = default;
  ~Presence();  // leaves
  Presence(const Presence&) = delete;
  Presence& operator=(const Presence&) = delete;

  // Joins the world in the current directory as name: marks the directory
  // as edited, watches for the presence file, and when another editor is
  // here already, takes a slot of it. False when the system refuses the
  // watch or the mark: the editor goes on, alone as far as it knows.
  bool Join(std::string name);
  // The descriptor to wait on, readable when the others may have moved;
  // -1 before Join.
  int Descriptor() const { return watch_ ? watch_->Descriptor() : -1; }
  // Reads the watch and the slots again: true when Others changed. After a
  // writer's close (an editor gone) the slots are looked at again a few
  // times, a little later each, until one fewer is held: the system drops
  // a closed file's lock just after it tells of the close (LookAgainAt).
  bool Refresh();
  std::optional<Clock::time_point> LookAgainAt() const { return look_again_; }
  const std::vector<Author>& Others() const { return others_; }
  // This editor's place, written to its slot when it changed.
  void Publish(const Place& place);
  // Gives the slot up; the last editor out removes the file.
  void Leave();

 private:
  bool ReadOthers();
  void WritePlace();

  std::string name_;
  std::optional<DirectoryMark> mark_;
  std::optional<NameWatch> watch_;
  std::optional<SlotFile> file_;
  std::optional<Place> place_;  // as published
  std::vector<Author> others_;
  std::optional<Clock::time_point> look_again_;
  int looks_left_ = 0;  // after a writer's close
  std::chrono::milliseconds look_delay_{};
};
