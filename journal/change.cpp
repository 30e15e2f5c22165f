// What an entry's change replaces and leaves, and what the bytes on disk
// say about it.
#include <algorithm>
#include <optional>

#include "journal/journal.h"

namespace journal {
namespace {

// The bytes a file keeps when it is cut to size; absent keeps none.
std::uint64_t KeptBytes(std::uint64_t size) { return size == kAbsent ? 0 : size; }

// An absent file counts as a size of its own here, so making an empty file or erasing one is a
// change of size too.
bool ChangesSize(const JournalEntry& entry, std::size_t file) {
  return entry.sizes_before[file] != entry.sizes_after[file];
}

// The length is compared first, because a read that comes back short cannot be what the change
// left.
bool RangeShowsAfter(const ChangedRange& range, const ReadBytes& read) {
  const Bytes now = read(range.file, range.offset, range.after_length);
  return now.size() == range.after_length && Checksum(now) == range.after_checksum;
}

bool GuardHolds(const Guard& guard, const ReadBytes& read) {
  const Bytes now = read(guard.region.file, guard.region.offset, guard.region.length);
  return now.size() == guard.region.length && Checksum(now) == guard.checksum;
}

// The guard of region once plan is made: the region cut to the bytes there
// before the change and after it, its bytes as the plan leaves them.
std::optional<Guard> GuardAfter(Region region, const ChangePlan& plan, const FileSizes& sizes_now,
                                const ReadBytes& read) {
  const std::size_t file = static_cast<std::size_t>(region.file);
  // The guard covers only bytes that exist on both sides of the change. A region at 100 of length
  // 50, in a file of 120 bytes that grows to 200, ends at 120 and is cut to 20 bytes.
  const std::uint64_t end = std::min({region.offset + region.length, KeptBytes(sizes_now[file]),
                                      KeptBytes(plan.sizes_after[file])});
  // Nothing is left to guard when the region starts past either end, or when the file is absent
  // before or after.
  if (end <= region.offset) return std::nullopt;
  region.length = static_cast<std::uint32_t>(end - region.offset);
  Bytes bytes = read(region.file, region.offset, region.length);
  // A short read is padded with zeros, so the indexing below stays in range.
  bytes.resize(region.length, 0);
  // The writes are laid over the old bytes in plan order, so a later one wins where two overlap.
  // For a region from 100 to 120, a write of 20 bytes at 110 fills bytes 10 to 19 with its first
  // ten; one that misses the region gives from >= to and copies nothing.
  for (const Write& write : plan.writes) {
    if (write.file != region.file) continue;
    const std::uint64_t from = std::max(write.offset, region.offset);
    const std::uint64_t to = std::min(write.offset + write.bytes.size(), end);
    for (std::uint64_t at = from; at < to; ++at) {
      bytes[static_cast<std::size_t>(at - region.offset)] =
          write.bytes[static_cast<std::size_t>(at - write.offset)];
    }
  }
  return Guard{region, Checksum(bytes)};
}

// Whether the files are ones that entry's change can have left, whole or
// in part: each file it touches at least as long as before and after, or
// missing only where the change makes or erases it.
bool FitsFiles(const JournalEntry& entry, const FileSizes& sizes_now) {
  std::array<bool, kDataFiles> touched{};
  for (const ChangedRange& range : entry.ranges)
    touched[static_cast<std::size_t>(range.file)] = true;
  for (std::size_t file = 0; file < kDataFiles; ++file) {
    if (!touched[file] && !ChangesSize(entry, file)) continue;
    const std::uint64_t before = entry.sizes_before[file], after = entry.sizes_after[file];
    if (sizes_now[file] == kAbsent) {
      // Missing is possible only if one side of the change is absent too.
      if (before != kAbsent && after != kAbsent) return false;
    } else if (sizes_now[file] < std::min(KeptBytes(before), KeptBytes(after))) {
      // The bound is the smaller of the two sizes, since a change broken off midway may have left
      // either. A longer file is let through.
      return false;
    }
  }
  return true;
}

}  // namespace

// Must run before the plan is carried out: read has to give the old bytes, which become the only
// copy that ReversalOf can write back.
JournalEntry DescribeChange(const ChangePlan& plan, const FileSizes& sizes_now,
                            const ReadBytes& read) {
  JournalEntry entry;
  entry.sizes_before = sizes_now;
  entry.sizes_after = plan.sizes_after;
  for (const Write& write : plan.writes) {
    if (write.bytes.empty()) continue;
    ChangedRange range;
    range.file = write.file;
    range.offset = write.offset;
    range.before = read(write.file, write.offset, write.bytes.size());
    range.after_length = static_cast<std::uint32_t>(write.bytes.size());
    range.after_checksum = Checksum(write.bytes);
    entry.ranges.push_back(std::move(range));
  }
  // Bytes cut off a file's end, kept for the reversal to put back.
  for (std::size_t file = 0; file < kDataFiles; ++file) {
    const std::uint64_t kept = KeptBytes(plan.sizes_after[file]);
    const std::uint64_t now = KeptBytes(sizes_now[file]);
    // A file cut from 5000 bytes to 3200 gets a range at 3200 holding the last 1800 bytes; an
    // erased file is kept whole, from offset 0.
    if (kept >= now) continue;
    ChangedRange range;
    range.file = static_cast<DataFile>(file);
    range.offset = kept;
    range.before = read(range.file, kept, static_cast<std::size_t>(now - kept));
    range.after_checksum = Checksum({});
    entry.ranges.push_back(std::move(range));
  }
  for (const Region& region : plan.guarded) {
    if (auto guard = GuardAfter(region, plan, sizes_now, read)) entry.guards.push_back(*guard);
  }
  return entry;
}

ChangePlan ReversalOf(const JournalEntry& entry, const FileSizes& sizes_now) {
  ChangePlan plan;
  plan.sizes_after = entry.sizes_before;
  for (std::size_t file = 0; file < kDataFiles; ++file) {
    // A file whose size the entry left alone keeps its present size, so the reversal does not undo
    // a later growth or cut.
    if (!ChangesSize(entry, file)) plan.sizes_after[file] = sizes_now[file];
  }
  // Only the regions carry over; their checksums are taken afresh when DescribeChange is given
  // this plan.
  for (const Guard& guard : entry.guards) plan.guarded.push_back(guard.region);
  for (auto range = entry.ranges.rbegin(); range != entry.ranges.rend(); ++range) {
    plan.writes.push_back({range->file, range->offset, range->before});
  }
  return plan;
}

bool ShowsAfter(const JournalEntry& entry, const FileSizes& sizes_now, const ReadBytes& read,
                Evidence evidence) {
  for (std::size_t file = 0; file < kDataFiles; ++file) {
    // Sizes have to be checked apart from the ranges, because the range of a cut-off end carries
    // the checksum of no bytes and cannot show whether the cut was made.
    if (ChangesSize(entry, file) && sizes_now[file] != entry.sizes_after[file]) return false;
  }
  if (evidence == Evidence::Guards) {
    return std::all_of(entry.guards.begin(), entry.guards.end(),
                       [&](const Guard& guard) { return GuardHolds(guard, read); });
  }
  return std::all_of(entry.ranges.begin(), entry.ranges.end(),
                     [&](const ChangedRange& range) { return RangeShowsAfter(range, read); });
}

bool ShowsBefore(const JournalEntry& entry, const FileSizes& sizes_now, const ReadBytes& read) {
  for (std::size_t file = 0; file < kDataFiles; ++file) {
    if (ChangesSize(entry, file) && sizes_now[file] != entry.sizes_before[file]) return false;
  }
  return std::all_of(entry.ranges.begin(), entry.ranges.end(), [&](const ChangedRange& range) {
    return read(range.file, range.offset, range.before.size()) == range.before;
  });
}

// The order of the tests matters. A change that writes the bytes already there shows both its
// after and its before, and counts as Done. With two differing ranges of which only the first was
// written, neither test passes and the answer is RollBack.
Recovery DecideRecovery(const JournalEntry& entry, const FileSizes& sizes_now,
                        const ReadBytes& read) {
  if (!FitsFiles(entry, sizes_now)) return Recovery::Mismatch;
  if (ShowsAfter(entry, sizes_now, read, Evidence::Ranges)) return Recovery::Done;
  if (ShowsBefore(entry, sizes_now, read)) return Recovery::NotBegun;
  return Recovery::RollBack;
}

// Searches from the newest entry back, so Change, Applied, Undo gives the Undo, while Change,
// Applied gives nullptr. The result points into contents and is good only while its entries stay
// unchanged.
const JournalEntry* UnconfirmedChange(const JournalContents& contents) {
  for (auto entry = contents.entries.rbegin(); entry != contents.entries.rend(); ++entry) {
    switch (entry->kind) {
      case EntryKind::Applied: return nullptr;
      case EntryKind::Change:
      case EntryKind::Undo:
      case EntryKind::Redo: return &*entry;
      // Other kinds neither confirm a change nor are one, so the search goes on past them.
      default: break;
    }
  }
  return nullptr;
}

}  // namespace journal
