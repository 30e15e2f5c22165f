// The journal's format. A journal is a 16-byte header, then entries one
// after another; all numbers little-endian.
//
// Header: "OLMJRNL" 0, version (4 bytes), CRC-32 of the 12 bytes before it.
// Entry:  marker "OLMJ", length of the whole entry (4), the body, CRC-32 of
//         everything before it in the entry (4).
// Body:   kind (1), sequence (8), target (8), history (4), label length (1)
//         and label, the sizes before (2 x 8) and after (2 x 8), the range
//         count (2), then each range: file (1), offset (8),
//         after length (4), after CRC-32 (4), before length (4), before bytes;
//         then the guard count (2) and each guard: file (1), offset (8),
//         length (4), CRC-32 of its bytes after (4).
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "journal/journal.h"

namespace journal {
namespace {

constexpr std::uint8_t kMagic[8] = {'O', 'L', 'M', 'J', 'R', 'N', 'L', 0};
constexpr std::uint32_t kVersion = 1;
constexpr std::uint8_t kMarker[4] = {'O', 'L', 'M', 'J'};
constexpr std::size_t kEntryFrame = 12;  // marker, length, checksum
// No change writes more than a few records; a length beyond this is damage.
constexpr std::uint32_t kLongestEntry = 1u << 24;

void PutNumber(Bytes& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Takes numbers and bytes off the front of a body; any read past its end
// marks the body bad and gives zeros.
class BodyReader {
 public:
  explicit BodyReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t Number(int size) {
    if (!Has(static_cast<std::size_t>(size))) return 0;
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= std::uint64_t{bytes_[used_++]} << (8 * i);
    return value;
  }
  Bytes Take(std::size_t count) {
    if (!Has(count)) return {};
    Bytes taken(bytes_.begin() + static_cast<long>(used_),
                bytes_.begin() + static_cast<long>(used_ + count));
    used_ += count;
    return taken;
  }
  bool Overrun() const { return !sound_; }
  bool Sound() const { return sound_ && used_ == bytes_.size(); }

 private:
  bool Has(std::size_t count) {
    if (bytes_.size() - used_ < count) sound_ = false;
    return sound_;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t used_ = 0;
  bool sound_ = true;
};

bool KnownKind(std::uint64_t kind) {
  return kind >= static_cast<std::uint64_t>(EntryKind::Change) &&
         kind <= static_cast<std::uint64_t>(EntryKind::Group);
}

bool KnownSize(std::uint64_t size) { return size == kAbsent || size < (std::uint64_t{1} << 40); }

ChangedRange DecodeRange(BodyReader& body, bool& sound) {
  ChangedRange range;
  const std::uint64_t file = body.Number(1);
  range.offset = body.Number(8);
  range.after_length = static_cast<std::uint32_t>(body.Number(4));
  range.after_checksum = static_cast<std::uint32_t>(body.Number(4));
  const std::uint64_t before_length = body.Number(4);
  if (file >= kDataFiles || before_length > kLongestEntry) {
    sound = false;
    return range;
  }
  range.file = static_cast<DataFile>(file);
  range.before = body.Take(before_length);
  return range;
}

// The entry in body, when every field of it makes sense.
bool DecodeBody(std::span<const std::uint8_t> bytes, JournalEntry& entry) {
  BodyReader body(bytes);
  const std::uint64_t kind = body.Number(1);
  entry.sequence = body.Number(8);
  entry.target = body.Number(8);
  entry.history = static_cast<std::int32_t>(static_cast<std::uint32_t>(body.Number(4)));
  const Bytes label = body.Take(body.Number(1));
  entry.label.assign(label.begin(), label.end());
  bool sound = KnownKind(kind);
  for (auto& size : entry.sizes_before) size = body.Number(8);
  for (auto& size : entry.sizes_after) size = body.Number(8);
  for (std::size_t file = 0; file < kDataFiles; ++file) {
    sound = sound && KnownSize(entry.sizes_before[file]) && KnownSize(entry.sizes_after[file]);
  }
  const std::uint64_t count = body.Number(2);
  for (std::uint64_t i = 0; i < count && sound && !body.Overrun(); ++i) {
    entry.ranges.push_back(DecodeRange(body, sound));
  }
  const std::uint64_t guards = body.Number(2);
  for (std::uint64_t i = 0; i < guards && sound && !body.Overrun(); ++i) {
    Guard guard;
    const std::uint64_t file = body.Number(1);
    guard.region.offset = body.Number(8);
    guard.region.length = static_cast<std::uint32_t>(body.Number(4));
    guard.checksum = static_cast<std::uint32_t>(body.Number(4));
    sound = sound && file < kDataFiles;
    guard.region.file = static_cast<DataFile>(file % kDataFiles);
    entry.guards.push_back(guard);
  }
  entry.kind = static_cast<EntryKind>(kind);
  return sound && body.Sound() && entry.ranges.size() == count && entry.guards.size() == guards;
}

// The entry that starts at bytes' first byte, and its length; 0 when none does.
std::size_t DecodeEntryAt(std::span<const std::uint8_t> bytes, JournalEntry& entry) {
  if (bytes.size() < kEntryFrame || !std::equal(kMarker, kMarker + 4, bytes.begin())) return 0;
  BodyReader frame(bytes.subspan(4, 4));
  const auto length = static_cast<std::size_t>(frame.Number(4));
  if (length < kEntryFrame || length > kLongestEntry || length > bytes.size()) return 0;
  BodyReader stored(bytes.subspan(length - 4, 4));
  if (stored.Number(4) != Checksum(bytes.first(length - 4))) return 0;
  entry = JournalEntry{};
  return DecodeBody(bytes.subspan(8, length - kEntryFrame), entry) ? length : 0;
}

// Whether bytes, which hold no sound entry, are the start of one that was
// never written whole: its marker, or as much of it as there is, a length
// that does not end before them, and the kind of a step, when they reach it.
bool CutShort(std::span<const std::uint8_t> bytes) {
  const std::size_t marker = std::min<std::size_t>(bytes.size(), 4);
  if (!std::equal(kMarker, kMarker + marker, bytes.begin())) return false;
  if (bytes.size() >= 8 && BodyReader(bytes.subspan(4, 4)).Number(4) < bytes.size()) return false;
  if (bytes.size() <= 8) return true;
  const auto kind = static_cast<EntryKind>(bytes[8]);
  return kind == EntryKind::Change || kind == EntryKind::Undo || kind == EntryKind::Redo ||
         kind == EntryKind::Group;
}

}  // namespace

std::uint32_t Checksum(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(::crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

Bytes EncodeHeader() {
  Bytes header(kMagic, kMagic + 8);
  PutNumber(header, kVersion, 4);
  PutNumber(header, Checksum(header), 4);
  return header;
}

Bytes EncodeEntry(const JournalEntry& entry) {
  Bytes out(kMarker, kMarker + 4);
  PutNumber(out, 0, 4);  // the length, filled in below
  PutNumber(out, static_cast<std::uint64_t>(entry.kind), 1);
  PutNumber(out, entry.sequence, 8);
  PutNumber(out, entry.target, 8);
  PutNumber(out, static_cast<std::uint32_t>(entry.history), 4);
  const std::size_t label_length = std::min<std::size_t>(entry.label.size(), 255);
  PutNumber(out, label_length, 1);
  out.insert(out.end(), entry.label.begin(), entry.label.begin() + static_cast<long>(label_length));
  for (std::uint64_t size : entry.sizes_before) PutNumber(out, size, 8);
  for (std::uint64_t size : entry.sizes_after) PutNumber(out, size, 8);
  PutNumber(out, entry.ranges.size(), 2);
  for (const ChangedRange& range : entry.ranges) {
    PutNumber(out, static_cast<std::uint64_t>(range.file), 1);
    PutNumber(out, range.offset, 8);
    PutNumber(out, range.after_length, 4);
    PutNumber(out, range.after_checksum, 4);
    PutNumber(out, range.before.size(), 4);
    out.insert(out.end(), range.before.begin(), range.before.end());
  }
  PutNumber(out, entry.guards.size(), 2);
  for (const Guard& guard : entry.guards) {
    PutNumber(out, static_cast<std::uint64_t>(guard.region.file), 1);
    PutNumber(out, guard.region.offset, 8);
    PutNumber(out, guard.region.length, 4);
    PutNumber(out, guard.checksum, 4);
  }
  const std::uint64_t length = out.size() + 4;
  for (int i = 0; i < 4; ++i)
    out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  PutNumber(out, Checksum(out), 4);
  return out;
}

JournalContents ReadJournal(std::span<const std::uint8_t> bytes) {
  JournalContents contents;
  const Bytes header = EncodeHeader();
  if (bytes.size() < kHeaderSize || !std::equal(header.begin(), header.end(), bytes.begin())) {
    contents.foreign = true;
    return contents;
  }
  std::size_t at = kHeaderSize;
  contents.sound_end = at;
  while (at < bytes.size()) {
    JournalEntry entry;
    const std::size_t length = DecodeEntryAt(bytes.subspan(at), entry);
    if (length == 0) {
      ++contents.damaged_bytes;  // this byte starts no sound entry: look at the next
      ++at;
      continue;
    }
    contents.entries.push_back(std::move(entry));
    at += length;
    contents.sound_end = at;
  }
  const std::span<const std::uint8_t> tail = bytes.subspan(contents.sound_end);
  contents.damaged_tail = tail.size();
  contents.tail_cut_short = !tail.empty() && CutShort(tail);
  return contents;
}

JournalContents ReadJournal(std::span<const std::uint8_t> bytes, const FileLayout& layout) {
  JournalContents contents = ReadJournal(bytes);
  std::erase_if(contents.entries, [&](const JournalEntry& entry) {
    if (EntryFits(entry, layout)) return false;
    contents.damaged_bytes += EncodeEntry(entry).size();
    return true;
  });
  return contents;
}

bool LastChangeNeverReachedDisk(const JournalContents& contents) {
  return !contents.foreign && contents.tail_cut_short &&
         contents.damaged_bytes == contents.damaged_tail && UnconfirmedChange(contents) == nullptr;
}

}  // namespace journal
