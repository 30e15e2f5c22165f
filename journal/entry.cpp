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
//         length (4), CRC-32 of its bytes after (4); then, for a step whose
//         author is known, the author's length (1) and name. An entry of an
//         earlier journal ends at its guards, and reads as one with no author.
#include <zlib.h>

#include <algorithm>
#include <array>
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
    const std::uint8_t* at = bytes_.data() + used_;
    used_ += static_cast<std::size_t>(size);
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= std::uint64_t{at[i]} << (8 * i);
    return value;
  }
  Bytes Take(std::size_t count) {
    if (!Has(count)) return {};
    Bytes taken(bytes_.begin() + static_cast<long>(used_),
                bytes_.begin() + static_cast<long>(used_ + count));
    used_ += count;
    return taken;
  }
  void TakeInto(std::size_t count, Bytes& into) {
    if (!Has(count)) return;
    into.assign(bytes_.begin() + static_cast<long>(used_),
                bytes_.begin() + static_cast<long>(used_ + count));
    used_ += count;
  }
  void TakeInto(std::size_t count, std::string& into) {
    if (!Has(count)) return;
    into.assign(bytes_.begin() + static_cast<long>(used_),
                bytes_.begin() + static_cast<long>(used_ + count));
    used_ += count;
  }
  bool Overrun() const { return !sound_; }
  bool AtEnd() const { return used_ == bytes_.size(); }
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
         kind <= static_cast<std::uint64_t>(EntryKind::Passed);
}

bool KnownSize(std::uint64_t size) { return size == kAbsent || size < (std::uint64_t{1} << 40); }

// Into range, whose bytes keep their room: a scan decodes every entry into
// the same one.
void DecodeRange(BodyReader& body, bool& sound, ChangedRange& range) {
  const std::uint64_t file = body.Number(1);
  range.offset = body.Number(8);
  range.after_length = static_cast<std::uint32_t>(body.Number(4));
  range.after_checksum = static_cast<std::uint32_t>(body.Number(4));
  const std::uint64_t before_length = body.Number(4);
  range.file = DataFile::Maps;
  range.before.clear();
  if (file >= kDataFiles || before_length > kLongestEntry) {
    sound = false;
    return;
  }
  range.file = static_cast<DataFile>(file);
  body.TakeInto(before_length, range.before);
}

// The entry in body, when every field of it makes sense.
bool DecodeBody(std::span<const std::uint8_t> bytes, JournalEntry& entry) {
  BodyReader body(bytes);
  const std::uint64_t kind = body.Number(1);
  entry.sequence = body.Number(8);
  entry.target = body.Number(8);
  entry.history = static_cast<std::int32_t>(static_cast<std::uint32_t>(body.Number(4)));
  entry.label.clear();
  body.TakeInto(body.Number(1), entry.label);
  bool sound = KnownKind(kind);
  for (auto& size : entry.sizes_before) size = body.Number(8);
  for (auto& size : entry.sizes_after) size = body.Number(8);
  for (std::size_t file = 0; file < kDataFiles; ++file) {
    sound = sound && KnownSize(entry.sizes_before[file]) && KnownSize(entry.sizes_after[file]);
  }
  const std::uint64_t count = body.Number(2);
  std::size_t ranges = 0;
  for (std::uint64_t i = 0; i < count && sound && !body.Overrun(); ++i) {
    if (ranges == entry.ranges.size()) entry.ranges.emplace_back();
    DecodeRange(body, sound, entry.ranges[ranges++]);
  }
  entry.ranges.resize(ranges);
  const std::uint64_t guards = body.Number(2);
  entry.guards.clear();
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
  entry.author.clear();
  if (sound && !body.Overrun() && !body.AtEnd()) {
    body.TakeInto(body.Number(1), entry.author);
    sound = !entry.author.empty();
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
  return DecodeBody(bytes.subspan(8, length - kEntryFrame), entry) ? length : 0;
}

std::uint32_t StoredChecksum(std::span<const std::uint8_t> entry) {
  return static_cast<std::uint32_t>(BodyReader(entry.last(4)).Number(4));
}

// The first bytes of a damaged tail that CutShort looks at.
constexpr std::size_t kTailLook = 9;

// Whether the size bytes that start with first, which hold no sound entry,
// are the start of one that was never written whole: its marker, or as much
// of it as there is, a length that does not end before them, and the kind
// of a step, when they reach it.
bool CutShort(std::span<const std::uint8_t> first, std::uint64_t size) {
  const std::size_t marker = static_cast<std::size_t>(std::min<std::uint64_t>(size, 4));
  if (first.size() < std::min<std::uint64_t>(size, kTailLook)) return false;
  if (!std::equal(kMarker, kMarker + marker, first.begin())) return false;
  if (size >= 8 && BodyReader(first.subspan(4, 4)).Number(4) < size) return false;
  if (size <= 8) return true;
  const auto kind = static_cast<EntryKind>(first[8]);
  return kind == EntryKind::Change || kind == EntryKind::Undo || kind == EntryKind::Redo ||
         kind == EntryKind::Group;
}

}  // namespace

