// What check, import and export cost, against the file work they cannot do
// without, at 1600, 6400 and the most maps each command takes.
//
// Each command runs through RunCommand, the commands library's own path, in
// this process: wall time, and CPU time of every thread. Its floor, measured
// between the command's own iterations (a disk's flush time drifts), is the
// same file work done with plain system calls:
//   check   WORLD.DAT and MAP.DAT opened and read with read into one buffer;
//   import  the WORLD.DAT and MAP.DAT it makes written with one write each,
//           each flushed with fsync, renamed into place, the directory flushed;
//   export  the same files, names and sizes, written into a new directory
//           with one write each, one syncfs for all of them, the directory
//           flushed, renamed into place and its parent flushed.
// Peak memory is the real program's: olmedit run once as a child on the
// same world, its ru_maxrss from wait4 (counter peak_MB). The files live
// under TMPDIR (or /tmp), which picks the file system.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bench/bench_world.h"
#include "commands/commands.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const fs::path& BenchRoot() {
  static const fs::path root = [] {
    const char* tmp = std::getenv("TMPDIR");
    fs::path path = fs::path(tmp && *tmp ? tmp : "/tmp") /
                    ("olmedit-commands-bench-" + std::to_string(::getpid()));
    fs::create_directories(path);
    return path;
  }();
  return root;
}

// The world of maps maps, made the first time it is asked for.
fs::path World(int maps) {
  static std::map<int, fs::path> made;
  auto found = made.find(maps);
  if (found != made.end()) return found->second;
  fs::path directory = BenchRoot() / ("world-" + std::to_string(maps));
  WriteBenchWorld(directory, maps);
  made[maps] = directory;
  return directory;
}

// The text form of the world of maps maps, as export writes it.
fs::path TextForm(int maps) {
  static std::map<int, fs::path> made;
  auto found = made.find(maps);
  if (found != made.end()) return found->second;
  fs::path directory = BenchRoot() / ("text-" + std::to_string(maps));
  static const ExportFormat kText{"text", "", {}, WriteTextForm};
  CommandLine line;
  line.command = Command::Export;
  line.directory = World(maps);
  line.target = directory;
  line.format = &kText;
  std::ostringstream output, errors;
  if (RunCommand(line, output, errors) != 0) throw std::runtime_error(errors.str());
  made[maps] = directory;
  return directory;
}

void Run(const CommandLine& line, int expected = 0) {
  std::ostringstream output, errors;
  if (RunCommand(line, output, errors) != expected) throw std::runtime_error(errors.str());
}

// The real program is run from a launcher forked at the start, while this
// process is small: a child's ru_maxrss counts the peak of the process it
// was forked from, and this one holds whole files in its floors.
class Launcher {
 public:
  Launcher() {
    int requests[2], replies[2];
    if (::pipe(requests) < 0 || ::pipe(replies) < 0) Fail("pipe");
    pid_ = ::fork();
    if (pid_ < 0) Fail("fork");
    if (pid_ == 0) {
      ::close(requests[1]);
      ::close(replies[0]);
      Serve(requests[0], replies[1]);
      ::_exit(0);
    }
    ::close(requests[0]);
    ::close(replies[1]);
    to_ = requests[1];
    from_ = replies[0];
  }
  ~Launcher() {
    ::close(to_);
    ::close(from_);
    ::waitpid(pid_, nullptr, 0);
  }

  // The peak resident memory, in MB, of one run of the program with arguments.
  double PeakMemory(const std::vector<std::string>& arguments) {
    std::string request;
    for (const std::string& argument : arguments) request += argument + '\0';
    const std::uint32_t length = static_cast<std::uint32_t>(request.size());
    if (::write(to_, &length, sizeof length) != sizeof length ||
        ::write(to_, request.data(), length) != static_cast<ssize_t>(length)) {
      Fail("launcher");
    }
    long reply[2] = {};  // exit status, then ru_maxrss in KiB
    if (::read(from_, reply, sizeof reply) != sizeof reply) Fail("launcher");
    if (!WIFEXITED(reply[0]) || WEXITSTATUS(reply[0]) > 1) {
      throw std::runtime_error("olmedit " + arguments.front() + " failed");
    }
    return static_cast<double>(reply[1]) / 1024.0;
  }

