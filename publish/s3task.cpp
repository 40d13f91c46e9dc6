// An object's task: HEAD, PUT or the upload in parts, DELETE, each answer read in turn.
#include "s3task.h"

#include "publish/hashingreader.h"
#include "publish/remotepath.h"
#include "publish/sha256.h"

#include "s3/s3listing.h"

#include "web/myweb.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Carries one planned object through its requests as a state machine: call() notes the step and
// sends its request on m_main, and replied() hands the answer to that step's handler, which calls
// the next step or ends the task. A file above the multipart threshold fans out after Initiate
// into at most PartsInFlight slots, each with an exchange of its own, while m_step stays at
// Initiate. settle() brings the slots together again for Complete or Cancel. A send or delete is
// recorded with the host before it is reported as done, and end() lets only the first outcome
// through.
struct PartDigests
{
    QByteArray sha256, md5;
    // An errno value, 0 when the whole part was read. Otherwise the digests are empty or cover
    // only the bytes read so far, so this is tested before they are used.
    int error = 0;
};

// A part's digests, read before it is sent: its headers carry them, and the store checks the
// bytes that arrive against both.
PartDigests hashPart(const QString &path, qint64 offset, qint64 length)
{
    PartDigests digests;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        digests.error = errno;
        return digests;
    }
    Sha256 sha;
    Md5 md5;
    std::vector<char> buffer(std::size_t(1) << 20);
    qint64 done = 0;
    while (done < length) {
        // The last read is cut to what the part still needs, so no byte of the next part enters
        // the digests: with 1.5 MiB to hash, the reads ask for at most 1 MiB and then the
        // remaining half.
        const std::size_t want =
            std::size_t(std::min<qint64>(qint64(buffer.size()), length - done));
        const ssize_t got = ::pread(fd, buffer.data(), want, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes means the file ends before the part does, as when it was shortened
        // after the plan was made. There is no errno for that, so EIO stands in and the part is
        // not sent.
        if (got <= 0) {
            digests.error = got < 0 ? errno : EIO;
            break;
        }
        sha.add(buffer.data(), std::size_t(got));
        md5.add(buffer.data(), std::size_t(got));
        done += got;
    }
    ::close(fd);
    digests.sha256 = sha.finish();
    digests.md5 = md5.finish();
    return digests;
}

// strerror() answers in the locale's encoding, hence fromLocal8Bit rather than UTF-8.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

S3Task::S3Task(S3TaskHost &host, std::size_t index, const PlanItem &item, const QString &localPath,
               bool fresh, bool check)
    : m_host(host)
    , m_index(index)
    , m_item(item)
    , m_localPath(localPath)
    , m_fresh(fresh)
    , m_check(check)
    , m_main(
          std::make_unique<S3Exchange>(host.connection(), host.options().silenceMs, host.target()))
{
    // m_main carries every request but the parts, one at a time, so m_step is enough to tell which
    // request an answer belongs to.
    connect(m_main.get(), &S3Exchange::replied, this, &S3Task::replied);
    connect(m_main.get(), &S3Exchange::slowedDown, this, [this](int ms) { m_host.slowedDown(ms); });
}

S3Task::~S3Task() = default;

void S3Task::start()
{
    if (m_check)
        call(Step::Check);
    else
        proceed();
}

// Entered from start() when no check is wanted, or from onCheck() once the bucket's copy allows
// the action. A size equal to the threshold still goes as a single PUT.
void S3Task::proceed()
{
    if (m_item.action == PlanItem::Action::Delete)
        call(Step::Delete);
    else
        call(multipart() ? Step::Initiate : Step::Put);
}

qint64 S3Task::bytesSent() const
{
    qint64 bytes = m_partBytes + m_main->bytesSent();
    for (const auto &slot : m_partSlots)
        bytes += slot->bytesSent();
    return bytes;
}

