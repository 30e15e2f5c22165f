/*
 * Positions coded text in dialog boxes and keeps a drawn value and the field that edits it
 * starting at the same cell.
 */
#include "editor/dialogs.h"

#include "console/console.h"

void WriteAt(int column, int row, std::string_view coded_text) {
  MoveCursor(column, row);
  WriteCoded(coded_text);
}

void WriteCentredAt(int row, std::string_view coded_text) {
  WriteAt(kDialogLineColumn, row, CentreText(coded_text, kDialogLineWidth));
}

void WriteLabelled(int column, int row, std::string_view label, std::string_view value) {
  WriteAt(column, row, std::string(label) + std::string(value));
}

// Codes take no cells: "`2Map: `%" at column 12 shows five characters, giving column 17.
void MoveToValue(int column, int row, std::string_view label) {
  MoveCursor(column + static_cast<int>(StripCodes(label).size()), row);
}
