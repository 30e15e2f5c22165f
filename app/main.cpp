// olmedit, the world editor: takes over the terminal, runs the editor and
// gives the terminal back on every way out before the last word is printed.
#include <clocale>
#include <cstdio>
#include <exception>
#include <optional>

#include "app/program.h"
#include "console/exit.h"
#include "console/lock.h"
#include "console/terminal.h"

int main() {
  // Checked before anything else, so that no file is touched.
  if (!StandardStreamsAreTerminals()) {
    std::fputs("olmedit: standard input and output must be a terminal\n", stderr);
    return 1;
  }
  // Before anything is drawn or written: a second editor here would lose maps.
  if (!LockWorldDirectory()) {
    std::fputs("olmedit: another olmedit is editing the world in this directory\n", stderr);
    return 1;
  }
  std::setlocale(LC_ALL, "");
  std::optional<TerminalFrontEnd> terminal;
  try {
    terminal.emplace();
    RunProgram(*terminal);
  } catch (const ProgramExit& exit) {
    if (terminal) terminal->Restore();
    std::fputs(exit.report.c_str(), stdout);
    std::fflush(stdout);
    return exit.code;
  } catch (const std::exception& error) {
    if (terminal) terminal->Restore();
    std::fprintf(stderr, "olmedit: internal error: %s\n", error.what());
    return 70;
  } catch (...) {
    if (terminal) terminal->Restore();
    std::fputs("olmedit: internal error: unknown exception\n", stderr);
    return 70;
  }
}
