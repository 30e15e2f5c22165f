// olmedit, the world editor. With no command it takes over the terminal,
// runs the editor in the world's directory and gives the terminal back on
// every way out before the last word is printed; check, export and import
// run without a terminal.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "commands/commands.h"
#include "files/lock.h"
#include "session/world_session.h"
#include "state/exit.h"
#include "terminal/terminal.h"

namespace {

// The formats of olmedit export, one entry each; the first is the default.
const ExportFormat kExportFormats[] = {
    {"text", "text files to diff and merge", {}, WriteTextForm},
    {"html", "a web site of the world, a page a map", {}, WriteHtmlAtlas},
    {"png", "a picture a map, and world.png of the whole world", {}, WritePngAtlas},
    {"ansi", "ANSI art a map; --utf8 for a terminal", {"--utf8"}, WriteAnsiAtlas},
};

// Standard output that could not be written (a full disk, a closed pipe)
// fails the command, so a script does not take a cut-short list for a whole one.
int Flushed(int code) {
  std::cout.flush();
  if (!std::cout) {
    std::fprintf(stderr, "olmedit: cannot write to standard output: %s\n", std::strerror(errno));
    return code == 0 ? 1 : code;
  }
  return code;
}

// OLMEDIT_NO_MOUSE set to anything but empty or 0 makes --no-mouse the default.
bool MouseWanted(const CommandLine& line) {
  const char* no_mouse = std::getenv("OLMEDIT_NO_MOUSE");
  const bool refused = no_mouse && *no_mouse && std::string_view(no_mouse) != "0";
  return line.mouse && !refused;
}

int RunEditor(const std::string& directory, const TerminalOptions& options) {
  // Checked before anything else, so that no file is touched.
  if (!StandardStreamsAreTerminals()) {
    std::fputs("olmedit: standard input and output must be a terminal\n", stderr);
    return 1;
  }
  if (::chdir(directory.c_str()) < 0) {
    const int os_error = errno;
    std::fprintf(stderr, "olmedit: cannot enter %s: %s\n", Printable(directory).c_str(),
                 std::strerror(os_error));
    return 1;
  }
  // Before anything is drawn or written: editors share the world, but an
  // import replacing the files must not have one in it.
  if (!JoinWorldDirectories({kWorldFile, kMapFile})) {
    std::fputs("olmedit: another olmedit is editing the world in this directory\n", stderr);
    return 1;
  }
  try {
    FinishInterruptedImport();
  } catch (const CommandError& error) {
    std::fprintf(stderr, "olmedit: %s\n", error.what());
    return 1;
  }
  if (std::optional<std::string_view> stranded = StrandedMapsFile()) {
    const std::string name(*stranded);
    std::fprintf(stderr,
                 "olmedit: MAP.DAT is missing, and %s holds maps left by a stopped save.\n"
                 "Rename %s to MAP.DAT to keep them, or remove it to start without "
                 "them.\n",
                 name.c_str(), name.c_str());
    return 1;
  }
  std::setlocale(LC_ALL, "");
  std::optional<TerminalFrontEnd> terminal;
  try {
    terminal.emplace(options);
    RunProgram(*terminal, {}, SeeOthers::Yes);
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

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  CommandLine line;
  try {
    line = ParseCommandLine(arguments, kExportFormats);
  } catch (const MistypedCommand& error) {
    std::fprintf(stderr, "olmedit: %s\n", error.what());
    return 2;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "olmedit: %s (olmedit --help tells how)\n", error.what());
    return 2;
  }
  try {
    switch (line.command) {
      case Command::Edit: return RunEditor(line.directory, TerminalOptions{MouseWanted(line)});
      case Command::Help: std::cout << HelpText(kExportFormats); return Flushed(0);
      case Command::Version: std::cout << VersionText(); return Flushed(0);
      case Command::Check:
      case Command::Export:
      case Command::Import:
      case Command::Diff:
      case Command::Merge: break;
    }
    // A file that reaches the size limit (ulimit -f) fails its write, so that
    // the command says so and takes away what it had begun, as the editor does.
    std::signal(SIGXFSZ, SIG_IGN);
    std::ostream* progress = ::isatty(STDERR_FILENO) ? &std::cerr : nullptr;
    return Flushed(RunCommand(line, std::cout, std::cerr, progress));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "olmedit: internal error: %s\n", error.what());
    return 70;
  }
}
