// Starting one of the author's programs and waiting for it, as a shell's
// foreground command: fork, the signals set back to their defaults in the
// child, exec with the environment built before the fork, and a pipe closed
// on exec through which a failed exec tells its errno.
#include "console/programs.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace {

// The environment of the child: the editor's, with program's names replaced.
std::vector<std::string> ChildEnvironment(const OutsideProgram& program) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [set_name, value] : program.environment) replaced |= set_name == name;
    if (!replaced) entries.push_back(text);
  }
  for (const auto& [name, value] : program.environment) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The signals the editor sets aside while it waits, and how it had them.
constexpr std::array<int, 3> kSetAside = {SIGINT, SIGQUIT, SIGTSTP};

[[noreturn]] void RunChild(char** arguments, char** environment, int error_pipe) {
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  for (int number = 1; number < NSIG; ++number) sigaction(number, &plain, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execvpe(arguments[0], arguments, environment);
  const int error = errno;
  if (write(error_pipe, &error, sizeof error) < 0) {
    // The parent sees an exit status of 127 instead.
  }
  _exit(127);
}

}  // namespace

ProgramEnd StartAndWait(const OutsideProgram& program) {
  if (program.arguments.empty()) return {ProgramEnd::Kind::NotStarted, ENOENT};
  std::vector<std::string> argument_texts = program.arguments;
  std::vector<std::string> environment_texts = ChildEnvironment(program);
  std::vector<char*> arguments = Pointers(argument_texts);
  std::vector<char*> environment = Pointers(environment_texts);
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) return {ProgramEnd::Kind::NotStarted, errno};

  struct sigaction ignore = {}, default_stop = {};
  ignore.sa_handler = SIG_IGN;
  default_stop.sa_handler = SIG_DFL;
  std::array<struct sigaction, kSetAside.size()> kept = {};
  for (std::size_t at = 0; at < kSetAside.size(); ++at) {
    sigaction(kSetAside[at], kSetAside[at] == SIGTSTP ? &default_stop : &ignore, &kept[at]);
  }
  const pid_t child = fork();
  if (child == 0) RunChild(arguments.data(), environment.data(), error_pipe[1]);
  const int fork_error = errno;
  close(error_pipe[1]);
  ProgramEnd end;
  if (child < 0) {
    end = {ProgramEnd::Kind::NotStarted, fork_error};
  } else {
    int exec_error = 0;
    ssize_t got = 0;
    do {
      got = read(error_pipe[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
      end = {ProgramEnd::Kind::NotStarted, exec_error};
    } else if (WIFSIGNALED(status)) {
      end = {ProgramEnd::Kind::Killed, WTERMSIG(status)};
    } else {
      end = {ProgramEnd::Kind::Exited, WEXITSTATUS(status)};
    }
  }
  close(error_pipe[0]);
  for (std::size_t at = 0; at < kSetAside.size(); ++at)
    sigaction(kSetAside[at], &kept[at], nullptr);
  return end;
}

std::string ProgramEndText(const ProgramEnd& end) {
  switch (end.kind) {
    case ProgramEnd::Kind::Exited: return "exited with status " + std::to_string(end.number);
    case ProgramEnd::Kind::Killed:
      return "was killed by signal " + std::to_string(end.number) + " (" +
             std::string(strsignal(end.number)) + ")";
    case ProgramEnd::Kind::NotStarted:
      return "could not be started: " + std::string(std::strerror(end.number));
  }
  return "";
}
