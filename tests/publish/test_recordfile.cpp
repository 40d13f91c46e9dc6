// The publish record's file format: what it reads back, drops and refuses.
#include "publish/recordfile.h"

#include <gtest/gtest.h>

namespace {

// Entries built with different letters never compare equal, because the letter is repeated to fill
// all 32 bytes of the second field. A test can therefore tell by letter which line an entry was
// read from. The validators stay empty unless a test passes them.
RecordEntry entry(std::int64_t size, char fill, Validators validators = {})
{
    return {size, QByteArray(32, fill), std::move(validators)};
}

QByteArray header()
{
    return RecordFile::headerLines("/home/ann/site", "http://127.0.0.1:8080/site/");
}

// The round trip uses values that a format of one line per event could easily break: spaces,
// quotes, a percent sign, a path that is a single dash, a newline and bytes that are not UTF-8.
TEST(RecordFile, ReadsBackWhatItWrote)
{
    RecordFile::Image image;
    image.localFolder = "/home/ann/my site/caf\xc3\xa9";
    image.urlPrefix = "https://example.org:8443/~ann/";
    image.entries.insert("index.html", entry(12, 'a', {"\"5f-3a\"", {}, -1}));
    image.entries.insert("My Pictures/a b.jpg", entry(0, 'b', {"W/\"x y\"", {}, -1}));
    image.entries.insert("-", entry(1, 'c', {{}, "Tue, 15 Nov 1994 08:12:31 GMT", 1}));
    image.entries.insert("caf\xc3\xa9/100%.html", entry(7, 'd'));
    // The newline in this path must not end its line when written. The validators are literal
    // dashes and must come back as dashes, not as empty values.
    image.entries.insert("latin1-\xe9\n.html", entry(7, 'e', {"-", "-", 0}));
    image.folders.insert("empty folder");

    const RecordFile::Parsed parsed = RecordFile::parse(RecordFile::serialize(image));

    ASSERT_EQ(parsed.status, RecordFile::Status::Ok) << parsed.line;
    EXPECT_EQ(parsed.image.localFolder, image.localFolder);
    EXPECT_EQ(parsed.image.urlPrefix, image.urlPrefix);
    EXPECT_EQ(parsed.image.entries, image.entries);
    EXPECT_EQ(parsed.image.folders, image.folders);
    EXPECT_FALSE(parsed.image.tornTail);
    // Five entries and one folder make six event lines; the header lines are not counted.
    EXPECT_EQ(parsed.image.eventLines, 6);
}

TEST(RecordFile, LaterLinesOverrideEarlierOnes)
{
    // Replayed in order, a.html ends with its third-line value, size 3, and b.html is added and
    // then removed. A gone line for a path that was never sent is accepted and changes nothing,
    // yet it still counts among the five event lines.
    const QByteArray text = header() + RecordFile::sentLine("a.html", entry(1, 'a')) +
                            RecordFile::sentLine("b.html", entry(2, 'b')) +
                            RecordFile::sentLine("a.html", entry(3, 'c')) +
                            RecordFile::goneLine("b.html") + RecordFile::goneLine("never.html");
    const RecordFile::Parsed parsed = RecordFile::parse(text);
    ASSERT_EQ(parsed.status, RecordFile::Status::Ok);
    EXPECT_EQ(parsed.image.entries.size(), 1);
    EXPECT_EQ(parsed.image.entries.value("a.html"), entry(3, 'c'));
    EXPECT_EQ(parsed.image.eventLines, 5);
}

// What a power cut can leave of the line being appended, and what damage looks like.
TEST(RecordFile, DropsOnlyACutLastLineAndRefusesOtherDamage)
{
    const QByteArray good = header() + RecordFile::sentLine("a.html", entry(1, 'a'));
    const QByteArray next = RecordFile::sentLine("b.html", entry(2, 'b'));
    QByteArray garbled = next;
    // The overwritten byte leaves the length and the line end as they were, so this line is
    // complete but wrong, unlike the cut ones.
    garbled[20] = 'X';
    QByteArray flipped = good;
    flipped[flipped.size() - 5] ^= 1;
    const struct
    {
        const char *what;
        QByteArray text;
        RecordFile::Status status;
        int line; // the damaged line, or the number of entries when read
        bool torn;
    } cases[] = {
        {"whole", good + next, RecordFile::Status::Ok, 2, false},
        {"cut line", good + next.left(30), RecordFile::Status::Ok, 1, true},
        {"cut before its end", good + next.chopped(1), RecordFile::Status::Ok, 1, true},
        {"zeros of a lost write", good + QByteArray(80, '\0'), RecordFile::Status::Ok, 1, true},
        {"garbled last line", good + garbled, RecordFile::Status::Ok, 1, true},
        {"garbled line before the last", good + garbled + next, RecordFile::Status::Damaged, 4,
         false},
        {"bit flipped in an entry", flipped + next, RecordFile::Status::Damaged, 3, false},
        {"empty", "", RecordFile::Status::Damaged, 0, false},
        {"not a record", "[Main]\nURL=x\n", RecordFile::Status::Damaged, 1, false},
        {"no site line", "sitelark-publish-record 1\n", RecordFile::Status::Damaged, 2, false},
        {"site line cut", header().chopped(4), RecordFile::Status::Damaged, 2, false},
        {"unknown line", good + "0000000000000000 other\n" + next, RecordFile::Status::Damaged, 4,
         false},
        {"version 0", "sitelark-publish-record 0\n", RecordFile::Status::Damaged, 1, false},
    };
    for (const auto &c : cases) {
        const RecordFile::Parsed parsed = RecordFile::parse(c.text);
        EXPECT_EQ(parsed.status, c.status) << c.what;
        if (c.status == RecordFile::Status::Ok) {
            EXPECT_EQ(parsed.image.entries.size(), c.line) << c.what;
            EXPECT_EQ(parsed.image.tornTail, c.torn) << c.what;
        } else {
            EXPECT_EQ(parsed.line, c.line) << c.what;
        }
    }
}

TEST(RecordFile, RefusesANewerVersionWithoutReadingIt)
{
    // The second line would be damage in a version 1 record, so getting FutureVersion shows that
    // the number is judged before anything after it.
    const RecordFile::Parsed parsed =
        RecordFile::parse("sitelark-publish-record 2\nwhatever it may hold\n");
    EXPECT_EQ(parsed.status, RecordFile::Status::FutureVersion);
    EXPECT_EQ(parsed.version, 2);
}

TEST(RecordFile, RefusesPathsThatCouldLeaveTheSite)
{
    // The last path needs its explicit length of 5: built from the bare literal, it would stop at
    // the zero byte and become the valid path "nul".
    for (const QByteArray &path :
         {QByteArray(".."), QByteArray("a/../../etc/passwd"), QByteArray("/abs"),
          QByteArray("a//b"), QByteArray("a/"), QByteArray("./a"), QByteArray("nul\0x", 5)}) {
        EXPECT_FALSE(RecordFile::validPath(path)) << path.toStdString();
        // A sound entry follows the bad path, so the refusal cannot be mistaken for the leniency
        // shown to a cut last line.
        const QByteArray text = header() + RecordFile::sentLine(path, entry(1, 'a')) +
                                RecordFile::sentLine("b.html", entry(1, 'b'));
        EXPECT_EQ(RecordFile::parse(text).status, RecordFile::Status::Damaged)
            << path.toStdString();
    }
    // Spaces and a leading dot within a name are allowed; it is a whole segment of "." or ".."
    // that is refused.
    EXPECT_TRUE(RecordFile::validPath("a/b c/.htaccess"));
}

} // namespace
