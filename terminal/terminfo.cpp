// Apart from the rest of the front end: term.h defines a macro for every
// capability's long name (bell, columns, lines ...).
#include "terminal/terminfo.h"

#include <curses.h>
#include <term.h>

bool LoadTerminfo(int descriptor, const char* type) {
  int error = 0;
  return setupterm(type, descriptor, &error) == OK;
}

void UnloadTerminfo() {
  if (cur_term) del_curterm(cur_term);
  cur_term = nullptr;
}
