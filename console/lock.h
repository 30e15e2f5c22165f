// One editor per world: two editors in one directory would each rewrite
// MAP.DAT from their own copy and throw away the other's maps.
#pragma once

// Takes an exclusive lock on the current directory for the rest of the run.
// It creates no file, and the system drops it when the process ends, however
// it ends. False only when another process holds it; when the lock cannot be
// had for any other reason (a file system without locks, a directory that
// does not open for reading) the editor runs without one.
bool LockWorldDirectory();

// Gives the lock back; for tests, since the end of the process does it otherwise.
void UnlockWorldDirectory();
