// Reading an S3 error answer and saying what it means.
#include "s3error.h"

#include "s3xmlreader.h"

#include <QLocale>
#include <QTimeZone>

namespace {

// Turns a store's XML error answer into an S3Error, and that into one line for the user. parse()
// runs the body through S3XmlReader and take() files each finished element by its path; describe()
// then finds the code in Meanings and fills in the detail the answer gave. A clock error goes
// through clockOffset() and duration() instead, because its text depends on two times. Times
// without a zone are read as UTC, so that both sides can be compared.
QDateTime isoTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!time.isValid()) // AWS's RequestTime: 20190101T000000Z
        time = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // Both formats can yield a local time, as the quoted 'Z' is matched as a mere letter. Setting
    // the zone keeps the digits, so "20190101T000000Z" is midnight UTC wherever this runs; a time
    // that came with its own offset is left alone.
    if (time.isValid() && time.timeSpec() == Qt::LocalTime)
        time.setTimeZone(QTimeZone::utc());
    return time;
}

// An element not named here is dropped, and a repeated one overwrites the earlier value. Bucket
// and key are not trimmed, since spaces can belong to a key.
void take(S3Error &error, const QByteArray &path, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (path == "Code")
        error.code = bytes.trimmed();
    else if (path == "Message")
        error.message = S3XmlReader::printable(text);
    else if (path == "BucketName")
        error.bucket = bytes;
    else if (path == "Key")
        error.key = bytes;
    else if (path == "AWSAccessKeyId")
        error.accessKeyId = bytes.trimmed();
    else if (path == "Region")
        error.region = bytes.trimmed();
    else if (path == "Endpoint")
        error.endpoint = bytes.trimmed();
    else if (path == "RequestTime")
        error.requestTime = isoTime(text);
    else if (path == "ServerTime")
        error.serverTime = isoTime(text);
}

// What a code means, for the codes a publisher meets; %1 is the answer's detail that the
// meaning names, when the answer gives it.
enum class Detail
{
    None,
    Bucket,
    AccessKeyId,
    Region,
    Endpoint,
};
// `text` holds %1 exactly when `detail` is not None. meaning() fills the marker only then, so an
// entry that breaks this would show a bare %1 or lose its detail.
struct Meaning
{
    const char *code;
    const char *text;
    Detail detail;
};
// The first entry with a matching code wins, so each code stands here once. RequestTimeTooSkewed
// is absent because describe() words it from the clocks.
constexpr Meaning Meanings[] = {
    {"SignatureDoesNotMatch",
     "the secret access key does not belong to the access key id, or the request was changed on "
     "the way",
     Detail::None},
    {"InvalidAccessKeyId", "the store knows no such access key id%1", Detail::AccessKeyId},
    {"AccessDenied", "these keys may not do this in the bucket", Detail::None},
    {"NoSuchBucket", "there is no bucket%1 at this endpoint", Detail::Bucket},
    {"NoSuchKey", "the object is not there", Detail::None},
    {"NoSuchUpload", "the multipart upload is not there any more (completed or aborted)",
     Detail::None},
    {"XAmzContentSHA256Mismatch",
     "the bytes that arrived do not have the SHA-256 they were signed with: the file changed "
     "while it was sent, or was damaged on the way",
     Detail::None},
    {"BadDigest",
     "the bytes that arrived do not have the MD5 that was sent with them: the file changed while "
     "it was sent, or was damaged on the way",
     Detail::None},
    {"PreconditionFailed", "the object in the bucket is not the one this publisher last sent",
     Detail::None},
    {"SlowDown", "the store asks for fewer requests", Detail::None},
    {"AuthorizationHeaderMalformed", "the store refused the signature's region%1", Detail::Region},
    {"PermanentRedirect", "the bucket is served at another endpoint%1", Detail::Endpoint},
    {"InvalidBucketName", "the store does not take this bucket name", Detail::None},
    {"EntityTooSmall", "a part of the multipart upload is smaller than the store takes",
     Detail::None},
    {"InvalidPart", "the parts named do not match the parts that were sent", Detail::None},
    {"InvalidPartOrder", "the parts are not named in ascending order", Detail::None},
    {"ExpiredToken", "the session token has expired: get new temporary keys", Detail::None},
    {"InvalidToken", "the session token is not valid", Detail::None},
    {"QuotaExceeded", "the account's quota is used up", Detail::None},
};

