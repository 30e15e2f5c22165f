// The map editor's dialogs and what they share: labels written with their
// values, and fields edited where those values begin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "display/display.h"
#include "editor/workspace.h"
#include "fields/fields.h"

// "e": edits the hotspot on the map cursor's cell, or makes one there.
void EditHotspot(Workspace& work, bool& escape_flag);
// "i": edits the map's name and its random script.
void EditScreenInfo(Workspace& work, bool& escape_flag);

// Dialog boxes are white on blue from column 10 to 70; their lines start
// at column 12 and are centred in 55 columns.
constexpr int kDialogLeft = 10, kDialogRight = 70, kDialogLineColumn = 12, kDialogLineWidth = 55;
constexpr std::uint8_t kDialogForeground = 15, kDialogBackground = 1;

void WriteAt(int column, int row, std::string_view coded_text);
void WriteCentredAt(int row, std::string_view coded_text);
// Label and value as one coded text, so codes stored in the value take effect.
void WriteLabelled(int column, int row, std::string_view label, std::string_view value);
// The console cursor to where the label leaves its value: the field starts there.
void MoveToValue(int column, int row, std::string_view label);

inline std::string ValueText(std::int32_t number) { return IntToText(number); }
template <std::size_t N>
std::string ValueText(const ShortString<N>& text) {
  return text.Text();
}

// A stored text edited in a field of width cells; what comes back is kept
// cut to the text's capacity.
template <std::size_t N>
void EditStoredText(ShortString<N>& text, int width, bool& escaped) {
  text.Set(EditTextField(text.Text(), width, TextFieldChars(), escaped));
}
