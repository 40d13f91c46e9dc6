// Reading a ListObjectsV2 page.
#include "s3listing.h"

#include "s3xmlreader.h"

#include <QTimeZone>

namespace {

// An empty text passes too, so singlePartMd5 checks the length before it asks.
bool isHex(const QByteArray &text)
{
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// A count of bytes, or -1.
qint64 byteCount(const QString &text)
{
    bool ok = false;
    // toLongLong reports text that is no number, or one too large for 64 bits, through ok. Zero is
    // a valid count, so -1 is left to mean that no size could be read.
    const qint64 count = text.trimmed().toLongLong(&ok);
    return ok && count >= 0 ? count : -1;
}

// Collects the page while the XML is read. Paths start below the root element, so "Prefix" is the
// listing's own prefix and "CommonPrefixes/Prefix" is one of the grouped names.
struct PageReader
{
    S3ListingPage page;
    bool urlEncoded = false;

    void start(const QByteArray &path)
    {
        // The object is added when its element opens, so that end() can fill in the last one as
        // the child elements close. Without this, back() would be called on an empty list.
        if (path == "Contents") {
            S3Object object;
            object.size = -1; // until its Size says
            page.objects.push_back(object);
        }
    }
    void end(const QByteArray &path, const QString &text);
};

void PageReader::end(const QByteArray &path, const QString &text)
{
    // Keys and prefixes are kept untrimmed, because blanks can belong to a name; the ETag, size
    // and date are trimmed before use.
    const QByteArray bytes = text.toUtf8();
    if (path == "Contents/Key")
        page.objects.back().key = bytes;
    else if (path == "Contents/ETag")
        page.objects.back().etag = bytes.trimmed();
    else if (path == "Contents/Size")
        page.objects.back().size = byteCount(text);
    else if (path == "Contents/LastModified")
        page.objects.back().lastModified =
            QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs).toTimeZone(QTimeZone::utc());
    else if (path == "CommonPrefixes/Prefix")
        page.commonPrefixes.push_back(bytes);
    else if (path == "Prefix")
        page.prefix = bytes;
    else if (path == "IsTruncated")
        page.truncated = text.trimmed() == QLatin1String("true");
    else if (path == "NextContinuationToken")
        page.nextContinuationToken = bytes;
    else if (path == "EncodingType")
        urlEncoded = text.trimmed().compare(QLatin1String("url"), Qt::CaseInsensitive) == 0;
}

// What is wrong with a page as read, or an empty text.
QString pageProblem(const S3ListingPage &page)
{
    // A size of -1 means that Size was missing or unreadable. An object of 0 bytes passes.
    for (const S3Object &object : page.objects)
        if (object.key.isEmpty())
            return QStringLiteral("an object without a key");
        else if (object.size < 0)
            return QStringLiteral("an object without a size in bytes");
    if (page.truncated && page.nextContinuationToken.isEmpty())
        return QStringLiteral("the page is truncated but gives no token to go on with");
    return {};
}

} // namespace

QByteArray S3Object::singlePartMd5() const
{
    QByteArray hex = etag;
    // A quoted MD5 is 32 hex digits and two quotes, 34 characters. A multipart ETag such as 32
    // digits and "-5" is 36 with its quotes, so it is neither stripped nor accepted.
    if (hex.size() == 34 && hex.startsWith('"') && hex.endsWith('"'))
        hex = hex.mid(1, 32);
    return hex.size() == 32 && isHex(hex) ? QByteArray::fromHex(hex) : QByteArray();
}

QByteArray S3ListingPage::decodeName(const QByteArray &encoded)
{
    QByteArray plus = encoded;
    // The '+' must be replaced before the percent-decoding: "a+b%2Bc" gives "a b+c", while the
    // other order would turn the encoded plus into a blank as well.
    plus.replace('+', ' ');
    return QByteArray::fromPercentEncoding(plus);
}

std::optional<S3ListingPage> S3ListingPage::parse(const QByteArray &body, QString *error)
{
    PageReader reader;
    const bool read = S3XmlReader::read(
        body, "ListBucketResult",
        [&](S3XmlReader::Event event, const QByteArray &path, const QString &text) {
            if (event == S3XmlReader::Event::Start)
                reader.start(path);
            else
                reader.end(path, text);
        },
        error);
    if (!read)
        return std::nullopt;
    // Decoding waits until the whole document is read, so it does not matter whether EncodingType
    // comes before or after the names. The continuation token is left as it was given.
    if (reader.urlEncoded) {
        reader.page.prefix = decodeName(reader.page.prefix);
        for (S3Object &object : reader.page.objects)
            object.key = decodeName(object.key);
        for (QByteArray &prefix : reader.page.commonPrefixes)
            prefix = decodeName(prefix);
    }
    // The check runs on the decoded names, and one bad object refuses the whole page rather than
    // being dropped from it.
    if (const QString problem = pageProblem(reader.page); !problem.isEmpty()) {
        if (error)
            *error = problem;
        return std::nullopt;
    }
    return reader.page;
}
