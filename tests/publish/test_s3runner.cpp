// S3Runner against Ceph's RADOS Gateway: a site published and read back, re-runs that send only
// what changed, conflicts kept, deletes of our own objects only, refusals with the store's codes,
// a large file in parts, whole or aborted without a part left behind, also while it begins; and
// against a scripted store, the transfers halved once it asks to slow down.
#include "publish/s3runner.h"
#include "publish/sitewalk.h"

#include "s3/s3crypto.h"
#include "s3/s3error.h"
#include "s3/s3multipart.h"

#include "answeringserver.h"
#include "httpclient.h"
#include "rgwsuite.h"
#include "smallvolume.h"
#include "tempdir.h"

#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

// `finished` stays false when the wait in publish() runs out. `lines` mixes the lines of ended
// actions and the notices in the order they came.
struct Outcome
{
    bool finished = false;
    RunSummary summary;
    QStringList lines;
};

// Tests publish a temporary folder with publish(), then look into the bucket with send(), which
// does not go through the runner. What the runner claims is thus checked against what the gateway
// holds.
class S3RunnerTest : public RgwSuite
{
protected:
    void SetUp() override
    {
        RgwSuite::SetUp();
        // The records of what was published are to land in this test's own folder, not in the
        // user's. A null value here means that the variable was not set, and TearDown then removes
        // it instead of leaving it empty.
        m_savedState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    }
    void TearDown() override
    {
        m_savedState.isNull() ? qunsetenv("XDG_STATE_HOME")
                              : qputenv("XDG_STATE_HOME", m_savedState);
    }

    // An empty secret selects the gateway's own, so a test passes one only when it wants the
    // signature refused.
    S3Target target(const QByteArray &bucket, const QByteArray &prefix = "www/",
                    const QByteArray &secret = {}) const
    {
        return {S3Bucket(*S3Endpoint::parse(peer->endpoint(), "us-east-1"), bucket), prefix,
                SigV4Signer(
                    S3Credentials(peer->accessKey(), secret.isEmpty() ? peer->secretKey() : secret),
                    "us-east-1")};
    }
    // Signed and sent by the tests' own client, as another writer of the bucket would.
    HttpAnswer send(const S3Request &request, const QByteArray &body = {}) const
    {
        QList<QPair<QByteArray, QByteArray>> headers = request.headers;
        // Only the signer of this target is used, so its bucket name has no bearing on the
        // request.
        headers += target("x").signer.sign(request, QDateTime::currentDateTimeUtc());
        return httpRequest(peer->port(), request.method, request.target(), body, headers);
    }
    void makeBucket(const QByteArray &name) const
    {
        ASSERT_EQ(send(target(name).bucket.createBucket()).status, 200);
    }
    // Writes straight to the bucket, past the runner, so the publish record learns nothing of it.
    HttpAnswer putAsColleague(const QByteArray &bucket, const QByteArray &key,
                              const QByteArray &body) const
    {
        return send(target(bucket).bucket.putObject(key, s3crypto::sha256(body),
                                                    s3crypto::md5(body), "text/html"),
                    body);
    }
    // Every key of the bucket under `prefix`, with its size, from the store's own listing.
    std::set<std::pair<QByteArray, qint64>> listing(const QByteArray &bucket,
                                                    const QByteArray &prefix = {}) const
    {
        std::set<std::pair<QByteArray, qint64>> keys;
        const HttpAnswer answer = send(target(bucket).bucket.listObjectsV2(prefix));
        const std::optional<S3ListingPage> page = S3ListingPage::parse(answer.body);
        // Only one page is read. A truncated listing fails the test, since a comparison with part
        // of the keys would mean nothing.
        EXPECT_TRUE(page && !page->truncated) << answer.body.toStdString();
        if (page)
            for (const S3Object &object : page->objects)
                keys.insert({object.key, object.size});
        return keys;
    }

