// LZ expansion: files compressed by independent writers, plain copies, cut and foreign sources,
// a full disk, handles, and the medium's files agreeing with msexpand.
#include "platform/files/lzexpand.h"

#include "filesizelimit.h"
#include "smallvolume.h"
#include "syncwatch.h"
#include "szdd.h"
#include "tempdir.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {
// Copies files through LZOpenFile, CopyLZFile and LZClose, and compares the result code, the
// destination's bytes and the folder's content with what is expected. Compressed sources come from
// the Szdd helpers, so the expansion is checked against other implementations rather than against
// itself. A copy must appear whole under its final name or not at all, which is why the failure
// tests put an old destination in place first and list the folder afterwards. The data here is
// pseudo-random but fixed by the seed, so a failing case can be repeated.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray data(size, '\0');
    for (char &c : data)
        c = char(generator.bounded(256));
    return data;
}

// Repeats one line so that the data compresses well, then cuts it to the exact size asked for,
// often in the middle of a line.
QByteArray text(int size)
{
    const QByteArray line = "<p>A paragraph of a page kept on a local disk, sent with PUT.</p>\n";
    QByteArray data;
    while (data.size() < size)
        data += line;
    return data.left(size);
}

// Copies `source` to `dest` as the installer does; the result of CopyLZFile, or the failed open,
// and in `reason` why the copy failed.
long copy(const QString &source, const QString &dest, std::string *reason = nullptr)
{
    const int in = LZOpenFile(QFile::encodeName(source).constData(), nullptr, OF_READ);
    if (in < 0)
        return in;
    const int out = LZOpenFile(QFile::encodeName(dest).constData(), nullptr, OF_CREATE);
    if (out < 0) {
        LZClose(in);
        return out;
    }
    const long result = CopyLZFile(in, out);
    // The reason is asked of the destination's handle, so it must be fetched before that handle is
    // closed.
    if (reason)
        *reason = lzFailureReason(out);
    LZClose(in);
    LZClose(out);
    return result;
}

