// SZDD files from the independent writers.
#include "szdd.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace Szdd {

// Builds SZDD data in memory, and runs two external programs to compress and expand it. literal()
// writes a 14-byte header, with the size in its last four bytes, low byte first, then groups of up
// to eight bytes: 10 bytes of data take two control bytes and give 26 in all.
QByteArray literal(const QByteArray &data)
{
    QByteArray out("SZDD\x88\xF0\x27\x33", 8);
    out += 'A';
    out += '\0';
    const quint32 size = quint32(data.size());
    for (int shift = 0; shift < 32; shift += 8)
        out += char((size >> shift) & 0xff);
    for (qsizetype i = 0; i < data.size(); i += 8) {
        out += char(0xff);
        out += data.mid(i, 8);
    }
    return out;
}

QByteArray mscompress(const QByteArray &data)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("input"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    file.close();
    if (QProcess::execute(QStringLiteral("mscompress"), {input}) != 0)
        return {};
    QFile compressed(input + QLatin1Char('_'));
    return compressed.open(QIODevice::ReadOnly) ? compressed.readAll() : QByteArray();
}

QByteArray msexpand(const QString &path)
{
    QProcess process;
    process.setStandardInputFile(path);
    process.start(QStringLiteral("msexpand"), {});
    // A failed start, a run past two minutes, a crash and a nonzero exit all give an empty result.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

} // namespace Szdd
