// The publish record on disk: where it lives, what it keeps across runs and crashes, and what it
// refuses.
#include "publish/publishrecord.h"

#include "filesizelimit.h"
#include "tempdir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <vector>

namespace {

// Writes publish records in a temporary folder, opens them again and checks what a later run reads
// after a normal end, a cut line, a failed write or a kill. The fixture gives a test one site and
// one record path, and opened() returns a record open on them. A record open for writing holds the
// site until it is closed or destroyed, so the tests end one writer before the next begins. Lines
// go in through the record calls, which return success or failure, or through the queue calls,
// whose outcome a listener is told.
const QByteArray Prefix = "http://127.0.0.1:8080/site/";

// Repeats fill 32 times, the length of a SHA-256 hash, as recordSent() refuses a hash of another
// length. The date stays empty and the length is -1, not known.
RecordEntry entry(std::int64_t size, char fill, QByteArray etag = {})
{
    return {size, QByteArray(32, fill), {std::move(etag), {}, -1}};
}

class PublishRecordTest : public ::testing::Test
{
protected:
    QString recordPath() const { return m_dir.file("state/site.record"); }
    Site site() const { return Site::of(m_dir.file("site"), Prefix); }
    // Returns the record even if open() fails, with the failure noted. Where a failure is
    // expected, a test makes its PublishRecord itself.
    std::unique_ptr<PublishRecord> opened(PublishRecord::Mode mode = PublishRecord::Mode::Write)
    {
        auto record = std::make_unique<PublishRecord>(site(), recordPath());
        EXPECT_TRUE(record->open(mode)) << record->error().toStdString();
        return record;
    }
    // Gives the same empty result for a missing file and an empty one.
    QByteArray recordBytes() const
    {
        QFile file(recordPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TempDir m_dir;
};

TEST_F(PublishRecordTest, KeepsWhatARunRecordedForTheNextRun)
{
    {
        // Lives in a block of its own, so that it is destroyed and the site is free before the
        // next opened().
        auto record = opened();
        EXPECT_TRUE(record->entries().isEmpty()); // a site's first run
        EXPECT_TRUE(record->recordSent("index.html", entry(5, 'a', "\"e1\"")));
        EXPECT_TRUE(record->recordSent("b c/caf\xc3\xa9.html", entry(6, 'b')));
        EXPECT_TRUE(record->recordSent("old.html", entry(7, 'c')));
        EXPECT_TRUE(record->recordGone("old.html"));
        EXPECT_TRUE(record->recordFolder("empty"));
        // Sent a second time: the later line wins, and with old.html gone two of the three pages
        // remain.
        EXPECT_TRUE(record->recordSent("index.html", entry(8, 'd', "W/\"e2\"")));
    }
    const auto again = opened();
    EXPECT_EQ(again->entries().size(), 2);
    EXPECT_EQ(again->entries().value("index.html"), entry(8, 'd', "W/\"e2\""));
    EXPECT_EQ(again->entries().value("b c/caf\xc3\xa9.html"), entry(6, 'b'));
    EXPECT_EQ(again->folders(), QSet<QByteArray>{"empty"});
    // In Qt's permission flags the last two hex digits are those of the group and of others, so
    // the mask covers everyone but the owner.
    EXPECT_EQ(QFileInfo(recordPath()).permissions() & 0x0077, 0) << "readable by its owner only";
}

TEST_F(PublishRecordTest, ARunThatRecordsNothingLeavesNoNewRecordAndAnOldOneAsItWas)
{
    // Opened for writing and dropped at once: the file is not made before there is a line to
    // write.
    opened().reset();
    EXPECT_FALSE(QFile::exists(recordPath()));
    // The temporary record is destroyed at the end of this statement, which frees the site for the
    // opened() below.
    opened()->recordSent("index.html", entry(5, 'a'));
    const QByteArray kept = recordBytes();
    ASSERT_FALSE(kept.isEmpty());
    opened().reset();
    EXPECT_EQ(recordBytes(), kept);
}

TEST_F(PublishRecordTest, LivesInTheStateHomeUnderANameOfItsSite)
{
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.file("state")));
    const QString path = PublishRecord::pathFor(Site::of("/home/ann/site", Prefix));
    EXPECT_TRUE(path.startsWith(m_dir.file("state/sitelark/127.0.0.1_8080_site-")))
        << path.toStdString();
    EXPECT_TRUE(path.endsWith(".record"));
    // Another folder or prefix, or the same typed another way.
    EXPECT_NE(path, PublishRecord::pathFor(Site::of("/home/ann/other", Prefix)));
    EXPECT_NE(path, PublishRecord::pathFor(Site::of("/home/ann/site", "http://127.0.0.1:8080/")));
    EXPECT_EQ(path,
              PublishRecord::pathFor(Site::of("/home/ann/./site/", "http://127.0.0.1:8080/site")));
    qputenv("XDG_STATE_HOME", "relative/state"); // not absolute: ignored, as the XDG rules say
    EXPECT_TRUE(PublishRecord::pathFor(Site::of("/s", Prefix))
                    .startsWith(QDir::homePath() + "/.local/state/sitelark/"));
    // A null value means the variable was not set, which is not the same as set but empty, so it
    // is removed again.
    saved.isNull() ? qunsetenv("XDG_STATE_HOME") : qputenv("XDG_STATE_HOME", saved);
}

TEST_F(PublishRecordTest, ADryRunMakesNothingAndLocksNothing)
{
    opened(PublishRecord::Mode::Read);
    // Not even the folder that would hold the record is made.
    EXPECT_FALSE(QFileInfo::exists(m_dir.file("state")));
    const auto writer = opened();
    writer->recordSent("a.html", entry(1, 'a'));
    // Opens while the writer still holds the site, and already sees the line recorded just before.
    const auto reader = opened(PublishRecord::Mode::Read);
    EXPECT_EQ(reader->entries().size(), 1);
}

TEST_F(PublishRecordTest, OneRunAtATimeHoldsASite)
{
    const auto first = opened();
    PublishRecord second(site(), recordPath());
    EXPECT_FALSE(second.open(PublishRecord::Mode::Write));
    EXPECT_TRUE(second.error().contains("in use by another publishing run"))
        << second.error().toStdString();
    // Closing is enough to free the site, and the record refused before can then be opened without
    // making a new one.
    first->close();
    EXPECT_TRUE(second.open(PublishRecord::Mode::Write)) << second.error().toStdString();
}

TEST_F(PublishRecordTest, RefusesARecordItCannotTrustAndLeavesItAsItIs)
{
    const QByteArray mine = RecordFile::headerLines(QFile::encodeName(site().folder), Prefix);
    const QByteArray line = RecordFile::sentLine("a.html", entry(1, 'a'));
    const struct
    {
        const char *what;
        QByteArray content;
        QString message;
    } cases[] = {
        {"damaged", mine + "garbage\n" + line, "is damaged at line 3"},
        {"empty", "", "is empty"},
        {"newer", "sitelark-publish-record 7\n", "newer version of SITELARK (format 7"},
        {"another site's", RecordFile::headerLines("/elsewhere", Prefix) + line,
         "belongs to another site (/elsewhere to " + QString::fromLatin1(Prefix) + ")"},
    };
    for (const auto &c : cases) {
        m_dir.write("state/site.record", c.content);
        for (const auto mode : {PublishRecord::Mode::Read, PublishRecord::Mode::Write}) {
            PublishRecord record(site(), recordPath());
            EXPECT_FALSE(record.open(mode)) << c.what;
            EXPECT_TRUE(record.error().contains(c.message))
                << c.what << ": " << record.error().toStdString();
            EXPECT_TRUE(record.error().contains(recordPath()));
            EXPECT_TRUE(record.entries().isEmpty());
        }
        // Neither mode may have repaired, emptied or replaced the file.
        EXPECT_EQ(recordBytes(), c.content) << c.what;
    }
}

TEST_F(PublishRecordTest, RewritesALongOrCutRecordInItsShortestForm)
{
    {
        auto record = opened();
        // Of these 400 lines for one page only the last, with size 399, still counts.
        for (int i = 0; i < 400; ++i)
            record->recordSent("a.html", entry(i, 'a'));
    }
    m_dir.write("state/site.record.tmp-Ab12Cd", "left by a killed rewrite");
    // The first 20 bytes of a line, without its newline, are what a crash in the middle of a write
    // leaves. The next open drops them and does not call the record damaged.
    const QByteArray cut = RecordFile::sentLine("b.html", entry(1, 'b')).left(20);
    QFile append(recordPath());
    ASSERT_TRUE(append.open(QIODevice::Append));
    append.write(cut);
    append.close();

    const auto record = opened();
    EXPECT_EQ(record->entries().value("a.html"), entry(399, 'a'));
    // Two header lines and one for a.html.
    EXPECT_EQ(recordBytes().count('\n'), 3);
    EXPECT_FALSE(QFileInfo::exists(m_dir.file("state/site.record.tmp-Ab12Cd")));
    // Recording must go on in the rewritten file, which the read on the next line proves.
    EXPECT_TRUE(record->recordSent("b.html", entry(2, 'b')));
    EXPECT_EQ(opened(PublishRecord::Mode::Read)->entries().size(), 2);
}

TEST_F(PublishRecordTest, AFailedWriteLeavesEveryEarlierLineAndTakesNoMore)
{
    auto record = opened();
    ASSERT_TRUE(record->recordSent("a.html", entry(1, 'a')));
    const QByteArray before = recordBytes();
    {
        // Ten bytes are too few for a line with a 32-byte hash, so a part of it may reach the
        // file; that part must be gone again when the bytes are compared below.
        const FileSizeLimit full(before.size() + 10); // the next line does not fit
        EXPECT_FALSE(record->recordSent("b.html", entry(2, 'b')));
    }
    EXPECT_TRUE(record->error().contains("cannot be written")) << record->error().toStdString();
    // Refused although the block with the limit has ended: after a failed write this record takes
    // no more lines.
    EXPECT_FALSE(record->recordSent("c.html", entry(3, 'c')));
    EXPECT_EQ(recordBytes(), before);
    // Frees the site, so that the next run can open it and find the one good line.
    record->close();
    EXPECT_EQ(opened()->entries().keys(), QList<QByteArray>{"a.html"});
}

// Lines queued faster than the disk syncs them go in groups: each sync is told from the message
// loop with the last line it covers, the lines land in the order queued (a later one for the
// same page wins), and a group that does not fit is told as an error and leaves the file as the
// last sync did.
TEST_F(PublishRecordTest, QueuedLinesAreSyncedInGroupsInTheirOrder)
{
    auto record = opened();
    // Each call of the listener in turn: the last ticket synced and the error, empty on success.
    std::vector<std::pair<quint64, QString>> told;
    record->setSyncListener(
        [&](quint64 synced, const QString &error) { told.emplace_back(synced, error); });
    quint64 last = 0;
    for (int i = 0; i < 300; ++i) {
        // Spreads 300 lines over seven pages, p0 to p6. Tickets count up from 1 without gaps, as 0
        // stands for a refusal.
        const quint64 ticket = record->queueSent("p" + QByteArray::number(i % 7) + ".html",
                                                 entry(i, char('a' + i % 26)));
        ASSERT_EQ(ticket, last + 1);
        last = ticket;
    }
    ASSERT_EQ(record->queueGone("p6.html"), ++last);
    ASSERT_EQ(record->queueFolder("f"), ++last);
    // Runs the event loop while it waits; the listener is called from there, so blocking here
    // would never see it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty() && told.back().first == last; }));
    // Pairs compare by ticket first, so this checks that the tickets told never go down.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_TRUE(
        std::all_of(told.begin(), told.end(), [](const auto &t) { return t.second.isEmpty(); }));
    const auto read = std::make_unique<PublishRecord>(site(), recordPath());
    ASSERT_TRUE(read->open(PublishRecord::Mode::Read));
    // Seven pages were queued and p6 was then recorded as gone.
    EXPECT_EQ(read->entries().size(), 6);
    // The last i below 300 for p0 is 294 = 42 * 7, and for p5 it is 299 = 294 + 5.
    EXPECT_EQ(read->entries().value("p0.html"), entry(294, char('a' + 294 % 26)));
    EXPECT_EQ(read->entries().value("p5.html"), entry(299, char('a' + 299 % 26)));
    EXPECT_EQ(read->folders(), QSet<QByteArray>{"f"});

