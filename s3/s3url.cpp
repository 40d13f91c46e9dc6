// Parsing and checking "s3://BUCKET/KEY" names.
#include "s3url.h"

#include <QList>

namespace {

// Splits typed text at the first slash after the scheme into a bucket and a key, as UTF-8 bytes,
// and hands back both or a reason for refusing. The two problem functions answer with an empty
// text when a part passes; parse() asks about the bucket first, so its fault is the one reported
// when both are bad.
bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Why `bucket` is not a bucket name, or an empty text when it is one.
QString bucketProblem(const QByteArray &bucket)
{
    if (bucket.isEmpty())
        return QStringLiteral("no bucket name after \"s3://\"");
    if (bucket.size() < 3 || bucket.size() > 255)
        return QStringLiteral("a bucket name has 3 to 255 characters");
    for (const char c : bucket)
        if (!isLetterOrDigit(c) && c != '.' && c != '-' && c != '_')
            return QStringLiteral("a bucket name holds letters, digits, '.', '-' and '_' only");
    // The length check above has ruled out an empty name, which front() and back() need.
    if (!isLetterOrDigit(bucket.front()) || !isLetterOrDigit(bucket.back()))
        return QStringLiteral("a bucket name begins and ends with a letter or a digit");
    return {};
}

QString keyProblem(const QByteArray &key)
{
    if (key.size() > S3Url::MaxKeyBytes)
        return QStringLiteral("an object name has at most %1 bytes").arg(S3Url::MaxKeyBytes);
    // Where char is signed, the bytes of a non-ASCII letter are negative; without the cast they
    // would count as control characters.
    for (const char c : key)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return QStringLiteral("the name holds a line break or another control character");
    // Only whole segments count: "a/../b" is refused, while "a..b" and "a//b" pass.
    for (const QByteArray &segment : key.split('/'))
        if (segment == "." || segment == "..")
            return QStringLiteral("the name holds a \".\" or \"..\" segment");
    return {};
}

} // namespace

std::optional<S3Url> S3Url::parse(const QString &text, QString *error)
{
    const auto refuse = [&](const QString &why) -> std::optional<S3Url> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!text.startsWith(QLatin1String("s3://"), Qt::CaseInsensitive))
        return refuse(QStringLiteral("an S3 name begins with \"s3://\""));
    const QByteArray rest = text.mid(5).toUtf8();
    const qsizetype slash = rest.indexOf('/');
    S3Url url;
    url.bucket = slash < 0 ? rest : rest.left(slash);
    url.key = slash < 0 ? QByteArray() : rest.mid(slash + 1);
    if (const QString why = bucketProblem(url.bucket); !why.isEmpty())
        return refuse(why);
    if (const QString why = keyProblem(url.key); !why.isEmpty())
        return refuse(why);
    return url;
}

QByteArray S3Url::prefix() const
{
    // An empty key gets no '/', which would match only keys that begin with one.
    return key.isEmpty() || key.endsWith('/') ? key : key + '/';
}

QString S3Url::toString() const
{
    return QStringLiteral("s3://") + QString::fromUtf8(bucket) + QLatin1Char('/') +
           QString::fromUtf8(key);
}

bool S3Url::isDnsLabel(const QByteArray &bucket)
{
    if (bucket.size() < 3 || bucket.size() > 63)
        return false;
    for (const char c : bucket)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return bucket.front() != '-' && bucket.back() != '-';
}
