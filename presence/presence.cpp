#include "presence/presence.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// A slot: 'P' and a version, the map (two bytes, low first; 0 for the
// world screen), the world position and the cell (a byte each), the name's
// length and its bytes, zeros after.
constexpr std::size_t kSlotSize = 64;
constexpr std::size_t kNameLength = 40;
constexpr std::uint8_t kInUse = 'P', kVersion = 1;
using SlotBytes = std::array<std::uint8_t, kSlotSize>;
// After a writer's close the slots are looked at again, sooner first: the
// system tells of the close just before it drops the closed file's lock.
constexpr std::chrono::milliseconds kFirstLookAgain{1};
constexpr int kLooksAgain = 6;  // 1, 2, 4 ... 32 ms after the close

SlotBytes Encode(const std::string& name, const Place& place) {
  SlotBytes bytes{};
  bytes[0] = kInUse;
  bytes[1] = kVersion;
  bytes[2] = static_cast<std::uint8_t>(place.map & 0xFF);
  bytes[3] = static_cast<std::uint8_t>((place.map >> 8) & 0xFF);
  bytes[4] = static_cast<std::uint8_t>(place.world.x);
  bytes[5] = static_cast<std::uint8_t>(place.world.y);
  bytes[6] = static_cast<std::uint8_t>(place.cell.x);
  bytes[7] = static_cast<std::uint8_t>(place.cell.y);
  const std::size_t length = std::min(name.size(), kNameLength);
  bytes[8] = static_cast<std::uint8_t>(length);
  std::copy_n(name.begin(), length, bytes.begin() + 9);
  return bytes;
}

bool OnGrid(int x, int y) { return x >= 1 && x <= 80 && y >= 1 && y <= 20; }

// What another editor wrote, taken only when it is whole and in range.
std::optional<Author> Decode(const std::uint8_t* bytes) {
  if (bytes[0] != kInUse || bytes[1] != kVersion) return std::nullopt;
  Author author;
  Place& place = author.place;
  place.map = bytes[2] | (bytes[3] << 8);
  place.world = {bytes[4], bytes[5]};
  place.cell = {bytes[6], bytes[7]};
  if (place.map > 32767 || !OnGrid(place.world.x, place.world.y) ||
      !OnGrid(place.cell.x, place.cell.y)) {
    return std::nullopt;
  }
  const std::size_t length = std::min<std::size_t>(bytes[8], kNameLength);
  author.name.assign(std::max<std::size_t>(length, 1), '?');
  for (std::size_t at = 0; at < length; ++at) {
    const std::uint8_t byte = bytes[9 + at];
    if (byte >= 32 && byte < 127) author.name[at] = static_cast<char>(byte);
  }
  return author;
}

}  // namespace

Presence::~Presence() { Leave(); }

bool Presence::Join(std::string name) {
  name_ = std::move(name);
  mark_.emplace();
  watch_.emplace(std::string(kPresenceFile));
  // The mark before the look for others, and the watch before both: of two
  // editors that start together, the later one sees the earlier one's mark
  // and makes the file, and the earlier one sees the file made.
  if (!watch_->Start() || !mark_->Set()) {
    watch_.reset();
    mark_.reset();
    return false;
  }
  if (mark_->OthersThere()) {
    file_.emplace(std::string(kPresenceFile), kSlotSize);
    if (file_->OpenAndClaim()) {
      WritePlace();
    } else {
      file_.reset();
    }
  }
  ReadOthers();
  return true;
}

bool Presence::Refresh() {
  if (!watch_) return false;
  look_again_.reset();
  const NameWatch::Seen seen = watch_->Take();
  // A file made anew (the one open was removed by hand) is the one the
  // newcomers are in: this editor moves to it.
  if (seen.created && (!file_ || !file_->StillNamed())) {
    file_.emplace(std::string(kPresenceFile), kSlotSize);
    if (file_->OpenAndClaim()) {
      WritePlace();
    } else {
      file_.reset();
    }
  }
  const std::size_t before = others_.size();
  const bool changed = ReadOthers();
  if (seen.closed) {
    looks_left_ = kLooksAgain;
    look_delay_ = kFirstLookAgain;
  } else if (others_.size() < before) {
    looks_left_ = 0;  // the one that closed is gone
  }
  if (looks_left_ > 0) {
    --looks_left_;
    look_again_ = Clock::now() + look_delay_;
    look_delay_ *= 2;
  }
  return changed;
}

bool Presence::ReadOthers() {
  std::vector<Author> others;
  if (file_ && file_->IsOpen()) {
    const std::vector<std::uint8_t> bytes = file_->ReadAll();
    for (std::size_t slot = 0; (slot + 1) * kSlotSize <= bytes.size(); ++slot) {
      if (!file_->HeldByOther(static_cast<int>(slot))) continue;
      if (std::optional<Author> author = Decode(bytes.data() + slot * kSlotSize)) {
        others.push_back(std::move(*author));
      }
    }
  }
  if (others == others_) return false;
  others_ = std::move(others);
  return true;
}

void Presence::Publish(const Place& place) {
  if (place_ == place) return;
  place_ = place;
  WritePlace();
}

void Presence::WritePlace() {
  if (!file_ || !place_) return;
  const SlotBytes bytes = Encode(name_, *place_);
  file_->WriteClaimed(bytes);
}

void Presence::Leave() {
  if (file_) file_->Leave(SlotBytes{});
  file_.reset();
  watch_.reset();
  mark_.reset();
  others_.clear();
}
