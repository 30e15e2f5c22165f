// The hotspot dialog: edits the hotspot on the map cursor's cell, or makes
// one there in a free slot, as one edit of the map, saved when the last
// field is left.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "console/console.h"
#include "console/keys.h"
#include "display/display.h"
#include "editor/dialogs.h"
#include "editor/scripts.h"
#include "editor/workspace.h"
#include "fields/fields.h"
#include "view/boxes.h"
#include "view/view.h"
#include "view/window.h"

namespace {

constexpr std::string_view kTitle = "Editing a hotspot";
constexpr std::string_view kDeleteHint = "`0<- Set x and y to 0 to delete the hotspot";
constexpr std::string_view kWarpHint =
    "`0Set the below to anything but 0 and the hotspot will warp";
constexpr std::string_view kScriptHint = "`0If the above are 0's the following ZEB will be run";
// Ctrl-X, a key that no field takes, leaves the dialog with the slot as it was.
constexpr std::uint8_t kCancelKey = 24;
constexpr std::string_view kCancelHint = "`0Ctrl-X leaves the hotspot as it was";

constexpr std::string_view kFullTitle = "A Problem";
constexpr std::string_view kFullLine =
    "`0You've already defined 10 hotspots!  That's the max/screen";
constexpr std::string_view kDeleteLine = "`0You can delete a hotspot by entering 0 for X and Y";

using SlotMember =
    std::variant<std::int8_t Hotspot::*, std::int16_t Hotspot::*, ShortString<12> Hotspot::*>;

// One field of a slot: its label and where that stands, the slot's member,
// the field's cells, and the largest number kept (below 0 becomes 0).
struct SlotField {
  std::string_view label;
  int column;
  int row;
  SlotMember member;
  int width;
  int high;
};

// In the order they are edited.
const std::array<SlotField, 7> kSlotFields{{
    {"`2X: `%", 12, 7, &Hotspot::x, 2, 80},
    {"`2Y: `%", 20, 7, &Hotspot::y, 2, 20},
    {"`2Map: `%", 12, 10, &Hotspot::destination_map, 4, 1600},
    {"`2X: `%", 25, 10, &Hotspot::destination_x, 2, 80},
    {"`2Y: `%", 32, 10, &Hotspot::destination_y, 2, 20},
    {"`2ZEB File: `%", 12, 13, &Hotspot::script_file, 12, 0},
    {"`2ZEB Name: `%", 35, 13, &Hotspot::script_name, 12, 0},
}};
constexpr std::size_t kFirstDestinationField = 2, kFirstScriptField = 5;

// Every field of the slot, as the dialog edits them all.
bool SlotsAlike(const Hotspot& one, const Hotspot& other) {
  for (const SlotField& field : kSlotFields) {
    const bool alike = std::visit(
        [&](auto member) { return SameBytes(one.*member, other.*member); }, field.member);
    if (!alike) return false;
  }
  return true;
}

bool IsFree(const Hotspot& slot) { return slot.x == 0 || slot.y == 0; }

// The highest-numbered slot on the cell, else the lowest-numbered free one.
std::optional<std::size_t> FindSlot(const MapRecord& map, int x, int y) {
  std::optional<std::size_t> found;
  for (std::size_t k = 0; k < map.hotspots.size(); ++k) {
    if (map.hotspots[k].x == x && map.hotspots[k].y == y) found = k;
  }
  if (found) return found;
  for (std::size_t k = 0; k < map.hotspots.size(); ++k) {
    if (IsFree(map.hotspots[k])) return k;
  }
  return std::nullopt;
}

void WriteSlotField(const Hotspot& slot, const SlotField& field) {
  std::visit(
      [&](auto member) {
        WriteLabelled(field.column, field.row, field.label, ValueText(slot.*member));
      },
      field.member);
}

void WriteSlotLabels(const Hotspot& slot) {
  for (std::size_t k = 0; k < kFirstDestinationField; ++k) WriteSlotField(slot, kSlotFields[k]);
  WriteAt(28, 7, kDeleteHint);
  WriteCentredAt(9, kWarpHint);
  for (std::size_t k = kFirstDestinationField; k < kFirstScriptField; ++k) {
    WriteSlotField(slot, kSlotFields[k]);
  }
  WriteCentredAt(12, kScriptHint);
  for (std::size_t k = kFirstScriptField; k < kSlotFields.size(); ++k) {
    WriteSlotField(slot, kSlotFields[k]);
  }
  WriteCentredAt(14, kCancelHint);
}

// The dialog over the map editor while slot's fields are edited, each in
// turn; Escape only keeps that field's value, Ctrl-X leaves the slot as it
// was before the dialog (a free one stays free).
class HotspotDialog final : public Window {
 public:
  HotspotDialog(WindowStack& windows, Workspace& work, std::size_t slot, const Hotspot& was,
                Done done, Told refused)
      : windows_(windows),
        work_(work),
        slot_(slot),
        was_(was),
        done_(std::move(done)),
        refused_(std::move(refused)) {
    DrawBox(kDialogLeft, 5, kDialogRight, 15, kDialogForeground, kDialogBackground, true, kTitle);
    WriteSlotLabels(Slot());
    ShowUnderlineCursor();
    StartEditing();
  }

