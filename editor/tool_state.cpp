// Row 22 while the map editor runs: what the last command had to say, else
// the state of the active tools, else nothing, as when no tool is in use.
#include "display/display.h"
#include "editor/tools.h"
#include "view/view.h"

std::string ToolStateText(const Workspace& work, const ToolState& tools) {
  if (!tools.note.empty()) return tools.note;
  if (tools.text) return "`%Text: type, Escape ends";
  std::string text;
  if (const std::optional<CellArea> block = MarkedBlock(work, tools)) {
    text = "`%Block " + IntToText(block->Width()) + " x " + IntToText(block->Height());
  }
  if (tools.pen_down) text += text.empty() ? "`%Pen down" : "  `%Pen down";
  if (tools.lines_down) {
    const std::string lines = tools.line_style == 2 ? "`%Lines: double" : "`%Lines: single";
    text += text.empty() ? lines : "  " + lines;
  }
  if (const std::string mask = MaskText(work.mask); !mask.empty()) {
    text += text.empty() ? mask : "  " + mask;
  }
  return text;
}

// Row 22 is cleared only when the tools had used it, so that it stays as
// other commands leave it while no tool is active.
void ShowToolState(const Workspace& work, ToolState& tools) {
  const std::string text = ToolStateText(work, tools);
  if (!text.empty()) {
    ShowMessage(text);
  } else if (tools.row_in_use) {
    ClearMessage();
  }
  tools.row_in_use = !text.empty();
}