    // One complete run as a user would start it: open the record, walk the folder, plan from both,
    // then run until the end is told. Each call opens the record anew, so a second run for the
    // same folder and target knows only what the first one left on disk.
    Outcome publish(const S3Target &to, bool deleteGone = false, RunOptions options = {},
                    std::function<void(S3Runner &, const RunProgress &)> onProgress = {}) const
    {
        Outcome outcome;
        PublishRecord record(Site::of(m_site.path(), to.recordPrefix()));
        EXPECT_TRUE(record.open(PublishRecord::Mode::Write)) << record.error().toStdString();
        SiteWalk walk;
        // For an object sent in one piece the store's ETag is normally the MD5 of its bytes, so
        // the walk must supply MD5s for a file to be compared with the bucket when no record
        // exists.
        walk.setWithMd5(true);
        PublishPlan plan = PublishPlan::build(walk.walk(record.site().folder), record.entries(),
                                              record.folders(), {deleteGone});
        S3Runner runner(record, std::move(plan), options, m_connection, to);
        QObject::connect(&runner, &S3Runner::actionEnded,
                         [&](const RunAction &action) { outcome.lines << actionLine(action); });
        QObject::connect(&runner, &S3Runner::notice,
                         [&](const QString &text) { outcome.lines << text; });
        // The callback also gets the runner, so a test can abort it in the middle of a run.
        if (onProgress)
            QObject::connect(&runner, &S3Runner::progress,
                             [&](const RunProgress &p) { onProgress(runner, p); });
        QEventLoop loop;
        QObject::connect(&runner, &S3Runner::finished, &loop, [&](const RunSummary &summary) {
            outcome.finished = true;
            outcome.summary = summary;
            loop.quit();
        });
        // A run that never ends would hang the whole suite. After 240 seconds the loop is left
        // with `finished` still false, and the check below reports it.
        QTimer::singleShot(240000, &loop, &QEventLoop::quit);
        runner.start();
        loop.exec();
        EXPECT_TRUE(outcome.finished);
        return outcome;
    }
    void forgetRecord(const S3Target &to) const
    {
        // The record's path depends on the folder and the target, so both must be the ones used
        // for publishing. The next run then starts without entries.
        QFile::remove(PublishRecord::pathFor(Site::of(m_site.path(), to.recordPrefix())));
    }

    // Through a proxy that hands each request to the gateway and its answer back, `cut` answers
    // with a closed connection in place of the gateway's answer.
    void relayThrough(const AnsweringServer &proxy)
    {
        const QByteArray origin = proxy.url("");
        m_connection.useProxy = true;
        m_connection.proxyHost = "127.0.0.1";
        m_connection.proxyPort = origin.mid(origin.lastIndexOf(':') + 1);
    }
    // Only the request's head is used and an empty body is sent on, so this serves requests
    // without a body, such as a listing, the POST that begins an upload, or a DELETE.
    QByteArray relayed(const QByteArray &request) const
    {
        QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
        const QList<QByteArray> first = lines.takeFirst().trimmed().split(' ');
        QByteArray path = first.value(1);
        if (path.startsWith("http://"))
            path = path.mid(path.indexOf('/', 7));
        QList<QPair<QByteArray, QByteArray>> headers;
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed();
            // Connection headers concern only the link between runner and proxy. The others, the
            // signature among them, pass unaltered, so the gateway judges what the runner itself
            // signed.
            if (name.compare("Host", Qt::CaseInsensitive) != 0 && !name.contains("Connection"))
                headers.push_back({name, line.mid(colon + 1).trimmed()});
        }
        const HttpAnswer got = httpRequest(peer->port(), first.value(0), path, {}, headers);
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(got.status) +
                            " Relayed\r\nConnection: close\r\nContent-Length: " +
                            QByteArray::number(got.body.size()) + "\r\n";
        // The body is already whole here and its length was written above, so the gateway's own
        // framing headers would contradict it.
        for (const auto &[name, value] : got.headers)
            if (name.compare("Content-Length", Qt::CaseInsensitive) != 0 &&
                name.compare("Transfer-Encoding", Qt::CaseInsensitive) != 0 &&
                name.compare("Connection", Qt::CaseInsensitive) != 0)
                answer += name + ": " + value + "\r\n";
        return answer + "\r\n" + got.body;
    }

    // The folder that is published, and the one that takes the place of the user's state folder.
    TempDir m_site, m_state;
    QByteArray m_savedState;
    // Handed to each runner. As it stands it names no proxy; relayThrough() puts one in.
    ConnectionSettings m_connection;
};

