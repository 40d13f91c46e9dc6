// Names derived from the program's own path, and where the program keeps its files.
#pragma once

#include <QString>

// `path` with its extension replaced by `extension` (".ini"); the extension is the text from the
// last '.' after the last '/'; a name without one gets `extension` appended.
QString changeFileExt(const QString &path, const QString &extension);

// The file name without its directory.
QString extractFileName(const QString &path);

// The directory part, up to and including the last '/'; empty when there is none.
QString extractFilePath(const QString &path);

// An XDG base folder: the absolute path in environment variable `variable`, else the home folder
// + `fallback` ("/.config"); a relative value is invalid and ignored, as the XDG rules say.
QString xdgHome(const char *variable, const QString &fallback);

// $XDG_CONFIG_HOME, by default ~/.config.
QString xdgConfigHome();

// The files a program keeps, found from its own path.
struct ProgramFiles
{
    QString settings; // the settings file (".ini")
    QString key;      // the cipher key file (".key")
    QString help;     // the help file (".hlp")
    // The settings a first start copies to `settings`; empty for a program that keeps its files
    // beside itself.
    QString defaultSettings;
};

// A program in /usr/bin or /usr/local/bin (a package's, or one installed there by hand: folders
// no user writes to) keeps its settings and key in `configHome`/NAME/ and finds its help and its
// default settings in the share/NAME/ folder beside that bin. A program anywhere else keeps all
// three beside itself: its path with the extension replaced.
ProgramFiles programFiles(const QString &programPath, const QString &configHome = xdgConfigHome());

// For a program that keeps its files in the user's config folder: makes the settings file's
// folder, private to the user, with its missing parents, and the settings file from
// `files.defaultSettings` when there is nothing of that name yet (not even a link). True when the
// settings can be saved there; false when the folder or the copy could not be made (the first
// save then says where).
bool provideSettings(const ProgramFiles &files);
