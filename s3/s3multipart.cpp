// The sizes of a multipart upload's parts and the XML of its steps.
#include "s3multipart.h"

#include "s3listing.h"
#include "s3xmlreader.h"

#include <QTimeZone>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

void refuse(QString *error, const QString &why)
{
    // Callers may pass no error text to fill, as the parsers' default argument does.
    if (error)
        *error = why;
}

} // namespace

// A file of exactly 64 MiB still goes whole; one byte more gives parts of 16 MiB.
qint64 S3Multipart::partSize(qint64 fileSize)
{
    if (fileSize <= Threshold)
        return 0;
    constexpr qint64 MiB = 1 << 20;
    // The smallest part that keeps the file within MaxParts, rounded up; the next line rounds it
    // up again to whole MiB. A file of 200 GiB is 204,800 MiB, which needs at least 20.48 MiB a
    // part and so gets 21 MiB, making 9,753 parts.
    const qint64 least = (fileSize + MaxParts - 1) / MaxParts;
    return std::max(PartSize, (least + MiB - 1) / MiB * MiB);
}

int S3Multipart::partCount(qint64 fileSize)
{
    const qint64 size = partSize(fileSize);
    // Size 0 means one PUT, also for an empty file, and must be caught before the division.
    // Otherwise the last, shorter part is counted by rounding up: 64 MiB and one byte make 5
    // parts.
    return size == 0 ? 1 : int((fileSize + size - 1) / size);
}

std::optional<QByteArray> S3Multipart::parseUploadId(const QByteArray &body, QString *error)
{
    QByteArray uploadId;
    if (!S3XmlReader::read(
            body, "InitiateMultipartUploadResult",
            [&](S3XmlReader::Event event, const QByteArray &path, const QString &text) {
                // The text is taken when the element ends.
                if (event == S3XmlReader::Event::End && path == "UploadId")
                    uploadId = text.trimmed().toUtf8();
            },
            error))
        return std::nullopt;
    // A well-formed answer can still lack the id or hold only blanks, and later steps could not
    // name the upload without it.
    if (uploadId.isEmpty()) {
        refuse(error, QStringLiteral("the answer gives no UploadId"));
        return std::nullopt;
    }
    return uploadId;
}

