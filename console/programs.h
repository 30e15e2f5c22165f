// The author's own programs, run from the editor (the game, a text editor):
// what to run, how it ended, and the start and the wait themselves, which
// know nothing of the terminal. A front end gives the terminal back around
// them (FrontEnd::RunProgramOutside).
#pragma once

#include <string>
#include <utility>
#include <vector>

struct OutsideProgram {
  std::vector<std::string> arguments;  // the first names the program, looked for on PATH
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of the editor's
};

struct ProgramEnd {
  enum class Kind {
    Exited,      // number: its exit status
    Killed,      // number: the signal that ended it
    NotStarted,  // number: the errno of the start
  };
  Kind kind = Kind::Exited;
  int number = 0;
};

// Starts program in the current directory, with every signal at its default
// and none blocked, and waits for its end. Meanwhile the editor ignores
// Ctrl-C and Ctrl-\ as a shell does while it waits for a command, and a stop
// (Ctrl-Z in the program's terminal) stops the editor with it.
ProgramEnd StartAndWait(const OutsideProgram& program);

// "exited with status 3", "was killed by signal 9 (Killed)", "could not be
// started: No such file or directory".
std::string ProgramEndText(const ProgramEnd& end);
