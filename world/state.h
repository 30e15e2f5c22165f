// Where the world cursor and the map cursor stand, which several screens
// read. The world screen moves the first, the map editor the second.
#pragma once

struct Position {
  int x = 1;  // column, 1 to 80
  int y = 1;  // row, 1 to 20
};

Position& WorldCursor();
Position& MapCursor();
