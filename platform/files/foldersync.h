// Syncing a folder, so that a rename into it lasts a power cut.
#pragma once

// Syncs the folder `path` names (the file system's bytes, never decoded) to disk. False, with
// errno set, when it cannot be opened or synced (a file system that does not sync folders says
// EINVAL); a caller with nothing more to do for it may ignore that.
bool syncFolder(const char *path);

// Syncs the folder that holds the file `path` names (up to its last '/'; "." without one), as
// syncFolder does.
bool syncFolderOf(const char *path);