  void HandleKey(std::uint8_t code) override {
    // A scan code after an extended key's 0 is no typed Ctrl-X.
    if (code == kCancelKey && !keys_.holding_prefix) {
      if (keys_.note_shown) ShowDialogNote(keys_, "");
      Slot() = was_;
      Finish();
      return;
    }
    if (HandleDialogKey(keys_, field_, code, [this] { OpenScript(); })) EndField(editing_ + 1);
  }

  // A click on a later field goes to it (dialogs.h).
  void HandleEvent(const Event& event) override {
    if (const auto next = FieldClicked(event, keys_, field_, kSlotFields, editing_))
      EndField(*next);
  }

 private:
  Hotspot& Slot() { return work_.map.hotspots[slot_]; }

  // The field edited is stored; next is edited, or after the last the map saved.
  void EndField(std::size_t next) {
    const SlotField& field = kSlotFields[editing_];
    std::visit([&](auto member) { Store(Slot().*member, field); }, field.member);
    editing_ = next;
    if (editing_ < kSlotFields.size()) {
      StartEditing();
      return;
    }
    Finish();
  }

  // Saves what changed (nothing, after Ctrl-X) and gives the map back.
  void Finish() {
    const std::size_t slot = slot_;
    const std::optional<std::string> refusal = work_.CommitMapEditUnlessChanged(
        [slot](const MapRecord& one, const MapRecord& other) {
          return SlotsAlike(one.hotspots[slot], other.hotspots[slot]);
        },
        "this hotspot");
    ShowBlockCursor();
    work_.DrawMap();
    MapFooter();
    windows_.CloseTop();
    if (refusal) TellRefusal(refused_, *refusal);
    done_();
  }

  // F4: the script file as the dialog has it so far.
  void OpenScript() {
    const std::string name =
        DialogScriptFile(field_, editing_ == kFirstScriptField, Slot().script_file);
    OpenScriptFile(windows_, name,
                   [this](const std::string& note) { ShowDialogNote(keys_, note); });
  }

  void StartEditing() {
    const SlotField& field = kSlotFields[editing_];
    MoveToValue(field.column, field.row, field.label);
    std::visit([&](auto member) { StartField(field_, Slot().*member, field.width); }, field.member);
  }

  void Store(ShortString<12>& text, const SlotField&) { StoreField(field_, text); }
  // The number is kept at the field's own width, as signed, then limited.
  template <typename Number>
  void Store(Number& number, const SlotField& field) {
    const auto typed = static_cast<Number>(FieldNumber(field_));
    number = std::clamp<Number>(typed, 0, static_cast<Number>(field.high));
  }

  WindowStack& windows_;
  Workspace& work_;
  std::size_t slot_;  // the slot edited, of the map being edited
  Hotspot was_;       // the slot as it was before the dialog took it
  Done done_;
  Told refused_;
  std::size_t editing_ = 0;  // the field of kSlotFields being edited
  DialogField field_;
  DialogKeys keys_;
};

// All ten slots stand on other cells: the map goes back as it was, and a
// box says so until a key.
void ShowTableFull(WindowStack& windows, Workspace& work, Done done) {
  work.CommitMapEdit();
  work.DrawMap();
  DrawBox(kDialogLeft, 7, kDialogRight, 13, kDialogForeground, kDialogBackground, true, kFullTitle);
  WriteCentredAt(9, kFullLine);
  WriteCentredAt(11, kDeleteLine);
  windows.Open<KeyWait>(windows, [&work, done = std::move(done)] {
    ShowBlockCursor();
    work.DrawMap();
    MapFooter();
    done();
  });
}

}  // namespace

void OpenHotspotDialog(WindowStack& windows, Workspace& work, Done done) {
  OpenHotspotDialog(windows, work, std::move(done), {});
}

void OpenHotspotDialog(WindowStack& windows, Workspace& work, Done done, Told refused) {
  const Position cursor = work.map_cursor;
  work.BeginMapEdit("hotspot");
  const std::optional<std::size_t> found = FindSlot(work.map, cursor.x, cursor.y);
  if (!found) {
    ShowTableFull(windows, work, std::move(done));
    return;
  }
  // A free slot becomes a hotspot on the cell, keeping its other fields.
  Hotspot& slot = work.map.hotspots[*found];
  const Hotspot was = slot;
  slot.x = static_cast<std::int8_t>(cursor.x);
  slot.y = static_cast<std::int8_t>(cursor.y);
  windows.Open<HotspotDialog>(windows, work, *found, was, std::move(done), std::move(refused));
}
