// What an export of the atlas costs, against the bare file work it cannot do
// without.
//
// Each benchmark runs olmedit export in one format over a world of 1600 maps,
// every position full, from reading WORLD.DAT and MAP.DAT to the new
// directory renamed into place. Its floor is the same files, names and sizes,
// written with plain system calls into a new directory the way any durable
// export must: each file written with one write and flushed, the directory
// flushed and renamed into place. A disk's flush time drifts, so the floor
// runs between the export's own iterations, off its clock, and shows as the
// counter floor_ms beside it. The files live under TMPDIR (or /tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

void WriteWholeFile(int directory, const std::string& name, const std::vector<char>& bytes) {
  int handle = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (handle < 0) Fail(name);
  if (::write(handle, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail(name);
  if (::fsync(handle) < 0 || ::close(handle) < 0) Fail(name);
}

void SyncDirectory(const fs::path& path) {
  int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0 || ::fsync(handle) < 0) Fail(path);
  ::close(handle);
}

// WORLD.DAT and MAP.DAT of 1600 maps, map k at the k-th position, x-major.
fs::path MakeWorld() {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = "olmedit-atlas-bench-";
  name += std::to_string(::getpid());
  fs::path root = fs::path(tmp && *tmp ? tmp : "/tmp") / name;
  WriteBenchWorld(root / "world", 1600);
  return root;
}

const fs::path& BenchRoot() {
  static const fs::path root = MakeWorld();
  return root;
}

void RunExport(const ExportFormat& format, std::vector<std::string> flags, const fs::path& out) {
  CommandLine line;
  line.command = Command::Export;
  line.directory = BenchRoot() / "world";
  line.target = out;
  line.format = &format;
  line.format_flags = std::move(flags);
  std::ostringstream output, errors;
  if (RunCommand(line, output, errors) != 0) throw std::runtime_error(errors.str());
}

// The floor: the same files written durably into a new directory.
void WriteFloor(const std::vector<std::pair<std::string, std::vector<char>>>& files,
                const fs::path& out) {
  fs::path building = out;
  building += ".new";
  fs::create_directory(building);
  int directory = ::open(building.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) Fail(building);
  for (const auto& [name, bytes] : files) WriteWholeFile(directory, name, bytes);
  if (::fsync(directory) < 0) Fail(building);
  ::close(directory);
  fs::rename(building, out);
  SyncDirectory(out.parent_path());
}

void BM_Export(benchmark::State& state, const ExportFormat& format,
               std::vector<std::string> flags) {
  const fs::path out = BenchRoot() / "out";
  const fs::path floor_out = BenchRoot() / "floor";
  fs::remove_all(out);
  RunExport(format, flags, out);  // once, for the floor's file list and the sizes
  std::vector<std::pair<std::string, std::vector<char>>> files;
  double bytes = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    files.emplace_back(entry.path().filename(), std::vector<char>(entry.file_size(), 'x'));
    bytes += static_cast<double>(entry.file_size());
  }
  double floor_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::remove_all(floor_out);
    auto start = std::chrono::steady_clock::now();
    WriteFloor(files, floor_out);
    floor_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
    RunExport(format, flags, out);
  }
  fs::remove_all(out);
  fs::remove_all(floor_out);
  auto iterations = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor_seconds * 1000 / iterations;
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["MB"] = bytes / 1e6;
}

const ExportFormat kHtml{"html", "", {}, WriteHtmlAtlas};
const ExportFormat kPng{"png", "", {}, WritePngAtlas};
const ExportFormat kAnsi{"ansi", "", {"--utf8"}, WriteAnsiAtlas};
const ExportFormat kText{"text", "", {}, WriteTextForm};

BENCHMARK_CAPTURE(BM_Export, html, kHtml, {})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, png, kPng, {})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, ansi, kAnsi, {})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, ansi_utf8, kAnsi, {"--utf8"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// The text form, for comparison: the same world, the format made for diffs.
BENCHMARK_CAPTURE(BM_Export, text, kText, {})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(BenchRoot());
  return 0;
}
