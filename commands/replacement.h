// Inside the commands library: WORLD.DAT and MAP.DAT replaced as one change.
//
// The new files are written as replacements of the old (WORLD.NEW, MAP.NEW)
// through the file layer's protocol and flushed; then a small plan,
// IMPORT.JNL, says what is to be done, and once it is on disk the change is
// made: MAP.NEW becomes MAP.DAT (or MAP.DAT goes, for a world without one),
// WORLD.NEW becomes WORLD.DAT, the editor's journal of the old files goes,
// and then the plan.
// A stop before the plan is whole leaves the old files; a stop after it
// leaves a change that FinishInterruptedImport completes, since each of its
// steps can be taken again. Between the two renames a reader sees the new
// MAP.DAT with the old WORLD.DAT: the commands refuse to read the world then.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "commands/commands.h"

struct RecordFile;

// The new MAP.DAT as it is written: bytes appended in order, gathered into
// large writes.
class NewMapFile {
 public:
  explicit NewMapFile(RecordFile& file) : file_(file) {}
  NewMapFile(const NewMapFile&) = delete;
  NewMapFile& operator=(const NewMapFile&) = delete;
  void Append(std::span<const std::uint8_t> bytes);
  void WriteGathered();  // what is gathered goes to the file

 private:
  RecordFile& file_;
  std::uint64_t written_ = 0;
  Bytes gathered_;
};

// The directory holds a whole plan that is not yet carried out.
bool ImportStoppedHalfway(int directory);

// Writes the bytes of the new MAP.DAT, all of them in order.
using MapsWriter = std::function<void(NewMapFile& maps)>;

// Replaces the world files in the current directory by world (WORLD.DAT's
// bytes) and what write_maps writes, or no MAP.DAT when it is empty; the
// caller has made sure that they may replace what is there. The editor's
// lock is held.
void ReplaceWorldFiles(const Bytes& world, const MapsWriter& write_maps);
