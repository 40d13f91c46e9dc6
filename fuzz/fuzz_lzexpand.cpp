// Fuzz target: the LZ expansion of any source file. A copy that succeeds gives exactly the bytes
// it counts (the SZDD header's length for a compressed source, the source itself for any other);
// one that fails leaves the file of the destination's name as it was. A literal-only SZDD file
// around any bytes must expand to those bytes.
#include "fuzzsupport.h"

#include "platform/files/lzexpand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QByteArray Before = "the destination as it was before the copy\n";
const QByteArray Signature("SZDD\x88\xF0\x27\x33", 8);

// The SZDD form of `data` with every byte a literal: a control byte 0xFF before each group of 8.
QByteArray literalSzdd(const QByteArray &data)
{
    QByteArray out = Signature + "A" + QByteArray(1, '\0');
    const auto size = std::uint32_t(data.size());
    for (int shift = 0; shift < 32; shift += 8)
        out += char((size >> shift) & 0xff);
    for (qsizetype i = 0; i < data.size(); i += 8)
        out += char(0xff) + data.mid(i, 8);
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a successful copy must have written, or nothing when only the count can be checked.
long expectedLength(const QByteArray &source)
{
    if (!source.startsWith(Signature))
        return long(source.size());
    if (source.size() < 14)
        return -1;
    long length = 0;
    for (int i = 0; i < 4; ++i)
        length |= long(static_cast<unsigned char>(source[10 + i])) << (8 * i);
    return length;
}

void fail(const char *what, long result)
{
    std::fprintf(stderr, "%s (CopyLZFile gave %ld)\n", what, result);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte's low bit: the rest is a source file as it stands, or bytes to wrap in a
    // literal-only SZDD file whose expansion is known.
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const bool wrapped = data[0] & 1;
    const QByteArray source = wrapped ? literalSzdd(rest) : rest;
    const QString sourcePath = scratchFile(QStringLiteral("source.ex_"));
    const QString destPath = scratchFile(QStringLiteral("dest.exe"));
    writeOrAbort(sourcePath, source);
    writeOrAbort(destPath, Before);

    OFSTRUCT ignored;
    const int in = LZOpenFile(QFile::encodeName(sourcePath).constData(), &ignored, OF_READ);
    const int out = LZOpenFile(QFile::encodeName(destPath).constData(), &ignored, OF_CREATE);
    if (in < 0 || out < 0)
        fail("cannot open the scratch files", 0);
    const long result = CopyLZFile(in, out);
    LZClose(in);
    LZClose(out);

    const QByteArray written = readAll(destPath);
    // The copy is written beside its name: nothing of it may stay there, whatever the outcome.
    if (QFileInfo(destPath).dir().entryList(QDir::Files | QDir::Hidden).size() != 2)
        fail("a temporary file was left beside the destination", result);
    if (result < 0) {
        if (written != Before)
            fail("a failed copy changed the destination", result);
        return 0;
    }
    if (written.size() != result)
        fail("the count differs from the bytes written", result);
    if (result != expectedLength(source))
        fail("the count differs from the announced length", result);
    if ((wrapped && written != rest) || (!source.startsWith(Signature) && written != source))
        fail("the bytes written are not the expansion", result);
    return 0;
}
