// TransferNames: whether a URL and a local name can be used for a transfer as they stand.
#pragma once

#include <QByteArray>
#include <QString>

namespace TransferNames {

// The URL as it is sent: the blanks around it gone, its scheme in lower case, and what a URL
// cannot hold (blanks, letters beyond ASCII) percent-encoded.
QByteArray urlToSend(const QString &typedUrl);

// Why a transfer between `typedUrl` and the local file `local` (its bytes) must not start, as the
// log and the status line say it; empty when it may. A name is never cut or sent with a line
// break in it: the request could name another page or carry headers nobody wrote, and a cut
// local name is another file. A URL the component would refuse or misread is refused too, before
// a question is asked or a folder made.
QString refusal(const QString &typedUrl, const QByteArray &local);

// Whether `name` is an ordinary file: one a send can read (not a folder, a device or nothing).
bool isOrdinaryFile(const QByteArray &name);

} // namespace TransferNames
