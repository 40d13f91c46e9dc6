// A stored value shown in a field and written back: its own bytes kept when it was not edited.
#include "storedtext.h"

QByteArray storedText(const QString &shown, const QByteArray &stored)
{
    return shown == QString::fromUtf8(stored) ? stored : shown.toUtf8();
}
