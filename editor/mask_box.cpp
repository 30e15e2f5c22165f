// The mask box: which parts of a cell the painting tools write, and which
// the fills compare, as four switches in a small box over the map.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/keys.h"
#include "display/display.h"
#include "editor/tools.h"
#include "editor/workspace.h"
#include "view/view.h"

namespace {

constexpr int kBoxLeft = 28, kBoxRight = 52, kBoxTop = 7, kBoxBottom = 13;
// With the top border on row 7, the four switches take rows 9 to 12, just inside the bottom border
// on row 13; a fifth would need a taller box.
constexpr int kFirstRow = kBoxTop + 2;
constexpr std::uint8_t kBoxForeground = 15, kBoxBackground = 1;       // white on blue
constexpr std::uint8_t kChosenForeground = 1, kChosenBackground = 7;  // the same inverted

// The pointer to member lets one table row serve the drawing, the summary text and the keys alike.
struct Switch {
  std::string_view name;
  std::uint8_t letter;
  bool CellMask::*part;
};
constexpr std::array<Switch, 4> kSwitches{{
    {"glyph", 'g', &CellMask::glyph},
    {"foreground", 'f', &CellMask::foreground},
    {"background", 'b', &CellMask::background},
    {"solid", 's', &CellMask::solid},
}};

void DrawSwitch(const CellMask& mask, int index, bool chosen) {
  const Switch& item = kSwitches[static_cast<std::size_t>(index)];
  MoveCursor(kBoxLeft + 3, kFirstRow + index);
  SetForeground(chosen ? kChosenForeground : kBoxForeground);
  SetBackground(chosen ? kChosenBackground : kBoxBackground);
  std::string line = mask.*item.part ? "[x] " : "[ ] ";
  line += static_cast<char>(UpperCase(static_cast<std::uint8_t>(item.name[0])));
  line += item.name.substr(1);
  WriteText(line);
}

}  // namespace

// Empty when all four parts are on, so only a narrowed mask is named: glyph and solid alone give
// "Writes: glyph, solid".
std::string MaskText(const CellMask& mask) {
  if (mask.All()) return "";
  if (mask.None()) return "`4Writes: nothing";
  std::string text = "`%Writes: ";
  bool first = true;
  for (const Switch& item : kSwitches) {
    if (!(mask.*item.part)) continue;
    if (!first) text += ", ";
    text += item.name;
    first = false;
  }
  return text;
}

// The switches work on mask_, a copy; work.mask is not changed here, and the result goes out only
// through the callback.
MaskBox::MaskBox(WindowStack& windows, Workspace& work, Chosen chosen)
    : windows_(windows), work_(work), mask_(work.mask), done_(std::move(chosen)) {
  DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, kBoxForeground, kBoxBackground, true, "Mask");
}

void MaskBox::Prepare() {
  if (awaiting_scan_code_) return;
  for (int index = 0; index < static_cast<int>(kSwitches.size()); ++index) {
    DrawSwitch(mask_, index, index == chosen_);
  }
  ShowMessage("`%Space or g f b s switches, arrows choose, Enter keeps, Esc leaves");
  // Column 32, on the mark between the brackets, as the line starts at column 31.
  MoveCursor(kBoxLeft + 4, kFirstRow + chosen_);
}

void MaskBox::HandleKey(std::uint8_t code) {
  const int count = static_cast<int>(kSwitches.size());
  // The second code of an extended key can equal a plain character's, so it is taken before the
  // tests below; codes other than up and down are dropped.
  if (awaiting_scan_code_) {
    awaiting_scan_code_ = false;
    // Adding count keeps the remainder from going negative: up from row 0 gives (0 + 4 - 1) % 4 =
    // 3, the last switch.
    if (code == scan::kUp) chosen_ = (chosen_ + count - 1) % count;
    if (code == scan::kDown) chosen_ = (chosen_ + 1) % count;
    return;
  }
  if (code == character::kEnter) return Finish(mask_);
  if (code == character::kEscape) return Finish(std::nullopt);
  if (code == character::kExtendedPrefix) {
    awaiting_scan_code_ = true;
    return;
  }
  if (code == ' ') {
    bool& part = mask_.*kSwitches[static_cast<std::size_t>(chosen_)].part;
    part = !part;
    return;
  }
  for (int index = 0; index < count; ++index) {
    const Switch& item = kSwitches[static_cast<std::size_t>(index)];
    if (code != item.letter && code != UpperCase(item.letter)) continue;
    mask_.*item.part = !(mask_.*item.part);
    // A letter also moves the highlight, so a following space flips the same switch back.
    chosen_ = index;
  }
}

void MaskBox::Finish(std::optional<CellMask> result) {
  ClearMessage();
  work_.DrawMap();
  MapFooter();
  // The callback is moved to a local before the box closes, so that the call after CloseTop uses
  // no member of the box.
  Chosen done = std::move(done_);
  windows_.CloseTop();
  done(result);
}