std::string shown(const Outcome &outcome)
{
    return (outcome.summary.text() + '\n' + outcome.lines.join('\n')).toStdString();
}

// The keys need care in URLs and signatures: a blank, a plus sign, UTF-8 bytes, nested folders.
// The last page has no bytes at all, which must still arrive as an object.
const QList<QPair<QByteArray, QByteArray>> Pages = {
    {"index.html", "<h1>home</h1>\n"},
    {"a b/c+d.html", "blank and plus"},
    {"caf\xc3\xa9/\xe9\xa1\xb5.html", "UTF-8"},
    {"sub dir/deep/style.css", "body { }"},
    {"empty.txt", ""},
};

TEST_F(S3RunnerTest, ASiteArrivesWholeAndReRunsSendOnlyWhatChanged)
{
    makeBucket("site");
    for (const auto &[path, body] : Pages)
        m_site.write(QString::fromUtf8(path), body);
    const S3Target to = target("site");
    const Outcome first = publish(to);
    EXPECT_EQ(first.summary.sent, Pages.size()) << shown(first);
    EXPECT_EQ(first.summary.exitStatus(), 0) << shown(first);
    // The whole listing is compared, so an object too many, such as a marker for a folder, fails
    // the test just as a missing one does.
    std::set<std::pair<QByteArray, qint64>> expected;
    for (const auto &[path, body] : Pages) {
        SCOPED_TRACE(path.toStdString());
        expected.insert({"www/" + path, body.size()});
        const HttpAnswer got = send(to.bucket.getObject("www/" + path));
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, body);
    }
    EXPECT_EQ(listing("site"), expected);
    EXPECT_EQ(send(to.bucket.headObject("www/index.html")).header("Content-Type"), "text/html");

    const Outcome again = publish(to);
    EXPECT_EQ(again.summary.sent, 0) << shown(again);
    EXPECT_EQ(again.summary.unchanged, Pages.size());

    m_site.write("index.html", "<h1>HOME</h1>\n"); // the same size
    const Outcome edited = publish(to);
    EXPECT_EQ(edited.summary.sent, 1) << shown(edited);
    EXPECT_EQ(send(to.bucket.getObject("www/index.html")).body, "<h1>HOME</h1>\n");

    // Without a record the bucket's own ETags tell what is there: nothing is sent again, and an
    // object holding other bytes is someone else's.
    forgetRecord(to);
    // The bucket still holds this file with 0 bytes while the local one now has 13. With the
    // record gone nothing says that the object came from here, so of the 5 pages 4 count as
    // unchanged and 1 as a conflict.
    m_site.write("empty.txt", "not empty now");
    const Outcome unrecorded = publish(to);
    EXPECT_EQ(unrecorded.summary.sent, 0) << shown(unrecorded);
    EXPECT_EQ(unrecorded.summary.unchanged, Pages.size() - 1);
    EXPECT_EQ(unrecorded.summary.conflicts, 1);
    EXPECT_EQ(unrecorded.summary.exitStatus(), 3);
    EXPECT_TRUE(unrecorded.lines.contains(
        "conflict empty.txt: in the bucket already, not sent from here; not replaced (force "
        "replaces it)"))
        << shown(unrecorded);
    RunOptions force;
    force.force = true;
    // Force replaces the object in conflict, but a count of 1 shows that it does not send the four
    // matching files again.
    EXPECT_EQ(publish(to, false, force).summary.sent, 1);
    EXPECT_EQ(send(to.bucket.getObject("www/empty.txt")).body, "not empty now");
}