namespace {

// CRC-32 sixteen bytes a step ("slicing by 16"): zlib's own is made for long
// buffers and takes a byte at a time over short ones, and a journal is tens
// of thousands of entries of a hundred bytes, each checked at every start.
// Table k gives the CRC of a byte followed by k zero bytes.
using ChecksumTables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr ChecksumTables MakeChecksumTables() {
  ChecksumTables tables{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    tables[0][byte] = crc;
  }
  for (std::size_t k = 1; k < 16; ++k) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const std::uint32_t before = tables[k - 1][byte];
      tables[k][byte] = (before >> 8) ^ tables[0][before & 0xFF];
    }
  }
  return tables;
}

constexpr ChecksumTables kChecksumTables = MakeChecksumTables();

std::uint32_t Word(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
}

std::uint32_t ShortChecksum(std::span<const std::uint8_t> bytes) {
  const auto& t = kChecksumTables;
  std::uint32_t crc = 0xFFFFFFFFu;
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 16; left -= 16, at += 16) {
    const std::uint32_t a = Word(at) ^ crc, b = Word(at + 4), c = Word(at + 8), d = Word(at + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
  }
  for (; left > 0; --left, ++at) crc = (crc >> 8) ^ t[0][(crc ^ *at) & 0xFF];
  return ~crc;
}

// Past this, zlib's is the faster.
constexpr std::size_t kShortChecksum = 4096;

}  // namespace

std::uint32_t Checksum(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kShortChecksum) return ShortChecksum(bytes);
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
  if (!entry.author.empty()) {
    const std::size_t author_length = std::min<std::size_t>(entry.author.size(), 255);
    PutNumber(out, author_length, 1);
    out.insert(out.end(), entry.author.begin(),
               entry.author.begin() + static_cast<long>(author_length));
  }
  const std::uint64_t length = out.size() + 4;
  for (int i = 0; i < 4; ++i)
    out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  PutNumber(out, Checksum(out), 4);
  return out;
}

JournalContents ScanJournal(const JournalBytesFrom& bytes_from, std::uint64_t size,
                            const FileLayout* layout,
                            const std::function<void(const JournalEntry&, EntryPlace)>& take) {
  JournalContents contents;
  const Bytes header = EncodeHeader();
  const std::span<const std::uint8_t> start = bytes_from(0, kHeaderSize);
  if (start.size() < kHeaderSize || !std::equal(header.begin(), header.end(), start.begin())) {
    contents.foreign = true;
    return contents;
  }
  std::uint64_t at = kHeaderSize;
  contents.sound_end = at;
  JournalEntry entry;  // every entry is decoded into this one, which keeps its room
  while (at < size) {
    std::span<const std::uint8_t> bytes = bytes_from(at, kEntryFrame);
    std::size_t length = 0;
    if (bytes.size() >= kEntryFrame && std::equal(kMarker, kMarker + 4, bytes.begin())) {
      const auto stated = static_cast<std::size_t>(BodyReader(bytes.subspan(4, 4)).Number(4));
      if (stated >= kEntryFrame && stated <= kLongestEntry && stated <= size - at) {
        if (bytes.size() < stated) bytes = bytes_from(at, stated);
        length = DecodeEntryAt(bytes.first(std::min(bytes.size(), stated)), entry);
      }
    }
    if (length == 0) {
      ++contents.damaged_bytes;  // this byte starts no sound entry: look at the next
      ++at;
      continue;
    }
    const EntryPlace place{at, static_cast<std::uint32_t>(length),
                           StoredChecksum(bytes.first(length))};
    at += length;
    contents.sound_end = at;
    if (layout != nullptr && !EntryFits(entry, *layout)) {
      contents.damaged_bytes += length;  // whole, yet it may harm the files
      continue;
    }
    take(entry, place);
  }
  contents.damaged_tail = size - contents.sound_end;
  if (contents.damaged_tail > 0) {
    contents.tail_cut_short =
        CutShort(bytes_from(contents.sound_end, kTailLook), contents.damaged_tail);
  }
  return contents;
}