// The words that bring `detail` into a meaning, or none when the answer does not give it.
QString detailText(const S3Error &error, Detail detail)
{
    // `before` brings its own space or colon, so the sentence reads well with or without the
    // detail: "there is no bucket named site at this endpoint", or "there is no bucket at this
    // endpoint".
    const auto named = [](const QByteArray &what, const char *before) {
        return what.isEmpty()
                   ? QString()
                   : QLatin1String(before) + S3XmlReader::printable(QString::fromUtf8(what), 80);
    };
    switch (detail) {
    case Detail::Bucket:
        return named(error.bucket, " named ");
    case Detail::AccessKeyId:
        return named(error.accessKeyId, " as ");
    case Detail::Region:
        return named(error.region, ": the bucket is in ");
    case Detail::Endpoint:
        return named(error.endpoint, ": ");
    case Detail::None:
        break;
    }
    return {};
}

QString clockText(const S3Error &error, const QDateTime &signedAt, const QByteArray &dateHeader)
{
    // Without both times there is no figure to give, and the advice stands alone.
    const std::optional<qint64> offset = error.clockOffset(signedAt, dateHeader);
    if (!offset)
        return QStringLiteral("this computer's clock is too far from the store's: set it right");
    // duration() takes a count that is not negative, so the sign goes into the words: -125 reads
    // "2 min 5 s behind".
    return QStringLiteral("this computer's clock is %1 %2 the store's: set it right")
        .arg(S3Error::duration(*offset < 0 ? -*offset : *offset),
             *offset < 0 ? QStringLiteral("behind") : QStringLiteral("ahead of"));
}

QString meaning(const S3Error &error)
{
    // A code that is not in the table gives an empty string, and describe() then shows the bare
    // code.
    for (const Meaning &m : Meanings) {
        if (error.code != m.code)
            continue;
        const QString text = QString::fromLatin1(m.text);
        // arg() is needed even when the detail is empty, as it removes the %1.
        return m.detail == Detail::None ? text : text.arg(detailText(error, m.detail));
    }
    return {};
}

} // namespace

std::optional<S3Error> S3Error::parse(const QByteArray &body)
{
    S3Error error;
    const bool read = S3XmlReader::read(
        body, "Error",
        [&](S3XmlReader::Event event, const QByteArray &path, const QString &text) {
            if (event == S3XmlReader::Event::End)
                take(error, path, text);
        },
        nullptr);
    // A body that breaks off midway may have filled some fields, and these are thrown away. An
    // <Error> without a code is refused too, since describe() starts from the code.
    if (!read || error.code.isEmpty())
        return std::nullopt;
    return error;
}

QString S3Error::describe(const QDateTime &signedAt, const QByteArray &dateHeader) const
{
    // The cleaned copy is for display; the lookups below compare the raw member, hence
    // `this->code`.
    const QString code = S3XmlReader::printable(QString::fromUtf8(this->code), 80);
    QString text = this->code == "RequestTimeTooSkewed" ? clockText(*this, signedAt, dateHeader)
                                                        : meaning(*this);
    QString line = text.isEmpty() ? code : code + QStringLiteral(": ") + text;
    if (!message.isEmpty())
        line += QStringLiteral(" (the store says: ") + message + QLatin1Char(')');
    return line;
}

std::optional<qint64> S3Error::clockOffset(const QDateTime &signedAt,
                                           const QByteArray &dateHeader) const
{
    // The time the store repeats from the request comes before the caller's `signedAt`, and its
    // ServerTime before the Date header; each side falls back on its own.
    const QDateTime ours = requestTime.isValid() ? requestTime : signedAt;
    const QDateTime theirs = serverTime.isValid() ? serverTime : httpDate(dateHeader);
    if (!ours.isValid() || !theirs.isValid())
        return std::nullopt;
    // Counts from the store's time to ours: 12:00:00 there and 12:05:00 here gives 300, so this
    // computer is ahead.
    return theirs.secsTo(ours);
}

QDateTime S3Error::httpDate(const QByteArray &text)
{
    // HTTP dates use English day and month names, so the C locale reads them whatever the user's
    // language.
    QDateTime time = QLocale::c().toDateTime(QString::fromLatin1(text.trimmed()),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    // 'GMT' is matched as plain text and leaves a local time; setting the zone keeps the digits
    // and makes them UTC.
    if (time.isValid())
        time.setTimeZone(QTimeZone::utc());
    return time;
}

QString S3Error::duration(qint64 seconds)
{
    // Parts that are zero are left out: 3725 gives "1 h 2 min 5 s" and 3600 gives "1 h". Zero
    // itself still gives "0 s", because no other part was added.
    QStringList parts;
    if (seconds >= 3600)
        parts.push_back(QStringLiteral("%1 h").arg(seconds / 3600));
    if (seconds % 3600 >= 60)
        parts.push_back(QStringLiteral("%1 min").arg(seconds % 3600 / 60));
    if (seconds % 60 != 0 || parts.isEmpty())
        parts.push_back(QStringLiteral("%1 s").arg(seconds % 60));
    return parts.join(QLatin1Char(' '));
}
