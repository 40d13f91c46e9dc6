// What the benches share: a file of random bytes and the best of a few timed runs.
#pragma once

#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>

// Writes `size` random bytes (a whole number of MiB) to `path`.
inline void writeRandomFile(const QString &path, qint64 size)
{
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 i = 0; i < size / block.size(); ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()),
                                              block.size() / 4);
        out.write(block);
    }
}

// The best of a few runs of `run`, which returns seconds: one run on a shared machine varies
// by a third.
constexpr int BenchRuns = 3;
template <typename Run> double bestOf(Run run)
{
    double fastest = run();
    for (int i = 1; i < BenchRuns; ++i)
        fastest = std::min(fastest, run());
    return fastest;
}
