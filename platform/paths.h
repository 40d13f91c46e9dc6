// Names derived from the program's own path.
#pragma once

#include <QString>

// `path` with its extension replaced by `extension` (".ini"); the extension is the text from the
// last '.' after the last '/'; a name without one gets `extension` appended.
QString changeFileExt(const QString &path, const QString &extension);

// The file name without its directory.
QString extractFileName(const QString &path);

// The directory part, up to and including the last '/'; empty when there is none.
QString extractFilePath(const QString &path);
