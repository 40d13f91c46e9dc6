// Fuzz target: any bytes as each answer an S3 store gives (an error, a listing page, an upload's
// initiation and completion, the uploads under way). Each parser refuses it or gives what a
// publisher can go on with: an error's text on one line and bounded, a page it can leave or
// follow, parts whose completion body names them back exactly.
#include "s3/s3error.h"
#include "s3/s3listing.h"
#include "s3/s3multipart.h"
#include "s3/s3xmlreader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

void checkError(const QByteArray &body)
{
    const std::optional<S3Error> error = S3Error::parse(body);
    if (!error)
        return;
    check(!error->code.isEmpty(), "an error without a code");
    const QString text =
        error->describe(QDateTime::currentDateTimeUtc(), "Tue, 02 Jan 2024 03:24:05 GMT");
    check(text.size() < 1000, "an error's text is not bounded");
    for (const QChar c : text)
        check(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format &&
                  c != QChar::LineSeparator && c != QChar::ParagraphSeparator,
              "an error's text holds a control character");
}

// The ETags of the objects as parts: the completion body must carry each back unchanged.
void checkCompletionOf(const S3ListingPage &page)
{
    QList<S3Multipart::Part> parts;
    for (const S3Object &object : page.objects)
        if (!object.etag.isEmpty())
            parts.push_back({int(parts.size()) + 1, object.etag});
    if (parts.isEmpty() || parts.size() > S3Multipart::MaxParts)
        return;
    const std::optional<QByteArray> body = S3Multipart::completeBody(parts);
    check(body.has_value(), "parts numbered 1 to n refused");
    QList<QByteArray> named;
    const bool read = S3XmlReader::read(
        *body, "CompleteMultipartUpload",
        [&](S3XmlReader::Event event, const QByteArray &path, const QString &text) {
            if (event == S3XmlReader::Event::End && path == "Part/ETag")
                named.push_back(text.toUtf8());
        },
        nullptr);
    check(read && named.size() == parts.size(), "the completion body does not read back");
    for (qsizetype i = 0; i < parts.size(); ++i)
        check(named[i] == parts[i].etag, "the completion body changed an ETag");
}

void checkListing(const QByteArray &body)
{
    const std::optional<S3ListingPage> page = S3ListingPage::parse(body);
    if (!page)
        return;
    check(!page->truncated || !page->nextContinuationToken.isEmpty(), "a page with no way on");
    for (const S3Object &object : page->objects) {
        check(!object.key.isEmpty() && object.size >= 0, "an object without a key or a size");
        const qsizetype md5 = object.singlePartMd5().size();
        check(md5 == 0 || md5 == 16, "an MD5 that is not 16 bytes");
    }
    checkCompletionOf(*page);
}

void checkMultipart(const QByteArray &body)
{
    if (const std::optional<QByteArray> id = S3Multipart::parseUploadId(body))
        check(!id->isEmpty(), "an empty UploadId");
    if (const std::optional<S3Multipart::Completed> done = S3Multipart::parseCompleted(body))
        check(!done->key.isEmpty() && S3XmlReader::rootName(body) != "Error",
              "an error taken for a completion");
    if (const std::optional<S3Multipart::UploadsPage> page = S3Multipart::parseUploads(body)) {
        check(!page->truncated ||
                  (!page->nextKeyMarker.isEmpty() && !page->nextUploadIdMarker.isEmpty()),
              "an uploads page with no way on");
        for (const S3Multipart::Upload &upload : page->uploads)
            check(!upload.key.isEmpty() && !upload.uploadId.isEmpty(), "an upload without a name");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    checkError(body);
    checkListing(body);
    checkMultipart(body);
    return 0;
}
