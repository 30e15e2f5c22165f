// The hotspot dialog: edits the hotspot on the map cursor's cell, or makes
// one there in a free slot, inside one edit transaction of the map store.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "console/console.h"
#include "display/display.h"
#include "editor/dialogs.h"
#include "editor/workspace.h"
#include "fields/fields.h"
#include "view/view.h"

namespace {

constexpr std::string_view kTitle = "Editing a hotspot";
constexpr std::string_view kDeleteHint = "`0<- Set x and y to 0 to delete the hotspot";
constexpr std::string_view kWarpHint =
    "`0Set the below to anything but 0 and the hotspot will warp";
constexpr std::string_view kScriptHint = "`0If the above are 0's the following ZEB will be run";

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
}

void EditValue(ShortString<12>& text, const SlotField& field, bool& escaped) {
  EditStoredText(text, field.width, escaped);
}

// The number is kept at the field's own width, as signed, then limited.
template <typename Number>
void EditValue(Number& number, const SlotField& field, bool& escaped) {
  const auto typed = static_cast<Number>(EditNumberField(number, field.width, escaped));
  number = std::clamp<Number>(typed, 0, static_cast<Number>(field.high));
}

void EditSlotField(Hotspot& slot, const SlotField& field, bool& escaped) {
  MoveToValue(field.column, field.row, field.label);
  std::visit([&](auto member) { EditValue(slot.*member, field, escaped); }, field.member);
}

// Every field is visited in turn; Escape only keeps that field's value.
void EditSlot(Hotspot& slot, bool& escape_flag) {
  DrawBox(kDialogLeft, kDialogRight, 5, 15, kDialogForeground, kDialogBackground, true, kTitle);
  WriteSlotLabels(slot);
  ShowUnderlineCursor();
  for (const SlotField& field : kSlotFields) EditSlotField(slot, field, escape_flag);
}

// All ten slots stand on other cells: the map goes back as it was.
void ShowTableFull(Workspace& work) {
  work.CommitMapEdit();
  work.DrawMap();
  DrawBox(kDialogLeft, kDialogRight, 7, 13, kDialogForeground, kDialogBackground, true, kFullTitle);
  WriteCentredAt(9, kFullLine);
  WriteCentredAt(11, kDeleteLine);
  WaitKey();
}

}  // namespace

void EditHotspot(Workspace& work, bool& escape_flag) {
  const Position cursor = work.map_cursor;
  work.BeginMapEdit("hotspot");
  const std::optional<std::size_t> found = FindSlot(work.map, cursor.x, cursor.y);
  if (found) {
    // A free slot becomes a hotspot on the cell, keeping its other fields.
    Hotspot& slot = work.map.hotspots[*found];
    slot.x = static_cast<std::int8_t>(cursor.x);
    slot.y = static_cast<std::int8_t>(cursor.y);
    EditSlot(slot, escape_flag);
    work.CommitMapEdit();
  } else {
    ShowTableFull(work);
  }
  ShowBlockCursor();
  work.DrawMap();
  MapFooter();
}
