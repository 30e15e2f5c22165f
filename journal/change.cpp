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

// A world's step that cuts WORLD.DAT from at most longest_world bytes to
// its grid, or makes it that long again: past the grid, a cut only takes
// bytes away and its reversal only puts them back.
bool CutsOrRestoresWorldTail(const JournalEntry& entry, const FileLayout& layout) {
  const auto world_file = static_cast<std::size_t>(DataFile::World);
  const std::uint64_t before = entry.sizes_before[world_file];
  const std::uint64_t after = entry.sizes_after[world_file];
  if (entry.history != kWorldHistory || before == kAbsent || after == kAbsent) return false;
  const bool cut = after == layout.world_grid;
  const std::uint64_t longer = cut ? before : after;
  if (std::min(before, after) != layout.world_grid || longer > layout.longest_world) return false;
  return std::all_of(entry.ranges.begin(), entry.ranges.end(), [&](const ChangedRange& range) {
    if (range.file != DataFile::World) return true;
    const std::uint64_t kept = cut ? range.after_length : range.before.size();
    return kept == 0 ||
           (range.offset < layout.world_grid && kept <= layout.world_grid - range.offset);
  });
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

std::size_t Index(DataFile file) { return static_cast<std::size_t>(file); }

// The end of the sector that at is in, or end when that comes first.
std::uint64_t SectorEnd(std::uint64_t at, std::uint64_t end) {
  return std::min(end, (at / kSectorBytes + 1) * kSectorBytes);
}

// Whether each file that entry's change touches has a size it can have
// left: the size before or the size after (missing included), or, for a
// file that it makes longer in place, one between them, as far as the
// system had written the bytes added at its end.
bool SizesFit(const JournalEntry& entry, const FileSizes& sizes_now) {
  std::array<bool, kDataFiles> touched{};
  for (const ChangedRange& range : entry.ranges) touched[Index(range.file)] = true;
  for (std::size_t file = 0; file < kDataFiles; ++file) {
    if (!touched[file] && !ChangesSize(entry, file)) continue;
    const std::uint64_t now = sizes_now[file];
    const std::uint64_t before = entry.sizes_before[file], after = entry.sizes_after[file];
    const bool grown_in_part =
        before != kAbsent && after != kAbsent && now != kAbsent && before < now && now < after;
    if (now != before && now != after && !grown_in_part) return false;
  }
  return true;
}

// Whether the range holds what the change leaves there, or what was there
// before: the bytes before, and past them (where the file ended) nothing,
// or the zeros of a write to the file's end that was lost.
bool RangeBeforeOrAfter(const ChangedRange& range, const ReadBytes& read) {
  const std::size_t length = std::max<std::size_t>(range.before.size(), range.after_length);
  const Bytes now = read(range.file, range.offset, length);
  if (now.size() == range.after_length && Checksum(now) == range.after_checksum) return true;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] != (i < range.before.size() ? range.before[i] : 0)) return false;
  }
  return true;
}

// Whether rolling entry back would cut off MAP.DAT a record that a
// position of the world, as the rollback leaves it, names.
bool CutsOffANamedRecord(const JournalEntry& entry, const FileSizes& sizes_now,
                         const ReadBytes& read, const FileLayout& layout) {
  const std::size_t maps = Index(DataFile::Maps);
  const std::uint64_t size_after =
      ChangesSize(entry, maps) ? entry.sizes_before[maps] : sizes_now[maps];
  const std::uint64_t records_now = KeptBytes(sizes_now[maps]) / layout.record_size;
  const std::uint64_t records_after = KeptBytes(size_after) / layout.record_size;
  if (records_after >= records_now) return false;
  Bytes grid = read(DataFile::World, 0, static_cast<std::size_t>(layout.world_grid));
  grid.resize(static_cast<std::size_t>(layout.world_grid), 0);
  for (auto range = entry.ranges.rbegin(); range != entry.ranges.rend(); ++range) {
    if (range->file != DataFile::World) continue;
    for (std::size_t i = 0; i < range->before.size() && range->offset + i < grid.size(); ++i) {
      grid[static_cast<std::size_t>(range->offset) + i] = range->before[i];
    }
  }
  for (std::size_t at = 0; at + 1 < grid.size(); at += 2) {
    const auto number = static_cast<std::int16_t>(grid[at] | grid[at + 1] << 8);
    if (number > 0 && static_cast<std::uint64_t>(number) > records_after &&
        static_cast<std::uint64_t>(number) <= records_now) {
      return true;
    }
  }
  return false;
}

}  // namespace

