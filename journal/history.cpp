// The undo and redo histories that a journal's entries make, and the
// entries of a compacted journal that make the same ones.
#include <algorithm>
#include <unordered_map>

#include "journal/journal.h"

namespace journal {
namespace {

// Moves the last step of from onto onto when it is target; false otherwise.
bool MoveLast(std::vector<std::uint64_t>& from, std::vector<std::uint64_t>& onto,
              std::uint64_t target, std::uint64_t sequence) {
  // The stacks hold the sequence of the entry that put a step there, not that of the original
  // change. Change 5 leaves done as [5]; Undo 6 with target 5 leaves undone as [6]; a Redo 7 must
  // then name 6 as its target, and leaves done as [7].
  if (from.empty() || from.back() != target) return false;
  from.pop_back();
  onto.push_back(sequence);
  return true;
}

// Takes target off the history when it is the last step of either stack:
// the step that an undo or a redo was refused; false otherwise.
bool DropLast(History& history, std::uint64_t target) {
  for (std::vector<std::uint64_t>* stack : {&history.done, &history.undone}) {
    if (!stack->empty() && stack->back() == target) {
      stack->pop_back();
      return true;
    }
  }
  return false;
}

}  // namespace

bool StepIsOf(const JournalEntry& entry, std::string_view author) {
  return entry.author.empty() || entry.author == author;
}

void ReplayEntry(Histories& histories, const JournalEntry& entry, std::string_view author) {
  // A Forget counts whoever wrote it, so it empties that history number for every author.
  if (entry.kind == EntryKind::Forget || StepIsOf(entry, author)) ReplayEntry(histories, entry);
}

Histories BuildHistories(const std::vector<JournalEntry>& entries, std::string_view author) {
  Histories histories;
  for (const JournalEntry& entry : entries) ReplayEntry(histories, entry, author);
  // ReplayEntry makes a history for a number even when a Forget or a mismatch leaves it with no
  // steps; those are dropped here.
  std::erase_if(histories, [](const auto& item) {
    return item.second.done.empty() && item.second.undone.empty();
  });
  return histories;
}

void ReplayEntry(Histories& histories, const JournalEntry& entry) {
  // Returns before the lookup below, which would make an empty history for the number.
  if (entry.kind == EntryKind::Applied || entry.kind == EntryKind::Group) return;
  History& history = histories[entry.history];
  bool matched = true;
  switch (entry.kind) {
    case EntryKind::Change:
      history.done.push_back(entry.sequence);
      // A new change ends redo: what was undone before it can no longer be put back.
      history.undone.clear();
      break;
    case EntryKind::Undo:
      matched = MoveLast(history.done, history.undone, entry.target, entry.sequence);
      break;
    case EntryKind::Redo:
      matched = MoveLast(history.undone, history.done, entry.target, entry.sequence);
      break;
    // Unlike Undo, this needs no step on done to move, so a compacted journal can state an undone
    // step by itself.
    case EntryKind::Undone: history.undone.push_back(entry.sequence); break;
    case EntryKind::Forget: matched = false; break;
    case EntryKind::Passed: matched = DropLast(history, entry.target); break;
    case EntryKind::Applied:
    case EntryKind::Group: break;
  }
  // A target that is not on top means the stacks no longer agree with the journal, so both are
  // emptied rather than guessed at. Forget takes the same way out.
  if (!matched) history = History{};
}

Histories BuildHistories(const std::vector<JournalEntry>& entries) {
  Histories histories;
  for (const JournalEntry& entry : entries) ReplayEntry(histories, entry);
  std::erase_if(histories, [](const auto& item) {
    return item.second.done.empty() && item.second.undone.empty();
  });
  return histories;
}

std::vector<JournalEntry> CompactedEntries(const std::vector<JournalEntry>& entries,
                                           std::size_t keep, std::string_view author) {
  // Each author's histories, the compacting author's with the steps of a
  // journal from before authors were written down, which become theirs.
  AuthorHistories authors{{std::string(author), BuildHistories(entries, author)}};
  for (const JournalEntry& entry : entries) {
    if (entry.author.empty() || entry.author == author) continue;
    if (std::none_of(authors.begin(), authors.end(),
                     [&entry](const auto& known) { return known.first == entry.author; })) {
      authors.push_back({entry.author, {}});
    }
  }
  // Starts at 1 because the compacting author's histories are already built. The plain comparison,
  // not StepIsOf, keeps steps with no author from being counted again for the others.
  for (std::size_t a = 1; a < authors.size(); ++a) {
    for (const JournalEntry& entry : entries) {
      if (entry.kind == EntryKind::Forget || entry.author == authors[a].first) {
        ReplayEntry(authors[a].second, entry);
      }
    }
  }
  std::unordered_map<std::uint64_t, const JournalEntry*> by_sequence;
  std::uint64_t last_sequence = 0;
  for (const JournalEntry& entry : entries) {
    by_sequence[entry.sequence] = &entry;
    // The highest, not the last: a compacted journal lists steps by history, so its sequences need
    // not rise from entry to entry.
    last_sequence = std::max(last_sequence, entry.sequence);
  }
  return CompactedEntries(std::move(authors), last_sequence, keep,
                          [&by_sequence](std::uint64_t sequence) -> std::optional<JournalEntry> {
                            return *by_sequence.at(sequence);
                          });
}

std::vector<JournalEntry> CompactedEntries(Histories histories, std::uint64_t last_sequence,
                                           std::size_t keep, const StepEntry& step) {
  // The empty name leaves each entry's own author as it stands.
  return CompactedEntries(AuthorHistories{{"", std::move(histories)}}, last_sequence, keep, step);
}

std::vector<JournalEntry> CompactedEntries(AuthorHistories authors, std::uint64_t last_sequence,
                                           std::size_t keep, const StepEntry& step) {
  // Each further pass follows the loss of one history, so the loop ends. The cut is worked out
  // anew, as the lost steps leave room for older ones elsewhere.
  for (;;) {
    // Within a history both stacks grow with the sequence, so the newest
    // steps of all are the tops of the stacks.
    std::vector<std::uint64_t> steps;
    for (const auto& [name, histories] : authors) {
      for (const auto& [number, history] : histories) {
        steps.insert(steps.end(), history.done.begin(), history.done.end());
        steps.insert(steps.end(), history.undone.begin(), history.undone.end());
      }
    }
    std::sort(steps.begin(), steps.end());
    // With steps 3, 5, 8, 9 and keep 2 this is 8, so 3 and 5 go. The limit is shared by all
    // authors and histories; 0 keeps everything.
    const std::uint64_t oldest_kept = steps.size() > keep ? steps[steps.size() - keep] : 0;

    std::vector<JournalEntry> kept;
    // A history whose step could not be had: by author, then number.
    std::optional<std::pair<std::size_t, std::int32_t>> lost;
    for (std::size_t a = 0; a < authors.size() && !lost; ++a) {
      const std::string& name = authors[a].first;
      const auto keep_steps = [&](std::int32_t number, const std::vector<std::uint64_t>& stack,
                                  EntryKind kind) {
        for (std::uint64_t sequence : stack) {
          if (sequence < oldest_kept || lost) continue;
          std::optional<JournalEntry> entry = step(sequence);
          if (!entry) {
            lost = {a, number};
            return;
          }
          kept.push_back(std::move(*entry));
          // An Undo on the undone stack becomes Undone and a Redo on done becomes Change, since
          // the entries they moved may be gone. The sequence stays, so later targets still match.
          kept.back().kind = kind;
          kept.back().target = 0;
          if (!name.empty()) kept.back().author = name;
        }
      };
      for (const auto& [number, history] : authors[a].second) {
        // Done steps must come first: replaying a Change clears undone, and would wipe any Undone
        // written before it.
        keep_steps(number, history.done, EntryKind::Change);
        keep_steps(number, history.undone, EntryKind::Undone);
      }
    }
    if (lost) {
      // The whole history goes, not just the missing step, so no stack is left with a gap. Erased
      // only here, after the loops over the map have ended.
      authors[lost->first].second.erase(lost->second);
      continue;
    }
    JournalEntry applied;
    applied.kind = EntryKind::Applied;
    // Above every sequence seen, even those of steps that were not kept.
    applied.sequence = last_sequence + 1;
    kept.push_back(applied);
    return kept;
  }
}

}  // namespace journal
