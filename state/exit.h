// How the program ends. Every way out unwinds to the entry as a ProgramExit,
// so the terminal is restored before the report is printed.
#pragma once

#include <string>

struct ProgramExit {
  int code = 0;        // the process's exit code
  std::string report;  // printed on standard output after the terminal is restored
};

[[noreturn]] void EndProgram(int code);
// Ctrl-C: "^C", a line break, exit code 255.
[[noreturn]] void EndWithBreak();
// A failed file step: "Runtime error NNN at SSSS:OOOO." and the code as exit code.
[[noreturn]] void EndWithRuntimeError(int code, unsigned segment, unsigned offset);