TEST_F(S3RunnerTest, AnotherWritersObjectsAreKeptAndOnlyOursDeleted)
{
    // Each file stands for one case: mine.html is left alone, edited.html is changed on both
    // sides, gone.html is removed here only, and theirs-gone.html is removed here but changed in
    // the bucket.
    makeBucket("shared");
    m_site.write("mine.html", "mine");
    m_site.write("edited.html", "first");
    m_site.write("gone.html", "to delete");
    m_site.write("theirs-gone.html", "changed there, gone here");
    const S3Target to = target("shared", "");
    ASSERT_EQ(publish(to).summary.sent, 4);
    ASSERT_EQ(putAsColleague("shared", "edited.html", "colleague's edit").status, 200);
    ASSERT_EQ(putAsColleague("shared", "theirs-gone.html", "colleague's too").status, 200);
    // This key was never in the record, so the run may neither delete it nor count it as a
    // conflict.
    ASSERT_EQ(putAsColleague("shared", "colleague.html", "never ours").status, 200);
    m_site.write("edited.html", "second");
    QFile::remove(m_site.file("gone.html"));
    QFile::remove(m_site.file("theirs-gone.html"));

    // With deleting switched on, only gone.html may go, as the bucket still holds what was sent.
    // The 2 conflicts are edited.html and theirs-gone.html; both keep the colleague's bytes.
    const Outcome run = publish(to, true);
    EXPECT_EQ(run.summary.sent, 0) << shown(run);
    EXPECT_EQ(run.summary.deleted, 1) << shown(run);
    EXPECT_EQ(run.summary.conflicts, 2) << shown(run);
    EXPECT_EQ(run.summary.exitStatus(), 3);
    EXPECT_TRUE(run.lines.contains("conflict edited.html: changed in the bucket since it was last "
                                   "published; not replaced (force replaces it)"))
        << shown(run);
    EXPECT_EQ(send(to.bucket.getObject("edited.html")).body, "colleague's edit");
    EXPECT_EQ(send(to.bucket.getObject("theirs-gone.html")).body, "colleague's too");
    EXPECT_EQ(send(to.bucket.headObject("gone.html")).status, 404);
    EXPECT_EQ(send(to.bucket.headObject("colleague.html")).status, 200);
    EXPECT_EQ(send(to.bucket.headObject("mine.html")).status, 200);
}

