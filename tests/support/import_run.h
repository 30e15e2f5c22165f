// import run in the test's process, as the command line runs it, for the
// sweeps that fail or cut its file steps: the text form of a world laid
// down in text/, imported over the world of the current directory.
#pragma once

#include <functional>

#include "commands/commands.h"
#include "tests/support/failure_sweep.h"

// Writes world's text form into text/ (made anew), then calls arm and runs
// import --force text . (the current directory): a failed import ends with
// its exit code and one line.
Outcome RunImportOf(const WorldData& world, const std::function<void()>& arm);

// Whether an import stopped halfway here, as check finds it: a whole plan
// left for the next start, or, into a world with a journal, its change of
// the journal cut short; the files perhaps half old and half new.
bool ImportLeftHalfway();
// What the next start does before the editor draws: finishes or drops an
// import's plan, then completes or rolls back the journal's last change.
void NextStartAfterImport();