std::optional<QByteArray> S3Multipart::completeBody(QList<Part> parts, QString *error)
{
    // The list is taken by value, so the caller's order stays as it was. Sorting also puts equal
    // numbers side by side, which the duplicate check below depends on.
    std::sort(parts.begin(), parts.end(),
              [](const Part &a, const Part &b) { return a.number < b.number; });
    if (parts.isEmpty()) {
        refuse(error, QStringLiteral("an upload of no parts"));
        return std::nullopt;
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const Part &part = parts[i];
        // Gaps in the numbers are accepted: parts 1 and 3 pass, while 1, 3, 3 is refused at the
        // second 3. One bad part refuses the whole body.
        if (part.number < 1 || part.number > MaxParts || part.etag.isEmpty() ||
            (i > 0 && parts[i - 1].number == part.number)) {
            refuse(error, QStringLiteral("part %1 is out of range, given twice or has no ETag")
                              .arg(part.number));
            return std::nullopt;
        }
    }
    QByteArray body;
    QXmlStreamWriter xml(&body);
    xml.writeStartElement(QStringLiteral("CompleteMultipartUpload"));
    // Called right after the start element, so the namespace is declared on the root and covers
    // the Part elements inside it.
    xml.writeDefaultNamespace(QStringLiteral("http://s3.amazonaws.com/doc/2006-03-01/"));
    for (const Part &part : parts) {
        xml.writeStartElement(QStringLiteral("Part"));
        xml.writeTextElement(QStringLiteral("PartNumber"), QString::number(part.number));
        // The ETag goes back as it was stored, with its quotes if it had them; the writer escapes
        // what XML requires.
        xml.writeTextElement(QStringLiteral("ETag"), QString::fromUtf8(part.etag));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    return body;
}

std::optional<S3Multipart::Completed> S3Multipart::parseCompleted(const QByteArray &body,
                                                                  QString *error)
{
    // This is asked before the normal read, so that a failed completion is reported as the store's
    // error and not as an unexpected document.
    if (S3XmlReader::rootName(body) == "Error") {
        refuse(error, QStringLiteral("the store answered with an error"));
        return std::nullopt;
    }
    Completed completed;
    if (!S3XmlReader::read(
            body, "CompleteMultipartUploadResult",
            [&](S3XmlReader::Event event, const QByteArray &path, const QString &text) {
                // Only closing elements matter here, since there is a single result to fill and no
                // list entry to open.
                if (event != S3XmlReader::Event::End)
                    return;
                const QByteArray bytes = text.toUtf8();
                if (path == "Bucket")
                    completed.bucket = bytes;
                else if (path == "Key")
                    completed.key = bytes;
                else if (path == "ETag")
                    completed.etag = bytes.trimmed();
                else if (path == "Location")
                    completed.location = bytes.trimmed();
            },
            error))
        return std::nullopt;
    // The key is the one field that must be there. An empty ETag, bucket or location is passed on
    // for the caller to deal with.
    if (completed.key.isEmpty()) {
        refuse(error, QStringLiteral("the answer names no key"));
        return std::nullopt;
    }
    return completed;
}

namespace {

// Gathers the uploads and the encoding flag during the read; parseUploads decodes and checks them
// afterwards.
struct UploadsReader
{
    S3Multipart::UploadsPage page;
    bool urlEncoded = false;

    void visit(S3XmlReader::Event event, const QByteArray &path, const QString &text);
};

void UploadsReader::visit(S3XmlReader::Event event, const QByteArray &path, const QString &text)
{
    if (event == S3XmlReader::Event::Start) {
        // The entry must exist before its children end, because the branches below write to
        // uploads.back().
        if (path == "Upload")
            page.uploads.push_back({});
        return;
    }
    // The key and the key marker keep their blanks, since these can be part of an object's name;
    // the ids are trimmed.
    const QByteArray bytes = text.toUtf8();
    if (path == "Upload/Key")
        page.uploads.back().key = bytes;
    else if (path == "Upload/UploadId")
        page.uploads.back().uploadId = bytes.trimmed();
    else if (path == "Upload/Initiated")
        page.uploads.back().initiated =
            QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs).toTimeZone(QTimeZone::utc());
    else if (path == "IsTruncated")
        page.truncated = text.trimmed() == QLatin1String("true");
    else if (path == "NextKeyMarker")
        page.nextKeyMarker = bytes;
    else if (path == "NextUploadIdMarker")
        page.nextUploadIdMarker = bytes.trimmed();
    else if (path == "EncodingType")
        urlEncoded = text.trimmed().compare(QLatin1String("url"), Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<S3Multipart::UploadsPage> S3Multipart::parseUploads(const QByteArray &body,
                                                                  QString *error)
{
    UploadsReader reader;
    if (!S3XmlReader::read(
            body, "ListMultipartUploadsResult",
            [&](S3XmlReader::Event event, const QByteArray &path, const QString &text) {
                reader.visit(event, path, text);
            },
            error))
        return std::nullopt;
    // A reference, so the decoding below changes the page that the reader filled.
    UploadsPage &page = reader.page;
    // The key marker is an object key and is decoded like the others. Left encoded, it would be
    // encoded a second time when put into a query through S3Request. The upload id marker is not
    // decoded.
    if (reader.urlEncoded) {
        page.nextKeyMarker = S3ListingPage::decodeName(page.nextKeyMarker);
        for (Upload &upload : page.uploads)
            upload.key = S3ListingPage::decodeName(upload.key);
    }
    // Both values are needed to address an upload, so an entry that lacks either refuses the page.
    for (const Upload &upload : page.uploads)
        if (upload.key.isEmpty() || upload.uploadId.isEmpty()) {
            refuse(error, QStringLiteral("an upload without a key or an UploadId"));
            return std::nullopt;
        }
    // The two markers together say where the next page starts; with one missing, a caller could
    // not go on reliably.
    if (page.truncated && (page.nextKeyMarker.isEmpty() || page.nextUploadIdMarker.isEmpty())) {
        refuse(error, QStringLiteral("the page is truncated but gives no markers to go on with"));
        return std::nullopt;
    }
    return page;
}
