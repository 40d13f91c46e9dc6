// Expanding a 50 MiB SZDD file with CopyLZFile beside Debian's msexpand on the same file.
#include "benchsupport.h"
#include "szdd.h"

#include "platform/files/lzexpand.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {
// Half page-like text, half random bytes, in 1 MiB blocks: what a program and its help hold.
QByteArray benchData(int mebibytes)
{
    QByteArray data;
    data.reserve(qsizetype(mebibytes) << 20);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < mebibytes; ++i) {
        if (i % 2) {
            // The block divides evenly into 262,144 words, so all its bytes are drawn anew each
            // time and no random block repeats an earlier one.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()),
                                                  block.size() / 4);
            data += block;
        } else {
            QByteArray text;
            for (int line = 0; text.size() < block.size(); ++line)
                text += "<tr><td>" + QByteArray::number(line * 7919 % 100003) +
                        "</td><td>a row of a table on a page</td></tr>\n";
            data += text.left(block.size());
        }
    }
    return data;
}

// Times opening and closing as well, since msexpand's figure includes them. A negative result is
// only printed here; main() compares the bytes afterwards.
double expandOurs(const QString &source, const QString &dest)
{
    QElapsedTimer clock;
    clock.start();
    const int in = LZOpenFile(QFile::encodeName(source).constData(), nullptr, OF_READ);
    const int out = LZOpenFile(QFile::encodeName(dest).constData(), nullptr, OF_CREATE);
    const long result = CopyLZFile(in, out);
    LZClose(in);
    LZClose(out);
    if (result < 0)
        std::fprintf(stderr, "CopyLZFile failed: %ld\n", result);
    return clock.nsecsElapsed() / 1e9;
}

// The figure includes starting the process. Input and output are redirected before start(), so no
// data passes through this program; -1 waits without a limit.
double expandMsexpand(const QString &source, const QString &dest)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setStandardInputFile(source);
    process.setStandardOutputFile(dest);
    process.start(QStringLiteral("msexpand"), {});
    process.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e9;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray data = benchData(50);
    std::printf("compressing %lld bytes with mscompress...\n", static_cast<long long>(data.size()));
    // Without the flush, a piped stdout would hold this line back while mscompress works.
    std::fflush(stdout);
    const QByteArray compressed = Szdd::mscompress(data);
    if (compressed.isEmpty()) {
        std::fprintf(stderr, "mscompress failed\n");
        return 1;
    }
    const QString source = dir.filePath(QStringLiteral("bench.ex_"));
    QFile file(source);
    file.open(QIODevice::WriteOnly);
    file.write(compressed);
    // Closed before the timing, so that no buffered bytes are missing when the expanders read the
    // file.
    file.close();

    const QString ours = dir.filePath(QStringLiteral("ours"));
    const QString theirs = dir.filePath(QStringLiteral("theirs"));
    // Every run writes to the same path, so the comparison below sees the last run's output.
    const double oursSeconds = bestOf([&] { return expandOurs(source, ours); });
    const double theirSeconds = bestOf([&] { return expandMsexpand(source, theirs); });
    QFile a(ours), b(theirs);
    a.open(QIODevice::ReadOnly);
    b.open(QIODevice::ReadOnly);
    // Each output is held against the original data; comparing them only with each other would let
    // two equal but wrong files pass.
    const bool same = a.readAll() == data && b.readAll() == data;

    std::printf("expand %lld -> %lld bytes (best of %d): CopyLZFile %.3f s, msexpand %.3f s, "
                "ratio %.2f (target at most 1.20)%s\n",
                static_cast<long long>(compressed.size()), static_cast<long long>(data.size()),
                BenchRuns, oursSeconds, theirSeconds, oursSeconds / theirSeconds,
                same ? "" : "  OUTPUTS DIFFER");
    // The bytes alone decide the exit status; a ratio above 1.20 is printed but does not fail the
    // run.
    return same ? 0 : 1;
}