// Gives empty bytes for a file that cannot be opened, so it does not tell a missing file from an
// empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden files are listed too, so that a leftover temporary would show whatever its name.
QStringList entries(const TempDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(LzExpand, ExpandsWhatIndependentWritersCompressed)
{
    struct Case
    {
        const char *name;
        QByteArray data;
        bool tiny; // below what mscompress writes right
    };
    const Case cases[] = {
        {"empty", QByteArray(), true},
        {"one byte", "x", true},
        {"eight bytes", "12345678", true},
        {"nine bytes", "123456789", true},
        {"fifteen bytes", randomBytes(15, 1), true},
        {"sixteen bytes", "0123456789abcdef", false},
        {"repetitive text", text(70000), false},
        {"random bytes past the window", randomBytes(300000, 2), false},
        {"zeros", QByteArray(100000, '\0'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Data of up to 15 bytes goes through the literal writer, and from 16 bytes on mscompress
        // is used.
        const QByteArray compressed = c.tiny ? Szdd::literal(c.data) : Szdd::mscompress(c.data);
        ASSERT_TRUE(compressed.startsWith("SZDD"));
        const QString source = dir.write("file.ex_", compressed);
        // The result is the number of bytes written after expansion, not the size of the
        // compressed source.
        EXPECT_EQ(copy(source, dir.file("file.exe")), c.data.size());
        EXPECT_EQ(dir.read("file.exe"), c.data);
        // Both decoders read the literal writer's files alike.
        if (c.tiny) {
            EXPECT_EQ(Szdd::msexpand(source), c.data);
        }
    }
}

TEST(LzExpand, CopiesOtherFilesUnchanged)
{
    // Only a complete signature marks a compressed file. Text that merely begins with SZDD is
    // copied as it is, and so is a source that ends after seven bytes.
    const QByteArray cases[] = {
        QByteArray(),
        "[Main]\nURL=\n",
        "SZDD but not the signature",
        QByteArray("SZDD\x88\xF0\x27", 7),
        randomBytes(700000, 3), // several reads
    };
    for (const QByteArray &data : cases) {
        TempDir dir;
        const QString source = dir.write("sitelark.ini", data);
        EXPECT_EQ(copy(source, dir.file("copy.ini")), data.size());
        EXPECT_EQ(dir.read("copy.ini"), data);
    }
}

TEST(LzExpand, CutOrForeignSourcesFailWithTheirReasonAndKeepTheOldDestination)
{
    const QByteArray full = Szdd::mscompress(text(50000));
    ASSERT_GT(full.size(), 1000);
    QByteArray otherMode = full;
    // The byte at offset 8 names the compression mode. 'B' is 66, the number the expected reason
    // gives.
    otherMode[8] = 'B';
    // Headers that give another length than the data holds.
    QByteArray saysMore = full, saysLess = full;
    // The expanded length starts at offset 10, low byte first. Changing 0x50 to 0x51 turns 50000
    // into 50001, and 0x4F makes it 49999.
    saysMore[10] = char(0x51); // 50000 is 0xC350
    saysLess[10] = char(0x4F);
    struct Case
    {
        const char *name;
        QByteArray source;
        long expected;
        const char *reason;
    };
    // The header takes 14 bytes, so 10 bytes end inside it, while 14 leave a valid header with no
    // data. Where the cut falls in the data, the number of bytes expanded depends on the
    // compressor, so only the start of the reason is given.
    const Case cases[] = {
        {"cut inside the header", full.left(10), LZERROR_READ, "It ends inside its header."},
        {"header only", full.left(14), LZERROR_READ,
         "It expands to 0 bytes, but its header says 50000."},
        {"cut inside the data", full.left(full.size() / 2), LZERROR_READ, "It expands to "},
        {"one byte short", full.left(full.size() - 1), LZERROR_READ, "It expands to "},
        {"header says more", saysMore, LZERROR_READ,
         "It expands to 50000 bytes, but its header says 50001."},
        {"header says less", saysLess, LZERROR_READ,
         "It expands to 50000 bytes, but its header says 49999."},
        {"unknown mode", otherMode, LZERROR_UNKNOWNALG,
         "Its header names an unknown compression mode (66)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString source = dir.write("file.ex_", c.source);
        dir.write("file.exe", "the program installed before");
        std::string reason;
        EXPECT_EQ(copy(source, dir.file("file.exe"), &reason), c.expected);
        EXPECT_TRUE(reason.starts_with(c.reason)) << reason;
        EXPECT_EQ(dir.read("file.exe"), "the program installed before");
        // Just the source and the old destination may remain, so the unfinished copy has to be
        // removed on every failure.
        EXPECT_EQ(entries(dir), QStringList({"file.ex_", "file.exe"}));
    }
}

TEST(LzExpand, AFullDiskIsAWriteErrorWithTheSystemsReasonAndLeavesNothingHalfWritten)
{
    const QByteArray data = randomBytes(200000, 4);
    // The same data plain and compressed, so that both the plain copy and the expansion run into
    // the write error.
    const QByteArray sources[] = {data, Szdd::mscompress(data)};
    for (const QByteArray &content : sources) {
        TempDir medium;
        const QString source = medium.write("source", content);
        for (const bool fileSizeLimit : {false, true}) {
            SCOPED_TRACE(fileSizeLimit ? "file size limit" : "small volume");
            TempDir dir;
            // Only one of the two obstacles is used at a time: a volume with too little room, or a
            // size limit in an ordinary folder.
            auto volume =
                fileSizeLimit ? nullptr : std::make_unique<SmallVolume>(SmallVolume::Kind::Full);
            const QString folder = volume ? volume->path() : dir.path();
            QFile old(folder + "/dest");
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
            old.close();
            long result = 0;
            std::string reason;
            {
                // The limit ends with this block and so covers the copy alone. At 64 KiB it stops
                // the 200000 bytes part way.
                std::unique_ptr<FileSizeLimit> limit;
                if (fileSizeLimit)
                    limit = std::make_unique<FileSizeLimit>(64 * 1024);
                result = copy(source, folder + "/dest", &reason);
            }
            EXPECT_EQ(result, LZERROR_WRITE);
            // The reason is the system's own text for the error: the volume's error, or EFBIG
            // under the size limit.
            EXPECT_EQ(reason, std::strerror(volume ? volume->error() : EFBIG));
            EXPECT_EQ(readAll(folder + "/dest"), "old");
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"dest"});
        }
    }
}

TEST(LzExpand, ACopyIsOnDiskBeforeItTakesItsNameAndTheFolderAfter)
{
    TempDir dir;
    const QByteArray data = text(20000);
    for (const QByteArray &content : {data, Szdd::mscompress(data)}) {
        // Written anew in each round, since the first round leaves the destination holding the
        // very data the second one copies.
        const QString dest = dir.write("dest", "old");
        const QString source = dir.write("source", content);
        // Each recorded sync carries the destination's content at that moment, which shows whether
        // it came before or after the rename.
        SyncWatch watch(dest);
        const long result = copy(source, dest);
        const auto &syncs = watch.syncs();
        ASSERT_EQ(result, data.size());
        ASSERT_EQ(syncs.size(), 2u);
        // The copy is synced under its temporary name while the old file still stands...
        EXPECT_FALSE(syncs[0].folder);
        EXPECT_NE(syncs[0].path, dest);
        // The temporary is in the destination's own folder, so the rename stays within one file
        // system and replaces the old file in one step.
        EXPECT_EQ(QFileInfo(syncs[0].path).path(), dir.path());
        EXPECT_NE(syncs[0].watchedContent, data);
        // ...and its folder once the new file has the name.
        EXPECT_TRUE(syncs[1].folder);
        EXPECT_EQ(syncs[1].path, dir.path());
        EXPECT_EQ(syncs[1].watchedContent, data);
        EXPECT_EQ(dir.read("dest"), data);
    }
}

TEST(LzExpand, DestinationTakesTheSourcePermissions)
{
    TempDir dir;
    const QString program = dir.write("sitelark.ex_", Szdd::literal("#!/bin/sh\necho ok\n"));
    ::chmod(QFile::encodeName(program).constData(), 0755);
    const QString settings = dir.write("sitelark.ini", "[Main]\n");
    ::chmod(QFile::encodeName(settings).constData(), 0440);
    ASSERT_GT(copy(program, dir.file("sitelark")), 0);
    ASSERT_GT(copy(settings, dir.file("copy.ini")), 0);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(dir.file("sitelark")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.file("copy.ini")).constData(), &info), 0);
    // The source's 0440 gains the owner's write bit, 0200, which makes 0640. The program's 0755
    // already has that bit and stays the same.
    EXPECT_EQ(info.st_mode & 0777, 0640u); // writable by its owner, to be saved
}