JournalEntry DescribeChange(const ChangePlan& plan, const FileSizes& sizes_now,
                            const ReadBytes& read) {
  JournalEntry entry;
  entry.sizes_before = sizes_now;
  entry.sizes_after = plan.sizes_after;
  for (const Write& write : plan.writes) {
    const std::uint64_t end = write.offset + write.bytes.size();
    for (std::uint64_t at = write.offset; at < end; at = SectorEnd(at, end)) {
      const std::span<const std::uint8_t> after =
          std::span(write.bytes)
              .subspan(static_cast<std::size_t>(at - write.offset),
                       static_cast<std::size_t>(SectorEnd(at, end) - at));
      ChangedRange range;
      range.file = write.file;
      range.offset = at;
      range.before = read(write.file, at, after.size());
      range.after_length = static_cast<std::uint32_t>(after.size());
      range.after_checksum = Checksum(after);
      entry.ranges.push_back(std::move(range));
    }
  }
  // Bytes cut off a file's end, kept for the reversal to put back.
  for (std::size_t file = 0; file < kDataFiles; ++file) {
    const std::uint64_t kept = KeptBytes(plan.sizes_after[file]);
    const std::uint64_t now = KeptBytes(sizes_now[file]);
    for (std::uint64_t at = kept; at < now; at = SectorEnd(at, now)) {
      ChangedRange range;
      range.file = static_cast<DataFile>(file);
      range.offset = at;
      range.before = read(range.file, at, static_cast<std::size_t>(SectorEnd(at, now) - at));
      range.after_checksum = Checksum({});
      entry.ranges.push_back(std::move(range));
    }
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
    if (!ChangesSize(entry, file)) plan.sizes_after[file] = sizes_now[file];
  }
  for (const Guard& guard : entry.guards) plan.guarded.push_back(guard.region);
  for (auto range = entry.ranges.rbegin(); range != entry.ranges.rend(); ++range) {
    // The sectors of one write, taken back in one.
    Write* last = plan.writes.empty() ? nullptr : &plan.writes.back();
    if (last != nullptr && last->file == range->file &&
        range->offset + range->before.size() == last->offset && !range->before.empty()) {
      last->bytes.insert(last->bytes.begin(), range->before.begin(), range->before.end());
      last->offset = range->offset;
      continue;
    }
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

bool EntryFits(const JournalEntry& entry, const FileLayout& layout) {
  const bool step = entry.kind != EntryKind::Applied && entry.kind != EntryKind::Forget &&
                    entry.kind != EntryKind::Passed;
  if (!step) return entry.ranges.empty() && entry.guards.empty();
  if (entry.label.empty()) return false;
  const bool world = entry.history == kWorldHistory;
  if (!world &&
      (entry.history < 1 || static_cast<std::uint64_t>(entry.history) > layout.most_records)) {
    return false;
  }
  const std::size_t world_file = Index(DataFile::World), maps = Index(DataFile::Maps);
  const std::uint64_t record = layout.record_size;
  const std::uint64_t most_bytes = layout.most_records * record;
  if (ChangesSize(entry, world_file) && !CutsOrRestoresWorldTail(entry, layout)) return false;
  if (ChangesSize(entry, maps)) {
    if (!world) return false;
    for (std::uint64_t size : {entry.sizes_before[maps], entry.sizes_after[maps]}) {
      if (size != kAbsent && size > most_bytes) return false;
    }
    // Records are added or removed whole; a file that ends in a part of one
    // may have it made whole, or get it back.
    const std::uint64_t before = KeptBytes(entry.sizes_before[maps]);
    const std::uint64_t after = KeptBytes(entry.sizes_after[maps]);
    const std::uint64_t longer = std::max(before, after), shorter = std::min(before, after);
    if (longer % record != 0 || (shorter % record != 0 && longer - shorter >= record)) {
      return false;
    }
  }
  // The bytes each file may be touched in: from its start to this end.
  std::array<std::uint64_t, kDataFiles> limit{};
  if (world) {
    limit[world_file] = std::max({layout.world_grid, KeptBytes(entry.sizes_before[world_file]),
                                  KeptBytes(entry.sizes_after[world_file])});
    if (!ChangesSize(entry, world_file)) limit[world_file] = layout.world_grid;
    limit[maps] = std::min(most_bytes, std::max(KeptBytes(entry.sizes_before[maps]),
                                                KeptBytes(entry.sizes_after[maps])));
  } else {
    limit[maps] = KeptBytes(entry.sizes_before[maps]) / record * record;
  }
  const auto within = [&](DataFile file, std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t end = limit[Index(file)];
    return offset <= end && length <= end - offset;
  };
  for (const ChangedRange& range : entry.ranges) {
    const std::uint64_t length = std::max<std::uint64_t>(range.before.size(), range.after_length);
    if (!within(range.file, range.offset, length)) return false;
    // A file that the change erases gets no bytes.
    if (range.after_length > 0 && entry.sizes_after[Index(range.file)] == kAbsent) return false;
  }
  return std::all_of(entry.guards.begin(), entry.guards.end(), [&](const Guard& guard) {
    return within(guard.region.file, guard.region.offset, guard.region.length);
  });
}

Recovery DecideRecovery(const JournalEntry& entry, const FileSizes& sizes_now,
                        const ReadBytes& read, const FileLayout& layout) {
  if (!SizesFit(entry, sizes_now)) return Recovery::Mismatch;
  if (ShowsAfter(entry, sizes_now, read, Evidence::Ranges)) return Recovery::Done;
  if (ShowsBefore(entry, sizes_now, read)) return Recovery::NotBegun;
  const bool each_range_fits =
      std::all_of(entry.ranges.begin(), entry.ranges.end(),
                  [&](const ChangedRange& range) { return RangeBeforeOrAfter(range, read); });
  if (!each_range_fits || CutsOffANamedRecord(entry, sizes_now, read, layout)) {
    return Recovery::Mismatch;
  }
  return Recovery::RollBack;
}

const JournalEntry* UnconfirmedChange(const JournalContents& contents) {
  for (auto entry = contents.entries.rbegin(); entry != contents.entries.rend(); ++entry) {
    switch (entry->kind) {
      case EntryKind::Applied: return nullptr;
      case EntryKind::Change:
      case EntryKind::Undo:
      case EntryKind::Redo:
      case EntryKind::Group: return &*entry;
      default: break;
    }
  }
  return nullptr;
}

std::vector<std::uint64_t> UnconfirmedSteps(const JournalContents& contents) {
  std::vector<std::uint64_t> steps;
  for (auto entry = contents.entries.rbegin(); entry != contents.entries.rend(); ++entry) {
    if (entry->kind == EntryKind::Applied) break;
    if (entry->kind != EntryKind::Forget && entry->kind != EntryKind::Passed) {
      steps.push_back(entry->sequence);
    }
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

}  // namespace journal
