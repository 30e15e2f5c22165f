// A place on a grid of cells, counted from 1: on the world's grid or a map
// (both 80 columns by 20 rows), or on the console's 80 by 25 screen.
#pragma once

#include <string>
#include <string_view>

struct Position {
  int x = 1;  // column, 1 to 80
  int y = 1;  // row, 1 to 20 (25 on the screen)

  bool operator==(const Position&) const = default;
};

// "(x,y)", as every message and the text form write a position or a cell;
// the web pages put a space after the comma, "(x, y)".
inline std::string PositionText(int x, int y, std::string_view separator = ",") {
  std::string text(1, '(');
  text += std::to_string(x);
  text += separator;
  text += std::to_string(y);
  text += ')';
  return text;
}
inline std::string PositionText(Position at) { return PositionText(at.x, at.y); }

// Past one edge it comes in at the other, as the cursors move.
inline Position Wrapped(Position at, int columns, int rows) {
  if (at.x > columns) at.x = 1;
  if (at.x < 1) at.x = columns;
  if (at.y > rows) at.y = 1;
  if (at.y < 1) at.y = rows;
  return at;
}
