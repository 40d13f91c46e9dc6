// The directory test and the creation of a directory with all its missing parents.
#pragma once

#include "platform/core/shortstring.h"

// The directory part of a path: up to and including its last '/'; empty when there is none.
ShortString directoryPart(const ShortString &path);

// Whether a directory exists at `path`; a trailing '/' makes no difference.
bool DirExists(const ShortString &path);

// Creates `path` and every missing parent, parent first; stops at the root and at an existing
// directory. Throws EInOutError when a directory cannot be created.
void MakeDirPath(const ShortString &path);
