// The terminal front end: presents the screen model on a real terminal,
// described by its terminfo entry, and turns the terminal's input into keys.
#pragma once

#include "console/console.h"

// True when standard input and standard output are both terminals.
bool StandardStreamsAreTerminals();

class TerminalFrontEnd : public FrontEnd {
 public:
  TerminalFrontEnd();            // takes over the terminal
  ~TerminalFrontEnd() override;  // gives it back as it was
  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

  Key WaitForKey(const Screen& screen) override;
  void Restore();  // gives the terminal back now; later calls do nothing
};