namespace {

JournalContents ReadWhole(std::span<const std::uint8_t> bytes, const FileLayout* layout) {
  std::vector<JournalEntry> entries;
  JournalContents contents = ScanJournal(
      [bytes](std::uint64_t at, std::size_t) {
        return bytes.subspan(static_cast<std::size_t>(std::min<std::uint64_t>(at, bytes.size())));
      },
      bytes.size(), layout,
      [&entries](const JournalEntry& entry, EntryPlace) { entries.push_back(entry); });
  contents.entries = std::move(entries);
  return contents;
}

}  // namespace

JournalContents ReadJournal(std::span<const std::uint8_t> bytes) {
  return ReadWhole(bytes, nullptr);
}

JournalContents ReadJournal(std::span<const std::uint8_t> bytes, const FileLayout& layout) {
  return ReadWhole(bytes, &layout);
}

std::optional<JournalEntry> EntryAt(std::span<const std::uint8_t> bytes, EntryPlace place,
                                    const FileLayout& layout) {
  JournalEntry entry;
  if (bytes.size() != place.length || DecodeEntryAt(bytes, entry) != place.length ||
      StoredChecksum(bytes) != place.checksum || !EntryFits(entry, layout)) {
    return std::nullopt;
  }
  return entry;
}

bool StretchHolds(std::span<const std::uint8_t> bytes, const JournalStretch& stretch) {
  if (bytes.size() != stretch.length) return false;
  JournalEntry entry;
  std::uint64_t entries = 0;
  std::uint32_t checksums = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = DecodeEntryAt(bytes.subspan(at), entry);
    if (length == 0) return false;
    ++entries;
    checksums ^= StoredChecksum(bytes.subspan(at, length));
    at += length;
  }
  return entries == stretch.entries && checksums == stretch.checksums;
}

JournalTail ReadJournalTail(std::span<const std::uint8_t> bytes, const FileLayout& layout) {
  JournalTail tail;
  std::size_t at = 0;
  while (at < bytes.size()) {
    JournalEntry entry;
    const std::size_t length = DecodeEntryAt(bytes.subspan(at), entry);
    if (length == 0 || !EntryFits(entry, layout)) break;
    tail.entries.push_back(std::move(entry));
    at += length;
    tail.ends.push_back(at);
  }
  tail.left = bytes.size() - at;
  return tail;
}

bool EndsWithAppliedMark(std::span<const std::uint8_t> last_bytes) {
  for (std::size_t at = last_bytes.size() < kEntryFrame ? 0 : last_bytes.size() - kEntryFrame;
       at-- > 0;) {
    if (!std::equal(kMarker, kMarker + 4, last_bytes.begin() + static_cast<long>(at))) continue;
    JournalEntry entry;
    const std::span<const std::uint8_t> from = last_bytes.subspan(at);
    if (DecodeEntryAt(from, entry) == from.size()) {
      return entry.kind == EntryKind::Applied && entry.ranges.empty() && entry.guards.empty();
    }
  }
  return false;
}

bool LastChangeNeverReachedDisk(const JournalContents& contents) {
  return !contents.foreign && contents.tail_cut_short &&
         contents.damaged_bytes == contents.damaged_tail && UnconfirmedChange(contents) == nullptr;
}

}  // namespace journal
