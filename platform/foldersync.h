// Syncing a folder, so that a rename into it lasts a power cut.
#pragma once

// Syncs the folder `path` names to disk; a folder that cannot be opened or synced (a file system
// that does not sync folders) is left as it is, since nothing more can be done for it.
void syncFolder(const char *path);

// Syncs the folder that holds the file `path` names (up to its last '/'; "." without one).
void syncFolderOf(const char *path);