    const QByteArray before = recordBytes();
    told.clear();
    {
        const FileSizeLimit full(before.size() + 10);
        record->queueSent("a.html", entry(1, 'a'));
        record->queueSent("b.html", entry(2, 'b'));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }));
    }
    // The error comes with the ticket of the last good sync, still 302, and not with the 303 or
    // 304 of the lines just queued.
    EXPECT_EQ(told.back().first, last);
    EXPECT_TRUE(told.back().second.contains("cannot be written"))
        << told.back().second.toStdString();
    // Once a sync has failed no ticket is given out, so the listener has nothing more to tell
    // about this line.
    EXPECT_EQ(record->queueSent("c.html", entry(3, 'c')), 0u);
    EXPECT_EQ(recordBytes(), before);
    // told was declared after record and is destroyed before it, so the listener that refers to it
    // has to go first.
    record->setSyncListener({});
}

TEST_F(PublishRecordTest, RefusesToRecordAPathOutsideTheSite)
{
    auto record = opened();
    // Unlike a failed write, an argument refused here does not put the record out of use, as the
    // last call shows.
    EXPECT_FALSE(record->recordSent("../x.html", entry(1, 'a')));
    EXPECT_FALSE(record->recordSent("a.html", {1, "short", {}}));
    EXPECT_FALSE(record->recordGone("/etc/passwd"));
    EXPECT_FALSE(record->recordFolder(""));
    EXPECT_TRUE(record->recordSent("a.html", entry(1, 'a'))); // still usable
}