void S3Task::abort()
{
    if (m_ended || m_aborted)
        return;
    // Set before anything is stopped: the handlers read it to report NotDone instead of Failed,
    // and onInitiate() reads it to cancel an upload whose id arrives after the abort.
    m_aborted = true;
    if (m_step == Step::Cancel)
        return; // the store is being told already
    // The store may be making the upload: its id is awaited, so that it can be cancelled.
    if (m_step == Step::Initiate && m_uploadId.isEmpty() && m_main->onTheWire())
        return;
    // While parts travel m_main is idle, so an abort in that phase takes the second branch, where
    // partsFailed() stops the busy slots and settle() then cancels the upload.
    if (m_main->busy())
        m_main->abort(); // its answer ends the task, or cancels an upload being joined
    else if (!m_uploadId.isEmpty())
        partsFailed(QStringLiteral("aborted"));
}

void S3Task::call(Step step)
{
    // Set before the request goes out, because replied() chooses the handler by it.
    m_step = step;
    const S3Bucket &bucket = m_host.target().bucket;
    switch (step) {
    case Step::Check:
    case Step::After:
        m_main->send(bucket.headObject(key()));
        return;
    case Step::Put: {
        const QByteArray type = TMyWeb::contentTypeOf(m_localPath);
        // The digests are those of the plan, not taken anew here, so a file edited since the walk
        // no longer matches the headers it is sent with.
        S3Request put = bucket.putObject(key(), m_item.sha256, m_item.md5, type);
        // A new object must not land on one someone else put there since the listing.
        if (m_fresh && !m_host.options().force)
            put.headers.push_back({"If-None-Match", "*"});
        // A length of -1 asks partBody() for the whole file.
        m_main->send(put, partBody(0, -1), m_localPath);
        return;
    }
    case Step::Initiate:
        m_main->send(bucket.createMultipartUpload(key(), TMyWeb::contentTypeOf(m_localPath)));
        return;
    case Step::Complete: {
        QString error;
        const std::optional<QByteArray> body = S3Multipart::completeBody(m_parts, &error);
        if (!body)
            return cancelUpload(error);
        const S3Request complete = bucket.completeMultipartUpload(key(), m_uploadId, *body);
        // The XML is captured by value: the body is opened by a callback, which may not rely on
        // this function's locals. The device gets its own copy for the same reason.
        m_main->send(
            complete,
            [body = *body](QString &) -> std::unique_ptr<QIODevice> {
                auto buffer = std::make_unique<QBuffer>();
                buffer->setData(body);
                buffer->open(QIODevice::ReadOnly);
                return buffer;
            },
            QStringLiteral("complete.xml"));
        return;
    }
    case Step::Cancel:
        m_main->send(bucket.abortMultipartUpload(key(), m_uploadId));
        return;
    case Step::Delete:
        m_main->send(bucket.deleteObject(key()));
        return;
    }
}

S3Exchange::Body S3Task::partBody(qint64 offset, qint64 length) const
{
    // Path and range are captured instead of `this`, so opening the body does not touch the task.
    // Nothing is opened until the callback runs, and a failure then comes back as a null device
    // with the reason in `failure`.
    return [path = QFile::encodeName(m_localPath), offset,
            length](QString &failure) -> std::unique_ptr<QIODevice> {
        auto reader = std::make_unique<HashingReader>(std::make_shared<SentBytes>());
        int error = 0;
        const bool open = length < 0 ? reader->openFile(path, error)
                                     : reader->openPart(path, offset, length, error);
        if (open)
            return reader;
        failure = QStringLiteral("the local file cannot be opened: %1").arg(systemReason(error));
        return nullptr;
    };
}

