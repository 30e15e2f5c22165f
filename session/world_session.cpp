// The session's reading of the world and its changes of maps. What an event
// reads is kept until the next event, so that one key opens each file once
// and reads each record once; every change goes through the journal
// (changes.cpp) and writes only the bytes it changes.
#include "session/world_session.h"

#include <algorithm>
#include <cstring>

#include "files/files.h"
#include "files/shared.h"
#include "session/session_files.h"

namespace {

using journal::DataFile;
using journal::kAbsent;

// What earlier versions of the editor rewrote MAP.DAT through; a stop
// could leave the world's maps in one of them.
constexpr std::string_view kEditFile = "MAP.TMP";
constexpr std::string_view kAppendFile = "MAP.$$$";
constexpr std::string_view kWorldTemporaryFile = "WORLD.TMP";

std::size_t Index(DataFile file) { return static_cast<std::size_t>(file); }

constexpr std::string_view kJournalName = "JOURNAL.DAT";

std::string_view NameOf(DataFile file) { return file == DataFile::World ? kWorldFile : kMapFile; }

std::uint64_t RecordOffset(int number) {
  return static_cast<std::uint64_t>(number - 1) * kMapRecordSize;
}

// A new map: every cell grass, the hotspots free, the texts empty, odds 0.
MapRecord NewMap() {
  MapRecord map;
  map.cells.fill(kGrassCell);
  return map;
}

}  // namespace

/*** The files of one event ***/

bool WorldSession::Files::Look(DataFile file) {
  const std::size_t index = Index(file);
  if (!looked[index]) {
    looked[index] = true;
    sizes[index] = kAbsent;
    if (OpenRecordFileIfThere(open[index], NameOf(file), 1)) sizes[index] = FileSize(open[index]);
  }
  return open[index].handle >= 0;
}

void WorldSession::Files::Need(DataFile file) {
  if (Look(file)) return;
  OpenRecordFile(open[Index(file)], NameOf(file), 1);  // fails as the missing file does
}

journal::Bytes WorldSession::Files::Read(DataFile file, std::uint64_t offset, std::size_t length) {
  const std::size_t index = Index(file);
  const std::uint64_t size = sizes[index];
  if (open[index].handle < 0 || size == kAbsent || offset >= size) return {};
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset));
  // From a record already read, where the stretch lies within one.
  const std::uint8_t* kept = nullptr;
  std::uint64_t kept_offset = 0, kept_size = 0;
  if (file == DataFile::World && world_bytes) {
    kept = world_bytes->data(), kept_size = kWorldRecordSize;
  } else if (file == DataFile::Maps) {
    const int number = static_cast<int>(offset / kMapRecordSize) + 1;
    if (auto found = records.find(number); found != records.end()) {
      kept = found->second.data(), kept_offset = RecordOffset(number), kept_size = kMapRecordSize;
    }
  }
  if (kept != nullptr && offset >= kept_offset && offset + length <= kept_offset + kept_size) {
    const std::uint8_t* from = kept + (offset - kept_offset);
    return journal::Bytes(from, from + length);
  }
  journal::Bytes bytes = ReadOnDisk(file, offset, length);
  // The records read lie over the file: they hold what a group's steps
  // changed before their bytes are written.
  const auto lay = [&](const std::uint8_t* from, std::uint64_t start, std::uint64_t count) {
    const std::uint64_t first = std::max(start, offset);
    const std::uint64_t end = std::min(start + count, offset + bytes.size());
    if (first < end) {
      std::copy(from + (first - start), from + (end - start),
                bytes.begin() + static_cast<long>(first - offset));
    }
  };
  if (file == DataFile::World && world_bytes) lay(world_bytes->data(), 0, kWorldRecordSize);
  if (file == DataFile::Maps && !records.empty() && !bytes.empty()) {
    const int first = static_cast<int>(offset / kMapRecordSize) + 1;
    const int last = static_cast<int>((offset + bytes.size() - 1) / kMapRecordSize) + 1;
    for (auto found = records.lower_bound(first); found != records.end() && found->first <= last;
         ++found) {
      lay(found->second.data(), RecordOffset(found->first), kMapRecordSize);
    }
  }
  return bytes;
}

