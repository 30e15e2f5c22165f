// journal_replay: what a world's journal says its files went through, for
// the end-to-end tests of several editors in one world.
//
//   journal_replay DIR START
//     Takes every step of DIR's JOURNAL.DAT back, last first, from the files
//     in DIR: each must find the bytes it left, and the last taken back must
//     leave the files in START. Exit 0 when the journal replays to DIR's
//     files from START in its order, 1 with what did not.
//   journal_replay DIR START --without AUTHOR OUT
//     The same, then writes into OUT the files as they are, each with a mask
//     beside it (WORLD.DAT.MASK, MAP.DAT.MASK): a byte 1 for each byte that
//     another author than AUTHOR changed last, 0 for the others. AUTHOR's
//     undo, however far, must leave those bytes as they are.
//
// The journal must hold every step since START (no compaction between).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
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

  // Forward again, to learn which author changed each byte last.
  const std::string author = argv[4];
  std::vector<std::vector<bool>> others_last(journal::kDataFiles);
  for (std::size_t i = 0; i < journal::kDataFiles; ++i) {
    others_last[i].assign(files.bytes[i].size(), false);
  }
  const Files now = ReadWorld(directory);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const JournalEntry& entry = *steps[k];
    for (std::size_t r = 0; r < entry.ranges.size(); ++r) {
      const journal::ChangedRange& range = entry.ranges[r];
      std::vector<bool>& last = others_last[static_cast<std::size_t>(range.file)];
      for (std::size_t i = 0; i < left[k][r].size(); ++i) {
        const bool changed = i >= range.before.size() || range.before[i] != left[k][r][i];
        const std::uint64_t at = range.offset + i;
        if (!changed) continue;
        if (last.size() <= at) last.resize(at + 1, false);
        last[at] = entry.author != author;
      }
    }
  }
  Files others = now;
  for (std::size_t i = 0; i < journal::kDataFiles; ++i) {
    others_last[i].resize(now.bytes[i].size(), false);
    std::ofstream mask(std::string(argv[5]) + "/" + kFileNames[i] + ".MASK", std::ios::binary);
    for (const bool byte : others_last[i]) mask.put(byte ? '\1' : '\0');
  }
  if (!WriteWorld(argv[5], others)) return Fail(std::string("cannot write into ") + argv[5]);
  return 0;
}