TEST(LzExpand, OpenFailuresAndBadHandlesGiveTheirCodes)
{
    TempDir dir;
    const QString source = dir.write("source", "data");
    OFSTRUCT of;
    EXPECT_EQ(LZOpenFile(QFile::encodeName(dir.file("missing")).constData(), &of, OF_READ),
              LZERROR_BADINHANDLE);
    // The structure receives the system's error number, while the return value only tells that the
    // input could not be opened.
    EXPECT_EQ(of.nErrCode, ENOENT);
    EXPECT_EQ(
        LZOpenFile(QFile::encodeName(dir.file("no/such/dir/file")).constData(), &of, OF_CREATE),
        LZERROR_BADOUTHANDLE);
    EXPECT_EQ(LZOpenFile(QFile::encodeName(dir.mkdir("folder")).constData(), nullptr, OF_CREATE),
              LZERROR_BADOUTHANDLE);
    EXPECT_EQ(LZOpenFile(QFile::encodeName(dir.path()).constData(), nullptr, OF_READ),
              LZERROR_BADINHANDLE);
    // A mode other than OF_READ or OF_CREATE is refused even though the file exists.
    EXPECT_EQ(LZOpenFile(QFile::encodeName(source).constData(), nullptr, 0x0002), LZERROR_BADVALUE);

    const int in = LZOpenFile(QFile::encodeName(source).constData(), nullptr, OF_READ);
    const int out = LZOpenFile(QFile::encodeName(dir.file("dest")).constData(), nullptr, OF_CREATE);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    EXPECT_EQ(CopyLZFile(12345678, out), LZERROR_BADINHANDLE);
    // Handles are bound to their direction: one opened with OF_CREATE cannot be read from, and one
    // opened with OF_READ cannot be written to.
    EXPECT_EQ(CopyLZFile(out, out), LZERROR_BADINHANDLE);
    EXPECT_EQ(CopyLZFile(in, in), LZERROR_BADOUTHANDLE);
    // The refused calls above must leave both handles usable, so this copy still moves all 4 bytes
    // of "data".
    EXPECT_EQ(CopyLZFile(in, out), 4);
    LZClose(in);
    LZClose(out);
    LZClose(out); // closing twice, or an unknown handle, does nothing
    EXPECT_EQ(dir.read("dest"), "data");

    // Created and closed without a copy: an empty file, as the old library left.
    LZClose(LZOpenFile(QFile::encodeName(dir.file("empty")).constData(), nullptr, OF_CREATE));
    EXPECT_TRUE(dir.exists("empty"));
    EXPECT_EQ(dir.read("empty"), "");
}

TEST(LzExpand, TheMediumExpandsAsMsexpandExpandsIt)
{
    for (const char *name : {"sitelark.ex_", "sitelark.hl_"}) {
        SCOPED_TRACE(name);
        const QString source = QStringLiteral(SITELARK_MEDIUM_DIR "/") + name;
        ASSERT_TRUE(QFileInfo::exists(source));
        const QByteArray expected = Szdd::msexpand(source);
        // An empty expansion would mean that the reference decoder failed, and the comparison
        // would then prove nothing.
        ASSERT_FALSE(expected.isEmpty());
        TempDir dir;
        EXPECT_EQ(copy(source, dir.file("out")), expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binary files.
        EXPECT_TRUE(dir.read("out") == expected);
    }
}
