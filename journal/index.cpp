// The journal as start-up keeps it: where each step lies and its label,
// and the stretches of sound entries, rather than the entries themselves.
#include <algorithm>

#include "journal/journal.h"

namespace journal {

void StepIndex::Add(std::uint64_t sequence, std::string_view label, EntryPlace place) {
  // Steps in a row mostly share their label: the last one is tried first.
  std::uint32_t number = steps_.empty() ? 0 : steps_.back().label;
  if (steps_.empty() || labels_[number] != label) {
    auto named = label_numbers_.find(label);
    if (named == label_numbers_.end()) {
      named = label_numbers_.emplace(label, static_cast<std::uint32_t>(labels_.size())).first;
      labels_.emplace_back(label);
    }
    number = named->second;
  }
  if (!steps_.empty() && steps_.back().sequence >= sequence) sorted_ = false;
  steps_.push_back({sequence, place, number});
}

StepIndex::Step* StepIndex::Lookup(std::uint64_t sequence) {
  if (!sorted_) {
    // Stable, so that of two steps with one sequence the later stays last.
    std::stable_sort(steps_.begin(), steps_.end(),
                     [](const Step& a, const Step& b) { return a.sequence < b.sequence; });
    sorted_ = true;
  }
  // A walk up a history's stack asks for steps in order, each with the one
  // before it: the next is as a rule the last found, or a few places on.
  const std::size_t near = last_found_ > 0 ? last_found_ - 1 : 0;
  for (std::size_t at = near; at < steps_.size() && at < near + 8; ++at) {
    if (steps_[at].sequence > sequence) break;
    const bool last_of_it = at + 1 == steps_.size() || steps_[at + 1].sequence != sequence;
    if (steps_[at].sequence == sequence && last_of_it) {
      last_found_ = at;
      return &steps_[at];
    }
  }
  const auto after = std::upper_bound(
      steps_.begin(), steps_.end(), sequence,
      [](std::uint64_t wanted, const Step& step) { return wanted < step.sequence; });
  if (after == steps_.begin() || std::prev(after)->sequence != sequence) return nullptr;
  last_found_ = static_cast<std::size_t>(std::prev(after) - steps_.begin());
  return &*std::prev(after);
}

const EntryPlace* StepIndex::Find(std::uint64_t sequence) {
  const Step* step = Lookup(sequence);
  return step == nullptr ? nullptr : &step->place;
}

void StepIndex::Move(std::uint64_t sequence, EntryPlace place) {
  if (Step* step = Lookup(sequence)) step->place = place;
}

void StepIndex::MoveAll(const std::function<EntryPlace(EntryPlace)>& move) {
  for (Step& step : steps_) step.place = move(step.place);
}

std::string_view StepIndex::Label(std::uint64_t sequence) {
  const Step* step = Lookup(sequence);
  return step == nullptr ? std::string_view() : std::string_view(labels_[step->label]);
}

void StepIndex::Clear() {
  steps_.clear();
  sorted_ = true;
  last_found_ = 0;
  labels_.clear();
  label_numbers_.clear();
}

void JournalStretches::Add(EntryPlace place) {
  JournalStretch* last = stretches_.empty() ? nullptr : &stretches_.back();
  if (last == nullptr || last->offset + last->length != place.offset) {
    stretches_.push_back({place.offset, 0, 0, 0});
    last = &stretches_.back();
  }
  last->length += place.length;
  ++last->entries;
  last->checksums ^= place.checksum;
}

void JournalStretches::JoinAt(std::uint64_t offset) {
  JournalStretch joined{offset, 0, 0, 0};
  for (const JournalStretch& stretch : stretches_) {
    joined.length += stretch.length;
    joined.entries += stretch.entries;
    joined.checksums ^= stretch.checksums;
  }
  stretches_.clear();
  if (joined.entries > 0) stretches_.push_back(joined);
}

}  // namespace journal