TEST_F(S3RunnerTest, RefusalsStopTheRunWithTheStoresCode)
{
    makeBucket("refusing");
    m_site.write("index.html", "home");
    // The wrong secret goes with the right access key, so the gateway knows the user and refuses
    // the signature itself.
    const struct
    {
        const char *name;
        S3Target to;
        const char *says;
    } cases[] = {
        {"a wrong secret", target("refusing", "", "not" + peer->secretKey()),
         "403 Forbidden: SignatureDoesNotMatch: "},
        {"a missing bucket", target("nosuchbucket"), "404 Not Found: NoSuchBucket: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = publish(c.to);
        EXPECT_EQ(run.summary.sent, 0);
        EXPECT_EQ(run.summary.exitStatus(), 1);
        EXPECT_TRUE(run.summary.stopped.contains(QLatin1String(c.says))) << shown(run);
        // The wrong secret is the real one with "not" before it, so this search finds either of
        // them in a line.
        for (const QString &line : run.lines)
            EXPECT_FALSE(line.contains(QString::fromLatin1(peer->secretKey()))) << shown(run);
        EXPECT_FALSE(
            QFile::exists(PublishRecord::pathFor(Site::of(m_site.path(), c.to.recordPrefix()))))
            << "a run stopped before anything was sent leaves no record";
    }
    // The gateway is asked directly, with the right secret, whether the refused run left an object
    // behind.
    EXPECT_EQ(send(target("refusing").bucket.headObject("index.html")).status, 404);
}

// A record that can take no more lines stops the run: an object the store took but the record
// could not hold is named, nothing more is started, and the record holds exactly what it counts
// as sent.
TEST_F(S3RunnerTest, ARecordThatFillsUpStopsTheRun)
{
    makeBucket("fullrecord");
    // 300 files share 16 KiB, about 54 bytes each. The test relies on the record needing more than
    // that, so that it fills up in the middle of the run.
    for (int i = 0; i < 300; ++i)
        m_site.write(QStringLiteral("many/p%1.html").arg(i), "page");
    SmallVolume volume(SmallVolume::Kind::Full, 16 * 1024);
    // Replaces the folder chosen in SetUp, and must come before publish() so that the record is
    // opened on the small volume. TearDown puts back the value from before the test.
    qputenv("XDG_STATE_HOME", QFile::encodeName(volume.path() + "/state"));
    RunOptions options;
    options.jobs = 2;
    const S3Target to = target("fullrecord");
    const Outcome run = publish(to, false, options);
    EXPECT_EQ(run.summary.exitStatus(), 1);
    EXPECT_TRUE(run.summary.stopped.startsWith("the publish record cannot be written"))
        << shown(run);
    // Some files must have been recorded before the volume was full and some never started;
    // otherwise the stop did not come in the middle and the test would show little.
    EXPECT_GT(run.summary.sent, 0);
    EXPECT_GT(run.summary.notDone, 0);
    // With two files under way at once, more than one object may reach the store without a line in
    // the record, so the number is only bounded from below.
    EXPECT_TRUE(run.lines.filter("but the publish record cannot be written").size() >= 1)
        << shown(run);
    // Read back from disk as a later run would: objects that were stored but not recorded must not
    // be among those counted as sent.
    PublishRecord record(Site::of(m_site.path(), to.recordPrefix()));
    ASSERT_TRUE(record.open(PublishRecord::Mode::Read)) << record.error().toStdString();
    EXPECT_EQ(record.entries().size(), run.summary.sent);
}

TEST_F(S3RunnerTest, ALargeFileGoesInPartsAndAnAbortLeavesNone)
{
    makeBucket("large");
    QFile big(m_site.file("film.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Each MiB starts with its own number in 8 digits. The fill letter comes round again after 26
    // blocks, but the number does not, so parts swapped or sent twice show when the bytes are
    // compared.
    QByteArray block(1 << 20, '\0');
    for (int mib = 0; mib < 200; ++mib) {
        block.fill(char('a' + mib % 26));
        block.replace(0, 8, QByteArray::number(mib).rightJustified(8, '0'));
        big.write(block);
    }
    big.close();
    const S3Target to = target("large", "");
    const auto uploads = [&] {
        const HttpAnswer answer = send(to.bucket.listMultipartUploads(""));
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return S3Multipart::parseUploads(answer.body).value_or(S3Multipart::UploadsPage{});
    };

    // At 40 of 200 MiB the upload has begun and is far from complete, so the abort has parts to
    // clear away.
    const Outcome aborted = publish(to, false, {}, [](S3Runner &runner, const RunProgress &p) {
        if (p.bytesDone >= (qint64(40) << 20))
            runner.abort();
    });
    EXPECT_EQ(aborted.summary.notDone, 1) << shown(aborted);
    EXPECT_EQ(send(to.bucket.headObject("film.bin")).status, 404);
    EXPECT_TRUE(uploads().uploads.isEmpty()) << "no part is left in the bucket";

    // The file goes again from the start, and the abort before it must not stand in the way.
    const Outcome whole = publish(to);
    EXPECT_EQ(whole.summary.sent, 1) << shown(whole);
    const HttpAnswer head = send(to.bucket.headObject("film.bin"));
    EXPECT_EQ(head.header("Content-Length"), QByteArray::number(200 << 20));
    // The ETag of an object made from parts ends in the number of parts. Parts of 16 MiB fit the
    // 13: twelve full ones make 192 MiB, and the last holds the remaining 8.
    EXPECT_TRUE(head.header("ETag").endsWith("-13\"")) << head.header("ETag").toStdString();
    const HttpAnswer got = send(to.bucket.getObject("film.bin"));
    QFile local(m_site.file("film.bin"));
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 200 MiB of content.
    EXPECT_TRUE(got.body == local.readAll()) << got.body.size() << " bytes came back";
    EXPECT_TRUE(uploads().uploads.isEmpty());
    // An ETag made from parts is not the MD5 of the file, so the next run can tell that nothing
    // changed only by the ETag kept in the record.
    EXPECT_EQ(publish(to).summary.unchanged, 1) << "the recorded ETag is the store's";
}

} // namespace

namespace {

// An Abort that comes while the store makes an upload in parts: the id it then gives is cancelled,
// or named when the cancel gets no answer, so that nothing is left in the bucket unsaid.
TEST_F(S3RunnerTest, AnUploadBegunAsTheRunIsAbortedIsCancelledOrNamed)
{
    makeBucket("orphans");
    QFile big(m_site.file("film.bin"));
    // Only the size is set, no content is written. It must be large enough for the runner to
    // choose an upload in parts, or the POST awaited below never comes.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(65) << 20));
    big.close();
    const S3Target to = target("orphans", "");
    // send() goes straight to the gateway and not through the proxy, so this shows what is really
    // left even when the proxy cuts requests.
    const auto uploads = [&] {
        return S3Multipart::parseUploads(send(to.bucket.listMultipartUploads("")).body)
            .value_or(S3Multipart::UploadsPage{})
            .uploads;
    };
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "the cancel's answer lost" : "the cancel answered");
        // Set by the first progress signal, which has to come before the gateway's answer to the
        // POST is relayed, because the proxy calls abort() through it.
        S3Runner *running = nullptr;
        QByteArray uploadId;
        AnsweringServer proxy([&](const QByteArray &request) -> QByteArray {
            // The cancel is dropped before it reaches the gateway, so the upload remains there, as
            // the end of this loop confirms.
            if (cut && request.startsWith("DELETE"))
                return {};
            const QByteArray answer = relayed(request);
            // The blank after "?uploads" ends the request's target, so this matches the POST that
            // begins an upload but not the one that completes it, whose query carries an upload
            // id.
            if (request.startsWith("POST") && request.contains("?uploads ")) {
                uploadId = S3Multipart::parseUploadId(answer.mid(answer.indexOf("\r\n\r\n") + 4))
                               .value_or("none");
                running->abort(); // the id is on its way
            }
            return answer;
        });
        relayThrough(proxy);
        const Outcome run = publish(
            to, false, {}, [&](S3Runner &runner, const RunProgress &) { running = &runner; });
        ASSERT_FALSE(uploadId.isEmpty()) << shown(run);
        EXPECT_TRUE(run.summary.aborted);
        EXPECT_EQ(send(to.bucket.headObject("film.bin")).status, 404);
        // Once the cancel is answered nothing remains in the bucket, and the file merely counts as
        // not done.
        if (!cut) {
            EXPECT_EQ(run.summary.notDone, 1) << shown(run);
            EXPECT_TRUE(run.lines.contains("not done film.bin: aborted")) << shown(run);
            EXPECT_TRUE(uploads().isEmpty()) << "no upload is left in the bucket";
            continue;
        }
        // Without an answer the file counts as failed instead, and exactly one line gives the
        // upload's id, which a person needs to cancel it by hand.
        EXPECT_EQ(run.summary.failed, 1) << shown(run);
        EXPECT_TRUE(run.lines
                        .filter("failed film.bin: aborted; the upload " +
                                QString::fromLatin1(uploadId) +
                                " of film.bin could not be cancelled")
                        .size() == 1)
            << shown(run);
        ASSERT_EQ(uploads().size(), 1);
        // The id seen by the proxy is valid at the gateway, and with it the test clears away what
        // the run had to leave.
        EXPECT_EQ(send(to.bucket.abortMultipartUpload("film.bin", uploadId)).status, 204);
    }
    // The proxy of the last round no longer exists, so later runs must not be sent to it.
    m_connection = {};
}

} // namespace

