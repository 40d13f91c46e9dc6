// A stored value shown in a field and written back: its own bytes kept when it was not edited.
#pragma once

#include <QByteArray>
#include <QString>

// The settings file may hold bytes that are not UTF-8 (a folder named in another encoding);
// shown, they become replacement characters. Written back unedited, `stored` is kept as it is;
// edited, the field's text is stored as UTF-8.
QByteArray storedText(const QString &shown, const QByteArray &stored);
