// journal_replay: what a world's journal says its files went through, for
// the end-to-end tests of several editors in one world.
//
//   journal_replay DIR START
//     Takes every step of DIR's JOURNAL.DAT back, last first, from the files
//     in DIR: each must find the bytes it left, and the last taken back must
//     leave the files in START. Exit 0 when the journal replays to DIR's
//     files from START in its order, 1 with what did not.
//   journal_replay DIR START --without AUTHOR OUT
//     The same, then writes into OUT the files as the other authors' steps
//     alone make them from START: each step's bytes as it left them, and an
//     undo's as the step it takes back found them in those files.
//
// The journal must hold every step since START (no compaction between).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "session/world_session.h"

namespace {

using journal::Bytes;
using journal::DataFile;
using journal::JournalEntry;

constexpr const char* kFileNames[journal::kDataFiles] = {"WORLD.DAT", "MAP.DAT"};

// The two data files, each absent or its bytes.
struct Files {
  std::vector<Bytes> bytes{2};
  std::vector<bool> present{false, false};

  journal::FileSizes Sizes() const {
    journal::FileSizes sizes{};
    for (std::size_t i = 0; i < journal::kDataFiles; ++i) {
      sizes[i] = present[i] ? bytes[i].size() : journal::kAbsent;
    }
    return sizes;
  }
  Bytes Read(DataFile file, std::uint64_t offset, std::size_t length) const {
    const Bytes& all = bytes[static_cast<std::size_t>(file)];
    if (offset >= all.size()) return {};
    const std::size_t end = std::min<std::size_t>(all.size(), offset + length);
    return Bytes(all.begin() + static_cast<long>(offset), all.begin() + static_cast<long>(end));
  }
  void Write(DataFile file, std::uint64_t offset, const Bytes& data) {
    Bytes& all = bytes[static_cast<std::size_t>(file)];
    present[static_cast<std::size_t>(file)] = true;
    if (all.size() < offset + data.size()) all.resize(offset + data.size());
    std::copy(data.begin(), data.end(), all.begin() + static_cast<long>(offset));
  }
  void SetSize(std::size_t file, std::uint64_t size) {
    present[file] = size != journal::kAbsent;
    bytes[file].resize(size == journal::kAbsent ? 0 : size);
  }
  bool operator==(const Files&) const = default;
};

bool ReadFile(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

Files ReadWorld(const std::string& directory) {
  Files files;
  for (std::size_t i = 0; i < journal::kDataFiles; ++i) {
    files.present[i] = ReadFile(directory + "/" + kFileNames[i], files.bytes[i]);
  }
  return files;
}

bool WriteWorld(const std::string& directory, const Files& files) {
  for (std::size_t i = 0; i < journal::kDataFiles; ++i) {
    if (!files.present[i]) continue;
    std::ofstream out(directory + "/" + kFileNames[i], std::ios::binary);
    out.write(reinterpret_cast<const char*>(files.bytes[i].data()),
              static_cast<std::streamsize>(files.bytes[i].size()));
    if (!out) return false;
  }
  return true;
}

// The entries that wrote the files one at a time; a Group entry repeats
// the bytes of the steps before it, and marks write nothing.
bool WritesOnItsOwn(const JournalEntry& entry) {
  return entry.kind == journal::EntryKind::Change || entry.kind == journal::EntryKind::Undo ||
         entry.kind == journal::EntryKind::Redo;
}

// A step's ranges as the files held them just after it.
using RangeBytes = std::vector<Bytes>;

RangeBytes BytesOfRanges(const JournalEntry& entry, const Files& files) {
  RangeBytes out;
  for (const journal::ChangedRange& range : entry.ranges) {
    out.push_back(files.Read(range.file, range.offset, range.after_length));
  }
  return out;
}

void ApplyPlan(Files& files, const journal::ChangePlan& plan) {
  for (const journal::Write& write : plan.writes)
    files.Write(write.file, write.offset, write.bytes);
  for (std::size_t i = 0; i < journal::kDataFiles; ++i) files.SetSize(i, plan.sizes_after[i]);
}

// Sets the sizes the entry sets (as after it, or as before it when it is
// taken back), then the bytes each of its ranges takes.
void Apply(Files& files, const JournalEntry& entry, const RangeBytes& bytes, bool back = false) {
  for (std::size_t i = 0; i < journal::kDataFiles; ++i) {
    if (entry.sizes_before[i] == entry.sizes_after[i]) continue;
    files.SetSize(i, back ? entry.sizes_before[i] : entry.sizes_after[i]);
  }
  for (std::size_t k = 0; k < entry.ranges.size(); ++k) {
    files.Write(entry.ranges[k].file, entry.ranges[k].offset, bytes[k]);
  }
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "journal_replay: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool without = argc == 6 && std::string(argv[3]) == "--without";
  if (argc != 3 && !without) {
    std::fprintf(stderr, "usage: journal_replay DIR START [--without AUTHOR OUT]\n");
    return 2;
  }
  const std::string directory = argv[1];
  Bytes journal_bytes;
  if (!ReadFile(directory + "/JOURNAL.DAT", journal_bytes)) return Fail("no JOURNAL.DAT");
  const journal::JournalContents contents = journal::ReadJournal(journal_bytes, kJournalLayout);
  if (contents.foreign || contents.damaged_bytes != 0) return Fail("the journal is damaged");
  std::vector<const JournalEntry*> steps;
  for (const JournalEntry& entry : contents.entries) {
    if (WritesOnItsOwn(entry)) steps.push_back(&entry);
  }

  // Back from the files as they are, keeping what each step left.
  Files files = ReadWorld(directory);
  std::vector<RangeBytes> left(steps.size());
  for (std::size_t k = steps.size(); k-- > 0;) {
    const JournalEntry& entry = *steps[k];
    auto read = [&files](DataFile file, std::uint64_t offset, std::size_t length) {
      return files.Read(file, offset, length);
    };
    if (!journal::ShowsAfter(entry, files.Sizes(), read, journal::Evidence::Ranges)) {
      return Fail("step " + std::to_string(entry.sequence) + " (" + entry.label +
                  "): the files do not hold what it left");
    }
    left[k] = BytesOfRanges(entry, files);
    ApplyPlan(files, journal::ReversalOf(entry, files.Sizes()));
  }
  const Files start = ReadWorld(argv[2]);
  if (!(files == start)) return Fail("the journal taken back does not reach the start");
  std::printf("%zu steps replay to the files\n", steps.size());
  if (!without) return 0;

  // Forward from the start with the other authors' steps alone.
  const std::string author = argv[4];
  Files others = start;
  // By step: the step and what it found in these files.
  std::map<std::uint64_t, std::pair<const JournalEntry*, RangeBytes>> found;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const JournalEntry& entry = *steps[k];
    if (entry.author == author) continue;
    RangeBytes before;
    for (const journal::ChangedRange& range : entry.ranges) {
      before.push_back(others.Read(range.file, range.offset, range.before.size()));
    }
    const auto undone = found.find(entry.target);
    found[entry.sequence] = {&entry, std::move(before)};
    if (entry.kind == journal::EntryKind::Undo && undone != found.end()) {
      Apply(others, *undone->second.first, undone->second.second, true);
    } else {
      Apply(others, entry, left[k]);
    }
  }
  if (!WriteWorld(argv[5], others)) return Fail(std::string("cannot write into ") + argv[5]);
  return 0;
}