journal::Bytes WorldSession::Files::ReadOnDisk(DataFile file, std::uint64_t offset,
                                               std::size_t length) {
  const std::size_t index = Index(file);
  if (open[index].handle < 0) return {};
  journal::Bytes bytes(length);
  bytes.resize(ReadBytesAt(open[index], offset, bytes));
  return bytes;
}

bool WorldSession::Files::KeepWhatPlanWrites(const journal::ChangePlan& plan) {
  for (const journal::Write& write : plan.writes) {
    if (write.bytes.empty()) continue;
    const std::size_t index = Index(write.file);
    if (open[index].handle < 0) return false;
    if (write.file == DataFile::World) {
      if (write.offset + write.bytes.size() > kWorldRecordSize) return false;
      if (!world_bytes) {
        WorldRecordBytes bytes{};
        ReadRecordAt(open[index], 0, bytes);
        world_bytes = bytes;
        DecodeWorld(bytes, world);
      }
      continue;
    }
    const int first = static_cast<int>(write.offset / kMapRecordSize) + 1;
    const int last = static_cast<int>((write.offset + write.bytes.size() - 1) / kMapRecordSize) + 1;
    for (int number = first; number <= last; ++number) {
      if (RecordOffset(number) + kMapRecordSize > sizes[index]) return false;
      if (records.contains(number)) continue;
      MapBytes bytes;
      ReadRecordAt(open[index], static_cast<std::uint64_t>(number - 1), bytes);
      records.emplace(number, bytes);
    }
  }
  return true;
}

void WorldSession::Files::Remember(const journal::ChangePlan& plan) {
  for (const journal::Write& write : plan.writes) {
    if (write.file == DataFile::World && world_bytes) {
      for (std::size_t i = 0; i < write.bytes.size(); ++i) {
        if (write.offset + i < kWorldRecordSize) (*world_bytes)[write.offset + i] = write.bytes[i];
      }
      DecodeWorld(*world_bytes, world);
    }
    if (write.file != DataFile::Maps) continue;
    for (auto& [number, bytes] : records) {
      const std::uint64_t start = RecordOffset(number);
      for (std::size_t i = 0; i < write.bytes.size(); ++i) {
        const std::uint64_t at = write.offset + i;
        if (at >= start && at < start + kMapRecordSize) bytes[at - start] = write.bytes[i];
      }
    }
  }
  // Records past MAP.DAT's new end are gone.
  const std::uint64_t map_size = sizes[Index(DataFile::Maps)];
  std::erase_if(records, [map_size](const auto& record) {
    return map_size == kAbsent || RecordOffset(record.first) + kMapRecordSize > map_size;
  });
}

void WorldSession::Files::CloseAll() {
  for (RecordFile& file : open) {
    if (file.handle >= 0) CloseRecordFile(file);
  }
  looked = {};
  sizes = {kAbsent, kAbsent};
  world_bytes.reset();
  records.clear();
}

/*** The session ***/

WorldSession::WorldSession(std::string author)
    : files_(std::make_unique<Files>()), journal_(std::make_unique<Journal>()) {
  journal_->author = std::move(author);
}

WorldSession::~WorldSession() { CloseWorldWatch(watch_); }

const std::string& WorldSession::Author() const { return journal_->author; }

void WorldSession::GroupChanges() { journal_->grouping = true; }

void WorldSession::SettleChanges() { SettleGroup(*journal_, *files_); }

void WorldSession::ForgetReads() {
  SettleGroup(*journal_, *files_);
  journal_->grouping = false;
  journal_->others = {};
  refused_for_.clear();
  files_->CloseAll();
}

