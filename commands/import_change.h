// Inside the commands library: an import into a world that has an edit
// journal, made as one change of that journal.
//
// The new bytes are written in place through the journal's protocol, as an
// edit is: the entry with the bytes it replaces is durable first, so that a
// stop at any point is completed or rolled back by the next start, and the
// world screen's undo takes the import back ("import"), with the history
// before it kept. A world that the journal's entries cannot describe (a new
// WORLD.DAT of another size than its grid, an old one shorter than it, no
// MAP.DAT on one side, a part of a record at MAP.DAT's end) is replaced as a
// whole as before.
#pragma once

#include <functional>

#include "commands/commands.h"

// Reads the text form again and hands each map to the sink, in order;
// throws CommandError when the form changed since it was checked.
using MapsReader = std::function<void(const RecordSink& record)>;

// Makes the import in the current directory as a change of JOURNAL.DAT;
// false, with nothing written, when there is no journal or the change does
// not fit it. The editor's lock is held, and the caller has made sure that
// the files may be replaced. A failed step is a CommandError that names
// directory, as the user gave it.
bool ImportAsChange(const WorldOutline& world, const Bytes& world_file, const MapsReader& read_maps,
                    const std::string& directory);
