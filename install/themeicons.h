// The program's icon in the user's icon theme, from the installer's own resources.
#pragma once

#include <QString>

// Copies every size of the icon (":/icons/hicolor/SIZE/apps/NAME") into
// `dataHome`/icons/hicolor; false when one could not be written.
bool installThemeIcons(const QString &dataHome);
