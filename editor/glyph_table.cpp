// The glyph table: all 256 code page 437 glyphs in a box, 16 by 16, to
// choose one with the arrows. Every glyph is drawn as a glyph, so the
// bell, backspace, line feed and carriage return show their symbols.
#include <cstdint>
#include <optional>

#include "console/console.h"
#include "console/keys.h"
#include "display/display.h"
#include "editor/tools.h"
#include "editor/workspace.h"
#include "view/view.h"

namespace {

constexpr int kBoxLeft = 23, kBoxRight = 57, kBoxTop = 2, kBoxBottom = 19;
constexpr int kFirstColumn = kBoxLeft + 2;  // glyph 0; one space between glyphs
constexpr int kFirstRow = kBoxTop + 1;
constexpr int kGlyphsPerRow = 16;
constexpr std::uint8_t kTableForeground = 15, kTableBackground = 1;   // white on blue
constexpr std::uint8_t kChosenForeground = 1, kChosenBackground = 7;  // the same inverted
constexpr std::string_view kTitle = "Glyph Table";

int ColumnOf(std::uint8_t glyph) { return kFirstColumn + 2 * (glyph % kGlyphsPerRow); }
int RowOf(std::uint8_t glyph) { return kFirstRow + glyph / kGlyphsPerRow; }

void PaintGlyph(std::uint8_t glyph, bool chosen) {
  MoveCursor(ColumnOf(glyph), RowOf(glyph));
  SetForeground(chosen ? kChosenForeground : kTableForeground);
  SetBackground(chosen ? kChosenBackground : kTableBackground);
  WriteGlyph(glyph);
}

void DrawTable() {
  DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, kTableForeground, kTableBackground, true,
          kTitle);
  for (int glyph = 0; glyph <= 255; ++glyph) PaintGlyph(static_cast<std::uint8_t>(glyph), false);
}

bool IsArrowCode(std::uint8_t code) {
  return code == scan::kUp || code == scan::kDown || code == scan::kLeft || code == scan::kRight;
}

// The arrows move through the table and wrap around within its row or column.
std::uint8_t Moved(std::uint8_t glyph, std::uint8_t scan_code) {
  const int column = glyph % kGlyphsPerRow;
  const int row = glyph / kGlyphsPerRow;
  auto at = [](int new_column, int new_row) {
    return static_cast<std::uint8_t>(((new_row + kGlyphsPerRow) % kGlyphsPerRow) * kGlyphsPerRow +
                                     (new_column + kGlyphsPerRow) % kGlyphsPerRow);
  };
  switch (scan_code) {
    case scan::kUp: return at(column, row - 1);
    case scan::kDown: return at(column, row + 1);
    case scan::kLeft: return at(column - 1, row);
    case scan::kRight: return at(column + 1, row);
    default: return glyph;
  }
}

// The glyph drawn on a screen cell; none on the spaces between them.
std::optional<std::uint8_t> GlyphAt(int column, int row) {
  const int across = column - kFirstColumn, down = row - kFirstRow;
  if (across < 0 || across % 2 != 0 || across / 2 >= kGlyphsPerRow) return std::nullopt;
  if (down < 0 || down >= kGlyphsPerRow) return std::nullopt;
  return static_cast<std::uint8_t>(down * kGlyphsPerRow + across / 2);
}

void ShowChosenCode(std::uint8_t glyph) {
  ShowMessage("`%Glyph: `2" + IntToText(glyph) +
              "   `7Arrows choose, Enter puts it on the map, Esc leaves");
}

}  // namespace

// The chosen glyph drawn as chosen, its code on row 22, the cursor on it;
// nothing while the scan code of an extended key is still to come.
void GlyphTable::Prepare() {
  if (awaiting_scan_code_) return;
  PaintGlyph(chosen_, true);
  ShowChosenCode(chosen_);
  MoveCursor(ColumnOf(chosen_), RowOf(chosen_));
}

GlyphTable::GlyphTable(WindowStack& windows, Workspace& work, std::uint8_t start, Chosen chosen)
    : windows_(windows), work_(work), chosen_(start), done_(std::move(chosen)) {
  DrawTable();
}

// An extended key is taken whole. The characters with an arrow's code,
// H P K M, move as the arrows do, as they do on the map; other characters
// choose nothing.
void GlyphTable::HandleKey(std::uint8_t code) {
  if (awaiting_scan_code_) {
    awaiting_scan_code_ = false;
    chosen_ = Moved(chosen_, code);
    return;
  }
  if (code == character::kEnter) return Finish(chosen_);
  if (code == character::kEscape) return Finish(std::nullopt);
  const bool extended = code == character::kExtendedPrefix;
  if (!extended && !IsArrowCode(code)) return;
  PaintGlyph(chosen_, false);
  if (extended) {
    awaiting_scan_code_ = true;
  } else {
    chosen_ = Moved(chosen_, code);
  }
}

void GlyphTable::HandleEvent(const Event& event) {
  const MouseEvent* click = PressOf(event);
  if (!click) return;
  const std::optional<std::uint8_t> glyph = GlyphAt(click->column, click->row);
  if (!glyph) return;
  if (*glyph == chosen_) return Finish(chosen_);
  PaintGlyph(chosen_, false);
  chosen_ = *glyph;
}

void GlyphTable::Finish(std::optional<std::uint8_t> result) {
  ClearMessage();
  work_.DrawMap();
  MapFooter();
  Chosen done = std::move(done_);
  windows_.CloseTop();
  done(result);
}
