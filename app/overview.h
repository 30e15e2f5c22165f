// The overview's miniatures: what each map looks like from afar, kept from
// one drawing of the world screen to the next and brought up to date from
// the session's news of each change, so that only the maps a change touched
// are read again.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "format/map_record.h"
#include "session/world_session.h"

// What a map looks like from afar: its most common background, its most
// common glyph and its most common foreground, each counted on its own
// (a tie goes to the lower value).
MapCell MiniatureOf(const MapRecord& map);
// The same from a record's bytes as MAP.DAT holds them.
MapCell MiniatureOf(std::span<const std::uint8_t, kMapRecordSize> record);

class KeptMiniatures {
 public:
  // Listens to the session's news from now on.
  explicit KeptMiniatures(WorldSession& session);
  KeptMiniatures(const KeptMiniatures&) = delete;
  KeptMiniatures& operator=(const KeptMiniatures&) = delete;

  // Map k's miniature at [k - 1], for each whole record of MAP.DAT. The first
  // time, and after ForgetAll, every map is read; else only those changed
  // since. Valid until the next change.
  std::span<const MapCell> Current();
  // The files may have changed in any way, with no news of it (another
  // program wrote them): everything is read again at the next Current.
  void ForgetAll();

  struct Kept;  // what the listener and Current share

 private:
  std::span<const MapCell> Update();

  WorldSession& session_;
  std::shared_ptr<Kept> kept_;
};