 private:
  static void Serve(int requests, int replies) {
    const char* chosen = std::getenv("OLMEDIT_BENCH_PROGRAM");  // another build, an older one
    std::string program = chosen && *chosen ? chosen : OLMEDIT_PROGRAM;
    std::uint32_t length = 0;
    while (::read(requests, &length, sizeof length) == sizeof length) {
      std::string request(length, '\0');
      if (::read(requests, request.data(), length) != static_cast<ssize_t>(length)) return;
      std::vector<char*> argv = {program.data()};
      for (std::size_t at = 0; at < request.size(); at = request.find('\0', at) + 1) {
        argv.push_back(request.data() + at);
      }
      argv.push_back(nullptr);
      const pid_t child = ::fork();
      if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
      }
      int status = 0;
      struct rusage usage {};
      ::wait4(child, &status, 0, &usage);
      long reply[2] = {status, usage.ru_maxrss};
      if (::write(replies, reply, sizeof reply) != sizeof reply) return;
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

Launcher* launcher = nullptr;

double PeakMemoryOfProgram(const std::vector<std::string>& arguments) {
  return launcher->PeakMemory(arguments);
}

/*** Floors ***/

// check's floor: both files read whole into one buffer.
void ReadFloor(const fs::path& world, std::vector<char>& buffer) {
  for (const char* name : {"WORLD.DAT", "MAP.DAT"}) {
    const std::string path = world / name;
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) Fail(path);
    std::size_t got = 0;
    for (;;) {
      if (got == buffer.size()) buffer.resize(buffer.size() * 2 + 4096);
      const ssize_t done = ::read(handle, buffer.data() + got, buffer.size() - got);
      if (done < 0) Fail(path);
      if (done == 0) break;
      got += static_cast<std::size_t>(done);
    }
    ::close(handle);
  }
}

void WriteAllOf(int handle, const std::vector<char>& bytes, const std::string& name) {
  if (::write(handle, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail(name);
}

void SyncDirectory(const fs::path& path) {
  const int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0 || ::fsync(handle) < 0) Fail(path);
  ::close(handle);
}

using FileList = std::vector<std::pair<std::string, std::vector<char>>>;

// import's floor: the files it makes, each written beside its place, flushed
// and renamed over it, then the directory flushed.
void ReplaceFloor(const FileList& files, const fs::path& directory) {
  for (const auto& [name, bytes] : files) {
    const std::string temporary = directory / (name + ".NEW");
    const int handle = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handle < 0) Fail(temporary);
    WriteAllOf(handle, bytes, temporary);
    if (::fsync(handle) < 0 || ::close(handle) < 0) Fail(temporary);
  }
  for (const auto& [name, bytes] : files) {
    fs::rename(directory / (name + ".NEW"), directory / name);
  }
  SyncDirectory(directory);
}

// export's floor: the files written into a new directory, one syncfs for
// all of them, the directory renamed into place.
void ExportFloor(const FileList& files, const fs::path& out) {
  fs::path building = out;
  building += ".new";
  fs::create_directory(building);
  const int directory = ::open(building.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) Fail(building);
  for (const auto& [name, bytes] : files) {
    const int handle =
        ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle < 0) Fail(name);
    WriteAllOf(handle, bytes, name);
    if (::close(handle) < 0) Fail(name);
  }
  if (::syncfs(directory) < 0 || ::fsync(directory) < 0) Fail(building);
  ::close(directory);
  fs::rename(building, out);
  SyncDirectory(out.parent_path());
}

// The names and sizes of the files in directory, each as bytes to write.
FileList FilesLike(const fs::path& directory, double& bytes) {
  FileList files;
  bytes = 0;
  for (const auto& entry : fs::directory_iterator(directory)) {
    files.emplace_back(entry.path().filename(), std::vector<char>(entry.file_size(), 'x'));
    bytes += static_cast<double>(entry.file_size());
  }
  return files;
}

void SetCounters(benchmark::State& state, double floor_seconds, double peak_mb) {
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor_seconds * 1000 / iterations;
  state.counters["peak_MB"] = peak_mb;
}

/*** The commands ***/

void BM_Check(benchmark::State& state) {
  const auto maps = static_cast<int>(state.range(0));
  const fs::path world = World(maps);
  CommandLine line;
  line.command = Command::Check;
  line.directory = world;
  const double peak = PeakMemoryOfProgram({"check", world});
  std::vector<char> buffer;
  double floor_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto start = Clock::now();
    ReadFloor(world, buffer);
    floor_seconds += SecondsSince(start);
    state.ResumeTiming();
    Run(line, 1);  // the maps past the 1600 positions are problems
  }
  SetCounters(state, floor_seconds, peak);
}