// The first commit of a nest takes the lock and, under it, what the other
// editors appended meanwhile: the commit is then made against the files as
// they are. A group of keys typed ahead holds the lock already.
void WorldSession::BeginCommit() {
  Journal& state = *journal_;
  refused_for_.clear();
  if (state.commits_open++ > 0 || state.lock.Held()) return;
  state.lock.Take();
  WorldNews news;
  if (!TakeOthersEntries(state, *files_, true, news)) return;
  news.others = true;
  OthersSinceReads& others = state.others;
  others.news.positions.insert(others.news.positions.end(), news.positions.begin(),
                               news.positions.end());
  others.news.maps.insert(others.news.maps.end(), news.maps.begin(), news.maps.end());
  others.news.map_count_changed |= news.map_count_changed;
  others.news.made_map_file |= news.made_map_file;
  Tell(news);
}

void WorldSession::EndCommit() {
  --journal_->commits_open;
  GiveBackLock(*journal_);
}

bool WorldSession::Refuse(const std::string& author) {
  refused_for_ = author;
  return false;
}

int WorldSession::ChangeDescriptor() {
  if (watch_ < 0) watch_ = WatchWorldDirectory(kJournalName);
  return watch_;
}

bool WorldSession::CatchUp() {
  Journal& state = *journal_;
  if (watch_ >= 0) DrainWorldWatch(watch_, kJournalName);
  // While a group of this session's own is open it holds the lock: no
  // other editor has written.
  if (!state.loaded || state.lock.Held()) return false;
  WorldNews news;
  if (!TakeOthersEntries(state, *files_, false, news)) return false;
  news.others = true;
  Tell(news);
  return true;
}

// The new world goes to a temporary file that then replaces WORLD.DAT in one
// step, so a stop at any moment leaves no world or an empty one, never a
// part of one.
void WorldSession::MakeWorldFileIfMissing() {
  if (FileExists(kWorldFile)) return;
  RecordFile file;
  const WorldRecordBytes bytes = EncodeWorld(WorldGrid{});
  CreateReplacement(file, kWorldFile, kWorldTemporaryFile, kWorldRecordSize);
  WriteRecord(file, bytes);
  // Another editor starting in the same directory may have made it since
  // the look above, and may have changed it already: theirs stays.
  PutRecordFileInPlace(file);
  files_->CloseAll();
}

const WorldGrid& WorldSession::World() {
  Files& files = *files_;
  if (!files.world_bytes) {
    files.Need(DataFile::World);
    WorldRecordBytes bytes{};
    ReadRecordAt(files.open[Index(DataFile::World)], 0, bytes);
    files.world_bytes = bytes;
    DecodeWorld(bytes, files.world);
  }
  return files.world;
}

const MapRecord& WorldSession::Map(int number) {
  Files& files = *files_;
  files.Need(DataFile::Maps);
  if (number < 1) return files.last_map;  // names no record: what was read last stays
  auto found = files.records.find(number);
  if (found == files.records.end()) {
    MapBytes bytes;
    ReadRecordAt(files.open[Index(DataFile::Maps)], static_cast<std::uint64_t>(number - 1), bytes);
    found = files.records.emplace(number, bytes).first;
  }
  DecodeMapRecord(found->second, files.last_map);
  return files.last_map;
}

const MapRecord& WorldSession::MapToEdit(int number) {
  if (number >= 1) return Map(number);
  Files& files = *files_;
  files.Need(DataFile::Maps);
  MapBytes bytes;  // past the last record: the read comes up short
  ReadRecordAt(files.open[Index(DataFile::Maps)],
               files.sizes[Index(DataFile::Maps)] / kMapRecordSize, bytes);
  return files.last_map;
}

int WorldSession::MapCount() {
  if (!files_->Look(DataFile::Maps)) return 0;
  return static_cast<int>(files_->sizes[Index(DataFile::Maps)] / kMapRecordSize);
}