namespace {

// A scripted store: its first PUT is refused with SlowDown, every other request succeeds.
TEST(S3RunnerSlowDown, HalvesTheTransfersForTheRestOfTheRun)
{
    // This test has no gateway fixture, so the record gets an explicit file below and the
    // environment is left alone.
    TempDir site, state;
    // The files are all empty, so the one fixed ETag the store gives fits each of them.
    for (int i = 0; i < 24; ++i)
        site.write(QStringLiteral("p%1.html").arg(i, 2, 10, QLatin1Char('0')), {});
    bool slowedDown = false;
    AnsweringServer store([&](const QByteArray &request) -> QByteArray {
        if (request.startsWith("GET"))
            return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 82\r\n\r\n"
                   "<?xml version=\"1.0\"?><ListBucketResult><IsTruncated>false</IsTruncated>"
                   "</ListBucketResult>";
        // exchange() sets the flag and returns its old value, so just the first request that is
        // not a GET is refused, however many come at once.
        if (!std::exchange(slowedDown, true)) {
            const QByteArray error = "<Error><Code>SlowDown</Code><Message></Message></Error>";
            return "HTTP/1.1 503 Slow Down\r\nConnection: close\r\nContent-Length: " +
                   QByteArray::number(error.size()) + "\r\n\r\n" + error;
        }
        return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n"
               "ETag: \"d41d8cd98f00b204e9800998ecf8427e\"\r\n\r\n";
    });
    const S3Target to{
        S3Bucket(*S3Endpoint::parse(QString::fromLatin1(store.url("")), "us-east-1"), "site"),
        "www/", SigV4Signer(S3Credentials("AKEXAMPLE", "secret/with+signs"), "us-east-1")};
    PublishRecord record(Site::of(site.path(), to.recordPrefix()), state.file("site.record"));
    ASSERT_TRUE(record.open(PublishRecord::Mode::Write)) << record.error().toStdString();
    SiteWalk walk;
    walk.setWithMd5(true);
    RunOptions options;
    // Half of 8 is the 4 that the notice and the last check expect.
    options.jobs = 8;
    // The plan is given no entries from earlier runs, so all 24 files are new to it.
    S3Runner runner(record, PublishPlan::build(walk.walk(site.path()), {}, {}, {}), options, {},
                    to);
    // An object's end is told once its record line is synced, after its request: the runner
    // counts what is under way.
    int mostAfter = 0;
    QStringList notices;
    // Before the notice up to 8 files may rightly be under way, so starts count only once it has
    // come. From then on a file may start only if no more than 4 are under way with it.
    QObject::connect(&runner, &S3Runner::actionStarted, [&] {
        if (!notices.isEmpty())
            mostAfter = std::max(mostAfter, runner.underWay());
    });
    QObject::connect(&runner, &S3Runner::notice, [&](const QString &text) { notices << text; });
    QSignalSpy finished(&runner, &S3Runner::finished);
    runner.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 30000));
    // All 24 arrive, so the refused file was sent again and not given up.
    EXPECT_EQ(runner.summary().sent, 24) << runner.summary().text().toStdString();
    ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
    EXPECT_TRUE(notices[0].contains("at most 4 files go at once")) << notices[0].toStdString();
    // Without this check the next one would also pass if no file had been started after the
    // notice, as the maximum would still be 0.
    EXPECT_GT(mostAfter, 0) << "files were started after the store asked";
    EXPECT_LE(mostAfter, 4);
}

} // namespace
