// The system's reason for a failed call.
#include "errortext.h"

#include <cstring>

QString errorText(int error)
{
    if (error == 0)
        return QString();
    QString text = QString::fromLocal8Bit(std::strerror(error));
    // "Connection refused" starts a sentence; after a colon it reads in lower case. A reason that
    // starts with a name or an abbreviation ("I/O error") keeps its case.
    if (text.size() > 1 && text[0].isUpper() && text[1].isLower())
        text[0] = text[0].toLower();
    return text;
}