int WorldSession::WholeMapCount() {
  Files& files = *files_;
  files.Need(DataFile::Maps);
  const std::uint64_t size = files.sizes[Index(DataFile::Maps)];
  if (size % kMapRecordSize != 0) {
    MapBytes bytes;  // the part of a record at the end: the read comes up short
    ReadRecordAt(files.open[Index(DataFile::Maps)], size / kMapRecordSize, bytes);
  }
  return static_cast<int>(size / kMapRecordSize);
}

bool WorldSession::HasMapFile() { return files_->Look(DataFile::Maps); }

void WorldSession::ForEachMap(const std::function<void(int number, const MapRecord& map)>& visit) {
  MapRecord map;
  ForEachMapRecord([&](int number, std::span<const std::uint8_t, kMapRecordSize> record) {
    DecodeMapRecord(record, map);
    visit(number, map);
  });
}

void WorldSession::ForEachMapRecord(
    const std::function<void(int number, std::span<const std::uint8_t, kMapRecordSize> record)>&
        visit) {
  SettleGroup(*journal_, *files_);  // the file read from its start holds every change
  if (!FileExists(kMapFile)) return;
  RecordFile file;
  OpenRecordFile(file, kMapFile, kMapRecordSize);
  const auto count = static_cast<int>(FileSize(file) / kMapRecordSize);
  // Some records a read, so that a world of many maps takes few reads and
  // little memory.
  constexpr int kRecordsARead = 64;
  std::vector<std::uint8_t> bytes(kRecordsARead * kMapRecordSize);
  for (int first = 1; first <= count; first += kRecordsARead) {
    const int records = std::min(kRecordsARead, count - first + 1);
    const std::span<std::uint8_t> part(bytes.data(),
                                       static_cast<std::size_t>(records) * kMapRecordSize);
    const std::uint64_t offset = RecordOffset(first);
    if (const std::size_t got = ReadBytesAt(file, offset, part); got < part.size()) {
      MapBytes record;  // the file ends before a record it had: error 100, as reading it is
      ReadRecordAt(file, (offset + got) / kMapRecordSize, record);
    }
    for (int k = 0; k < records; ++k) {
      visit(first + k,
            std::span<const std::uint8_t, kMapRecordSize>(
                part.data() + static_cast<std::size_t>(k) * kMapRecordSize, kMapRecordSize));
    }
  }
  CloseRecordFile(file);
}

// A number below 1 names no record: the change fails as reading one past
// the last record does, before anything is written, rather than writing
// over map 1. A part of a record at the end ends it with error 100 too.
bool WorldSession::CommitMap(int number, const MapRecord& before, const MapRecord& after,
                             std::string_view label) {
  const CommitScope scope(*this);
  // Another author's delete since the map was read: its number may name
  // another map now, or none.
  if (journal_->others.maps_removed) return Refuse(journal_->others.author);
  WholeMapCount();
  MapToEdit(number);
  WorldChange change;
  change.label = std::string(label);
  change.history = number;
  SetMapRecordChanges(change, number, before, after);
  return Commit(change);
}

// The record and the number that names it are one change: a stop never
// leaves a record that no position names, nor a position naming no record.
// The count and the position are read under the commit lock: two authors
// making maps at once get two numbers, and a position that another filled
// meanwhile is left to them (0, and RefusedFor names them).
int WorldSession::CreateMap(Position at) {
  const CommitScope scope(*this);
  if (journal_->others.Any() && MapNumberAt(at) != 0) {
    Refuse(journal_->others.author);
    return 0;
  }
  const bool first = !HasMapFile();
  const int count = first ? 0 : WholeMapCount();
  World();
  const int number = count + 1;
  // A history of an earlier map of this number, whose making was undone.
  Forget(number);
  WorldChange change;
  change.label = "new map " + std::to_string(number);
  change.history = kWorldHistory;
  SetMapRecord(change, number, NewMap());
  SetMapCount(change, number);
  change.makes_map_file = first;
  files_->last_map = NewMap();
  SetWorldNumber(change, at, number);
  CommitChange(change, false);
  return number;
}

