// The upload's reader: what it hands out is what it hashes, whatever happens to the file.
#include "publish/hashingreader.h"

#include "tempdir.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

namespace {

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Reads `reader` in pieces of 255 bytes, as the upload does, until a piece comes short.
QByteArray readAll(QIODevice &reader)
{
    QByteArray all;
    char piece[255];
    for (qint64 got; (got = reader.read(piece, sizeof piece)) > 0;) {
        all.append(piece, got);
        if (got < qint64(sizeof piece))
            break;
    }
    return all;
}

} // namespace

TEST(HashingReader, HashesExactlyWhatItHandsOutAcrossBlocks)
{
    TempDir dir;
    QByteArray content(200'000, Qt::Uninitialized); // across several 64 KiB blocks
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 13 + (i >> 8));
    const QString path = dir.write("page.html", content);
    auto sent = std::make_shared<SentBytes>();
    HashingReader reader(sent);
    int error = 0;
    ASSERT_TRUE(reader.openFile(QFile::encodeName(path), error)) << error;
    EXPECT_EQ(reader.size(), content.size());
    EXPECT_TRUE(readAll(reader) == content);
    EXPECT_EQ(sent->size, content.size());
    EXPECT_EQ(sent->hash.finish(), sha256(content));
}

// A file cut short while it is sent ends in a short piece, and what was handed out is what is
// hashed, not the file as it ends up.
TEST(HashingReader, AFileCutWhileItIsReadHashesWhatWasHandedOut)
{
    TempDir dir;
    const QByteArray content(200'000, 'a');
    const QString path = dir.write("page.html", content);
    auto sent = std::make_shared<SentBytes>();
    HashingReader reader(sent);
    int error = 0;
    ASSERT_TRUE(reader.openFile(QFile::encodeName(path), error));
    char piece[255];
    ASSERT_EQ(reader.read(piece, 255), 255);
    dir.write("page.html", QByteArray(100, 'b')); // truncated and rewritten in place
    const QByteArray handed = QByteArray(piece, 255) + readAll(reader);
    EXPECT_LT(handed.size(), content.size());
    EXPECT_TRUE(content.startsWith(handed));
    EXPECT_EQ(sent->size, handed.size());
    EXPECT_EQ(sent->hash.finish(), sha256(handed));
}

TEST(HashingReader, RefusesWhatIsNoRegularFileWithoutBlocking)
{
    TempDir dir;
    const QString fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    dir.mkdir("folder");
    struct Case
    {
        QString path;
        int error;
    } cases[] = {{fifo, EINVAL}, {dir.file("folder"), EISDIR}, {dir.file("missing"), ENOENT}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        HashingReader reader(std::make_shared<SentBytes>());
        int error = 0;
        EXPECT_FALSE(reader.openFile(QFile::encodeName(c.path), error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(reader.isOpen());
    }
}