void S3Task::replied(const S3Reply &reply)
{
    if (m_ended)
        return;
    // An aborted request ends the task at once only if no upload id is held. With an id, as when
    // Complete was interrupted, the parts are still in the bucket and must be cancelled first. An
    // aborted Cancel is left to onCancel(), since repeating it here could go on without end.
    if (reply.answer.kind == RemoteAnswer::Kind::Aborted && m_step != Step::Cancel) {
        if (m_uploadId.isEmpty())
            return end(PublishTask::Outcome::NotDone, QStringLiteral("aborted"));
        m_failure = QStringLiteral("aborted");
        return call(Step::Cancel);
    }
    switch (m_step) {
    case Step::Check:
        return onCheck(reply);
    case Step::Put:
        return onPut(reply);
    case Step::Initiate:
        return onInitiate(reply);
    case Step::Complete:
        return onComplete(reply);
    case Step::After:
        return onAfter(reply);
    case Step::Cancel:
        return onCancel(reply);
    case Step::Delete:
        return onDelete(reply);
    }
}

void S3Task::onCheck(const S3Reply &reply)
{
    const bool send = m_item.action == PlanItem::Action::Send;
    // Only a real 404 answer means the object is absent. For a delete that is already the goal, so
    // just the record is changed; for a send the object is now a new one.
    if (reply.answer.kind == RemoteAnswer::Kind::Answered && reply.answer.status == 404) {
        if (!send) {
            if (m_host.recordGone(m_item.path))
                end(PublishTask::Outcome::Deleted, QStringLiteral("not in the bucket any more"));
            else
                fail(QStringLiteral("the publish record cannot be written"));
            return;
        }
        // Makes the coming PUT conditional, so that an object created between this HEAD and the
        // PUT is not overwritten unless the run is forced.
        m_fresh = true;
        proceed();
        return;
    }
    if (!reply.success())
        return refusedBy(reply);
    const QByteArray &etag = reply.answer.validators.etag;
    if (etag == m_item.expected.etag)
        return proceed();
    S3Object there;
    there.etag = etag;
    // The ETag is not the recorded one, but its MD5 equals the local file's: the bytes are there,
    // and only the record needs the new ETag. The test for an empty MD5 keeps an item planned
    // without one from matching by accident.
    if (send && !m_item.md5.isEmpty() && there.singlePartMd5() == m_item.md5)
        return sent(etag, QStringLiteral("in the bucket already"));
    end(PublishTask::Outcome::Conflict,
        QStringLiteral("changed in the bucket since it was last published"));
}

void S3Task::onPut(const S3Reply &reply)
{
    // The answer to If-None-Match when the key is taken. It is a conflict of this object alone, so
    // it does not go through refusedBy(), which could stop the run.
    if (reply.answer.status == 412 && reply.code() == "PreconditionFailed")
        return end(PublishTask::Outcome::Conflict,
                   QStringLiteral("put in the bucket by someone else meanwhile"));
    if (!reply.success())
        return refusedBy(reply);
    sent(reply.answer.validators.etag, reply.answer.text());
}

