// Program state that several screens read: where the world cursor and the
// map cursor stand. The world screen owns the first, the map editor the second.
#pragma once

struct Position {
  int x = 1;  // column, 1 to 80
  int y = 1;  // row, 1 to 20
};

Position& WorldCursor();
Position& MapCursor();
