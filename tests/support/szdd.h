// SZDD files made by writers other than ours: Debian's mscompress and msexpand, and a literal-only
// writer for the tiny inputs that mscompress gets wrong.
#pragma once

#include <QByteArray>
#include <QString>

namespace Szdd {

// The SZDD form of `data` with every byte a literal (control byte 0xFF before each group of 8).
QByteArray literal(const QByteArray &data);

// `data` compressed by mscompress (wrong below 16 bytes); empty when mscompress failed.
QByteArray mscompress(const QByteArray &data);

// The file `path` expanded by msexpand; empty when msexpand failed.
QByteArray msexpand(const QString &path);

} // namespace Szdd