// A writer killed with SIGKILL at any moment: the record reads back with every success it had
// reported, and a next run goes on from there.
TEST_F(PublishRecordTest, SurvivesAWriterKilledMidRun)
{
    // The highest number the writer has reported; -1 for none makes the first run start at 0.
    long reported = -1;
    for (int run = 0; run < 3; ++run) {
        QProcess writer;
        writer.start(RECORD_WRITER, {recordPath(), site().folder, QString::fromLatin1(Prefix),
                                     QString::number(reported + 1)});
        ASSERT_TRUE(writer.waitForStarted());
        // The distance grows with each run, 100, 137 and 174, so the kills come at different
        // points of the writer's work.
        const long until = reported + 100 + 37 * run;
        while (reported < until && writer.state() == QProcess::Running) {
            // Gives up if nothing comes for ten seconds or the writer ends; the check after the
            // kill then fails and shows its error output.
            if (!writer.canReadLine() && !writer.waitForReadyRead(10000))
                break;
            while (writer.canReadLine())
                reported = writer.readLine().trimmed().toLong();
        }
        ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished();
        ASSERT_GE(reported, until) << writer.readAllStandardError().toStdString();

        PublishRecord record(site(), recordPath());
        ASSERT_TRUE(record.open(PublishRecord::Mode::Read)) << record.error().toStdString();
        // The writer may have written lines it did not live to report.
        ASSERT_GE(record.entries().size(), reported + 1);
        // The pages are numbered from 0 without gaps, so the number of entries also gives the last
        // page.
        for (long n = 0; n < record.entries().size(); ++n) {
            const QByteArray number = QByteArray::number(qlonglong(n));
            // Has to agree with what the writer program records for page n: size and length n, the
            // hash of the number's digits, and the number in quotes as its ETag.
            const RecordEntry expected{n,
                                       QCryptographicHash::hash(number, QCryptographicHash::Sha256),
                                       {"\"" + number + "\"", {}, n}};
            ASSERT_EQ(record.entries().value("page-" + number + ".html"), expected) << n;
        }
        // Taken from the file and not from the reports, so the next run starts at the first page
        // not yet recorded.
        reported = record.entries().size() - 1;
    }
}

} // namespace
