// Who may be in a world at once: any number of editors, which put their
// changes in one order through the commit lock (files/shared.h), or one
// command that replaces the files whole (import), alone.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Takes an exclusive lock for the rest of the run on the current directory,
// on the directory that each of data_files really lies in, where a symbolic
// link leads elsewhere, and on each of data_files that is there, by its
// identity (device and inode), so that two editors cannot reach the same
// files through links, symbolic or hard. It creates no file, and the system
// drops it when the process ends, however it ends. False only when another process holds one
// of the locks; a lock that cannot be had for any other reason (a file
// system without locks, a directory that does not open for reading) is done
// without.
bool LockWorldDirectories(std::initializer_list<std::string_view> data_files);
// The same locks shared, for an editor: a second and a third editor join,
// while LockWorldDirectories is refused as long as any of them runs. Each
// is also marked, for WorldLockHeld, as an editor present.
bool JoinWorldDirectories(std::initializer_list<std::string_view> data_files);

// Gives the locks back; for tests, since the end of the process does it otherwise.
void UnlockWorldDirectories();

// Whether another process (an editor, an import) holds a lock of the world
// in directory: its own, that of a directory that one of data_files leads
// to through a link, or that of one of the files themselves. Looks by taking a shared lock for a
// moment, which LockWorldDirectories waits out, so a look never keeps an editor out. False when the
// file system has no locks.
bool WorldLockHeld(const std::string& directory,
                   std::initializer_list<std::string_view> data_files);