void S3Task::onInitiate(const S3Reply &reply)
{
    if (!reply.success()) {
        if (reply.answer.kind == RemoteAnswer::Kind::Failed ||
            reply.answer.kind == RemoteAnswer::Kind::TimedOut) {
            // The store may have begun the upload without saying so.
            QString why =
                reply.text() + QStringLiteral("; an upload of %1 may have been begun in "
                                              "the bucket: its uploads list would show it")
                                   .arg(printablePath(key()));
            return end(m_aborted ? PublishTask::Outcome::NotDone : PublishTask::Outcome::Failed,
                       why);
        }
        if (m_aborted)
            return end(PublishTask::Outcome::NotDone, QStringLiteral("aborted"));
        return refusedBy(reply);
    }
    QString error;
    const std::optional<QByteArray> id = S3Multipart::parseUploadId(reply.answer.body, &error);
    if (!id)
        return fail(QStringLiteral("the store's answer to the upload's start cannot be read: %1")
                        .arg(error));
    // From here on each way out has to join or cancel the upload, or the parts stay in the bucket.
    m_uploadId = *id;
    if (m_aborted)
        return cancelUpload(QStringLiteral("aborted"));
    const int parts = S3Multipart::partCount(m_item.size);
    const std::size_t inFlight = std::size_t(std::min(PartsInFlight, parts));
    // Sized before any part starts, since startPart(), onPart() and settle() index it by slot. All
    // slots also exist before the second loop, so a failure in the first part already finds the
    // full set.
    m_partOf.assign(inFlight, 0);
    for (std::size_t slot = 0; slot < inFlight; ++slot) {
        m_partSlots.push_back(std::make_unique<S3Exchange>(
            m_host.connection(), m_host.options().silenceMs, m_host.target()));
        connect(m_partSlots.back().get(), &S3Exchange::replied, this,
                [this, slot](const S3Reply &answer) { onPart(slot, answer); });
        connect(m_partSlots.back().get(), &S3Exchange::slowedDown, this,
                [this](int ms) { m_host.slowedDown(ms); });
    }
    for (std::size_t slot = 0; slot < inFlight; ++slot)
        startPart(slot);
}

void S3Task::startPart(std::size_t slot)
{
    const int parts = S3Multipart::partCount(m_item.size);
    // No number left, or a failure noted: the slot stays idle. This also stops the starting loop
    // in onInitiate() from sending more parts after one could not be read.
    if (m_nextPart > parts || !m_failure.isEmpty())
        return;
    const int number = m_nextPart++;
    const qint64 size = S3Multipart::partSize(m_item.size);
    // Part numbers count from 1. With a part size of 8 bytes and a file of 20, part 3 starts at 2
    // * 8 = 16 and has min(8, 20 - 16) = 4 bytes.
    const qint64 offset = qint64(number - 1) * size;
    const qint64 length = std::min(size, m_item.size - offset);
    // Reads the whole part on the calling thread before the request is sent, so this call lasts as
    // long as the disk needs.
    const PartDigests digests = hashPart(m_localPath, offset, length);
    if (digests.error != 0) {
        partsFailed(
            QStringLiteral("the local file cannot be read: %1").arg(systemReason(digests.error)));
        return;
    }
    // Marks the slot busy before the send, so that settle() waits for it and its answer is not
    // taken for a stray one.
    m_partOf[slot] = number;
    m_partSlots[slot]->send(
        m_host.target().bucket.uploadPart(key(), m_uploadId, number, digests.sha256, digests.md5),
        partBody(offset, length), m_localPath);
}

void S3Task::onPart(std::size_t slot, const S3Reply &reply)
{
    // The slot is made idle first, so that settle() no longer counts it and startPart() can use it
    // again. An answer for a slot already idle is dropped.
    const int number = std::exchange(m_partOf[slot], 0);
    if (m_ended || number == 0)
        return;
    if (m_failure.isEmpty() && !reply.success()) {
        if (reply.stopsRun())
            m_host.refused(reply);
        return partsFailed(reply.text());
    }
    if (m_failure.isEmpty()) {
        // Parts are added as their answers come, which need not be the order of their numbers.
        m_parts.push_back({number, reply.answer.validators.etag});
        const qint64 size = S3Multipart::partSize(m_item.size);
        m_partBytes += std::min(size, m_item.size - qint64(number - 1) * size);
        startPart(slot);
    }
    settle();
}

void S3Task::partsFailed(const QString &why)
{
    // The first reason is kept: the answers of the slots aborted below would otherwise replace the
    // real cause.
    if (m_failure.isEmpty())
        m_failure = why;
    for (std::size_t slot = 0; slot < m_partSlots.size(); ++slot)
        if (m_partOf[slot] != 0)
            m_partSlots[slot]->abort();
    settle();
}