// Where map is to be written: only the stretches where after differs from
// before, so that what another program changed meanwhile elsewhere in the
// record stays; the whole record is guarded for the undo all the same.
void SetMapRecordChanges(WorldChange& change, int number, const MapRecord& before,
                         const MapRecord& after) {
  MapBytes old_bytes, new_bytes;
  EncodeMapRecord(before, old_bytes);
  EncodeMapRecord(after, new_bytes);
  const std::uint64_t start = RecordOffset(number);
  for (std::size_t i = 0; i < kMapRecordSize;) {
    if (old_bytes[i] == new_bytes[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < kMapRecordSize && old_bytes[end] != new_bytes[end]) ++end;
    change.writes.push_back({DataFile::Maps, start + i,
                             journal::Bytes(new_bytes.begin() + static_cast<long>(i),
                                            new_bytes.begin() + static_cast<long>(end))});
    i = end;
  }
  change.guards.push_back({DataFile::Maps, start, static_cast<std::uint32_t>(kMapRecordSize)});
}

void WorldSession::Subscribe(Listener listener) { listeners_.push_back(std::move(listener)); }

void WorldSession::Tell(const WorldNews& news) {
  for (const Listener& listener : listeners_) listener(news);
}

namespace {

// Whether write changes any byte of the field of size bytes at offset, of
// what read says the file held before.
bool ChangesField(const journal::Write& write, std::uint64_t offset, std::size_t size,
                  const journal::Bytes& before) {
  for (std::uint64_t at = offset; at < offset + size; ++at) {
    if (at < write.offset || at >= write.offset + write.bytes.size()) continue;
    const std::size_t index = static_cast<std::size_t>(at - write.offset);
    if (index >= before.size() || before[index] != write.bytes[index]) return true;
  }
  return false;
}

}  // namespace

// Only the numbers and cells whose bytes differ count: the writes of a
// change may carry unchanged bytes between the changed ones.
WorldNews NewsOf(const journal::ChangePlan& plan, const journal::FileSizes& sizes_before,
                 const journal::ReadBytes& read_before) {
  WorldNews news;
  for (const journal::Write& write : plan.writes) {
    const journal::Bytes before = read_before(write.file, write.offset, write.bytes.size());
    const std::uint64_t end = write.offset + write.bytes.size();
    if (write.file == DataFile::World) {
      for (std::uint64_t at = write.offset / 2 * 2; at < std::min(end, kWorldRecordSize); at += 2) {
        if (!ChangesField(write, at, 2, before)) continue;
        const auto index = static_cast<int>(at / 2);
        news.positions.push_back({index / kWorldRows + 1, index % kWorldRows + 1});
      }
      continue;
    }
    for (std::uint64_t record = write.offset / kMapRecordSize; record * kMapRecordSize < end;
         ++record) {
      const int number = static_cast<int>(record) + 1;
      news.maps.push_back(number);
      // The cells are the record's first 1600 four-byte fields, column by column.
      const std::uint64_t start = record * kMapRecordSize;
      for (std::uint64_t at = start; at < start + kMapCellsBytes && at < end; at += 4) {
        if (at + 4 <= write.offset || !ChangesField(write, at, 4, before)) continue;
        const auto index = static_cast<int>((at - start) / 4);
        news.cells.push_back({number, {index / kMapRows + 1, index % kMapRows + 1}});
      }
    }
  }
  const std::size_t maps = Index(DataFile::Maps);
  news.map_count_changed = plan.sizes_after[maps] != sizes_before[maps];
  news.made_map_file = sizes_before[maps] == kAbsent && plan.sizes_after[maps] != kAbsent;
  return news;
}

// A save stopped between taking MAP.DAT away and putting its new copy in
// place leaves the maps only in the copy.
std::optional<std::string_view> StrandedMapsFile() {
  if (NameIsTaken(kMapFile)) return std::nullopt;
  for (std::string_view name : {kAppendFile, kEditFile}) {
    if (RegularFileSize(name).value_or(0) > 0) return name;
  }
  return std::nullopt;
}
