// The terminal front end: presents the screen model on a real terminal,
// described by its terminfo entry, and turns the terminal's input, its
// signals and the descriptors watched into events.
#pragma once

#include "console/console.h"

// True when standard input and standard output are both terminals.
bool StandardStreamsAreTerminals();

struct TerminalOptions {
  // The mouse reported to the program, where the terminal can: clicks and
  // drags then go to the editor rather than to the terminal's selection.
  bool mouse = true;
};

class TerminalFrontEnd : public FrontEnd {
 public:
  explicit TerminalFrontEnd(const TerminalOptions& options = {});  // takes over the terminal
  ~TerminalFrontEnd() override;                                    // gives it back as it was
  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

  Event WaitForEvent(const Screen& screen) override;
  // The terminal as a stop gives it back (the user's modes, the main
  // screen), program run, then taken over again whatever mode the program
  // left it in, and the whole screen sent at the next wait.
  ProgramEnd RunProgramOutside(const OutsideProgram& program) override;
  // What the terminal has sent and the program not yet taken, with no wait.
  std::optional<Key> TakeWaitingKey() override;
  void Show(const Screen& screen) override;
  void Restore();  // gives the terminal back now; later calls do nothing
};