void S3Task::settle()
{
    // Once no part is under way: the upload is joined, or cancelled after a failure.
    const bool under = std::any_of(m_partOf.begin(), m_partOf.end(), [](int n) { return n != 0; });
    // m_step leaves Initiate with the first Complete or Cancel, so a second call, as when
    // startPart() fails inside onPart(), sends nothing twice.
    if (under || m_step != Step::Initiate || m_ended)
        return;
    if (!m_failure.isEmpty())
        call(Step::Cancel);
    else if (m_parts.size() == S3Multipart::partCount(m_item.size))
        call(Step::Complete);
}

void S3Task::cancelUpload(const QString &why)
{
    m_failure = why;
    call(Step::Cancel);
}

void S3Task::onComplete(const S3Reply &reply)
{
    if (!reply.success()) {
        if (reply.stopsRun())
            m_host.refused(reply);
        return cancelUpload(reply.text());
    }
    QString error;
    const std::optional<S3Multipart::Completed> done =
        S3Multipart::parseCompleted(reply.answer.body, &error);
    // A success status is not enough: S3 can answer 200 and report an error in the body, so the
    // parts count as joined only once the body parses as a completion.
    if (!done)
        return cancelUpload(QStringLiteral("the store did not join the parts: %1").arg(error));
    m_uploadId.clear(); // an object now: nothing left to abort
    if (done->etag.isEmpty())
        return call(Step::After);
    sent(done->etag, reply.answer.text());
}

void S3Task::onAfter(const S3Reply &reply)
{
    if (!reply.success())
        return refusedBy(reply);
    sent(reply.answer.validators.etag, QStringLiteral("200 OK"));
}

void S3Task::onCancel(const S3Reply &reply)
{
    // An upload the store no longer knows has no part left either.
    if (!reply.success() && reply.code() != "NoSuchUpload") {
        // Left behind, it is named so that it can be removed by hand.
        return fail(m_failure +
                    QStringLiteral("; the upload %1 of %2 could not be cancelled and "
                                   "stays in the bucket until it is removed (%3)")
                        .arg(printablePath(m_uploadId), printablePath(key()), reply.text()));
    }
    // The cancel itself went well, so the outcome is that of the cause: NotDone for an abort,
    // Failed for a part or a completion that went wrong.
    end(m_aborted ? PublishTask::Outcome::NotDone : PublishTask::Outcome::Failed, m_failure);
}

void S3Task::onDelete(const S3Reply &reply)
{
    // A 404 counts as deleted, so a delete repeated after a lost answer still succeeds and clears
    // the record.
    const bool gone = reply.success() || (reply.answer.kind == RemoteAnswer::Kind::Answered &&
                                          reply.answer.status == 404);
    if (!gone)
        return refusedBy(reply);
    if (!m_host.recordGone(m_item.path))
        return fail(QStringLiteral("the publish record cannot be written"));
    end(PublishTask::Outcome::Deleted, reply.answer.text());
}

void S3Task::sent(const QByteArray &etag, const QString &text)
{
    // The ETag kept here is what a later check compares with the bucket's, so an object is
    // reported as sent only if this entry could be written.
    const RecordEntry entry{m_item.size, m_item.sha256, {etag, {}, m_item.size}};
    if (!m_host.recordSent(m_item.path, entry))
        return fail(QStringLiteral("the publish record cannot be written"));
    end(PublishTask::Outcome::Sent, text);
}

void S3Task::refusedBy(const S3Reply &reply)
{
    if (reply.stopsRun())
        m_host.refused(reply);
    fail(reply.text());
}

void S3Task::fail(const QString &why)
{
    end(PublishTask::Outcome::Failed, why);
}

void S3Task::end(PublishTask::Outcome outcome, const QString &text)
{
    if (m_ended)
        return;
    // Set before the host is told, so that a call back into the task from taskEnded() finds it
    // ended. The host reads outcome and text from the task, which is why both are filled in first.
    m_ended = true;
    m_outcome = outcome;
    m_text = text;
    m_host.taskEnded(*this);
}