void BM_Import(benchmark::State& state) {
  const auto maps = static_cast<int>(state.range(0));
  const fs::path text = TextForm(maps);
  const fs::path into = BenchRoot() / "imported";
  const fs::path floor_into = BenchRoot() / "floor-imported";
  fs::remove_all(into);
  fs::create_directories(floor_into);
  CommandLine line;
  line.command = Command::Import;
  line.target = text;
  line.directory = into;
  line.force = true;
  Run(line);  // once, for the floor's files and their sizes
  double bytes = 0;
  FileList files;
  for (const char* name : {"WORLD.DAT", "MAP.DAT"}) {
    files.emplace_back(name, std::vector<char>(fs::file_size(into / name), 'x'));
    bytes += static_cast<double>(files.back().second.size());
  }
  const double peak = PeakMemoryOfProgram({"import", "--force", text, into});
  double floor_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto start = Clock::now();
    ReplaceFloor(files, floor_into);
    floor_seconds += SecondsSince(start);
    state.ResumeTiming();
    Run(line);
  }
  fs::remove_all(into);
  fs::remove_all(floor_into);
  SetCounters(state, floor_seconds, peak);
  state.counters["MB"] = bytes / 1e6;
}

void BM_Export(benchmark::State& state, const ExportFormat& format,
               std::vector<std::string> flags) {
  const auto maps = static_cast<int>(state.range(0));
  const fs::path world = World(maps);
  const fs::path out = BenchRoot() / "out";
  const fs::path floor_out = BenchRoot() / "floor";
  fs::remove_all(out);
  CommandLine line;
  line.command = Command::Export;
  line.directory = world;
  line.target = out;
  line.format = &format;
  line.format_flags = flags;
  Run(line);  // once, for the floor's file list and the sizes
  double bytes = 0;
  const FileList files = FilesLike(out, bytes);
  fs::remove_all(out);
  std::vector<std::string> arguments = {"export", "--format", std::string(format.name)};
  arguments.insert(arguments.end(), flags.begin(), flags.end());
  arguments.insert(arguments.end(), {out, world});
  const double peak = PeakMemoryOfProgram(arguments);
  double floor_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::remove_all(floor_out);
    const auto start = Clock::now();
    ExportFloor(files, floor_out);
    floor_seconds += SecondsSince(start);
    state.ResumeTiming();
    Run(line);
  }
  fs::remove_all(out);
  fs::remove_all(floor_out);
  SetCounters(state, floor_seconds, peak);
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["MB"] = bytes / 1e6;
}

const ExportFormat kText{"text", "", {}, WriteTextForm};
const ExportFormat kHtml{"html", "", {}, WriteHtmlAtlas};
const ExportFormat kPng{"png", "", {}, WritePngAtlas};
const ExportFormat kAnsi{"ansi", "", {"--utf8"}, WriteAnsiAtlas};

// The most maps each command takes: check reads a MAP.DAT of any size (the
// maps past 32,767 are one problem); import and export refuse more.
constexpr int kCheckedAtMost = 65535;
constexpr int kWrittenAtMost = kHighestMapNumber;

void Sizes(benchmark::internal::Benchmark* benchmark, int most) {
  benchmark->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
  benchmark->Arg(1600)->Arg(6400)->Arg(most);
}

BENCHMARK(BM_Check)->Apply([](auto* b) { Sizes(b, kCheckedAtMost); });
BENCHMARK(BM_Import)->Apply([](auto* b) { Sizes(b, kWrittenAtMost); });
BENCHMARK_CAPTURE(BM_Export, text, kText, {})->Apply([](auto* b) { Sizes(b, kWrittenAtMost); });
BENCHMARK_CAPTURE(BM_Export, html, kHtml, {})->Apply([](auto* b) { Sizes(b, kWrittenAtMost); });
BENCHMARK_CAPTURE(BM_Export, png, kPng, {})->Apply([](auto* b) { Sizes(b, kWrittenAtMost); });
BENCHMARK_CAPTURE(BM_Export, ansi, kAnsi, {})->Apply([](auto* b) { Sizes(b, kWrittenAtMost); });
BENCHMARK_CAPTURE(BM_Export, ansi_utf8, kAnsi, {"--utf8"})->Apply([](auto* b) {
  Sizes(b, kWrittenAtMost);
});

}  // namespace

int main(int argc, char** argv) {
  Launcher forked_first;
  launcher = &forked_first;
  // What the program takes for nothing but starting: the base of peak_MB.
  std::printf("olmedit --version: peak %.1f MB\n", launcher->PeakMemory({"--version"}));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(BenchRoot());
  return 0;
}
