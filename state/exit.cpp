/*
 * Throws each ending as a ProgramExit that carries its finished text.
 */
#include "state/exit.h"

#include <cstdio>

void EndProgram(int code) { throw ProgramExit{code, ""}; }

void EndWithBreak() { throw ProgramExit{255, "^C\n"}; }

void EndWithRuntimeError(int code, unsigned segment, unsigned offset) {
  char report[64];
  // The masks keep four hex digits: 0x12345 prints as 2345.
  std::snprintf(report, sizeof report, "Runtime error %03d at %04X:%04X.\n", code,
                segment & 0xFFFFu, offset & 0xFFFFu);
  throw ProgramExit{code, report};
}
