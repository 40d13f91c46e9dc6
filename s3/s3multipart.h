// Multipart uploads: when a file goes in parts and how large they are, and the XML of each step.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class S3Multipart
{
public:
    // A file over Threshold goes in parts of PartSize or more (the stores take 10,000 parts at
    // most, so a file over 156 GiB has larger ones, in whole MiB); one up to it in one PUT.
    static constexpr qint64 Threshold = qint64(64) << 20;
    static constexpr qint64 PartSize = qint64(16) << 20;
    static constexpr int MaxParts = 10000;

    struct Part
    {
        int number = 0;  // 1 to MaxParts
        QByteArray etag; // as UploadPart's answer gave it
    };
    struct Upload
    {
        QByteArray key; // decoded
        QByteArray uploadId;
        QDateTime initiated;
    };
    struct UploadsPage
    {
        QList<Upload> uploads;
        bool truncated = false;
        QByteArray nextKeyMarker, nextUploadIdMarker;
    };
    struct Completed
    {
        QByteArray bucket, key, etag, location;
    };

    // The size of each part but the last for a file of `fileSize` bytes; 0 when it goes whole.
    static qint64 partSize(qint64 fileSize);
    static int partCount(qint64 fileSize);

    // InitiateMultipartUpload's answer: the UploadId (never empty).
    static std::optional<QByteArray> parseUploadId(const QByteArray &body,
                                                   QString *error = nullptr);
    // CompleteMultipartUpload's request body: the parts in ascending order of their numbers.
    // Refused: no part, a number out of range or given twice, a part without an ETag.
    static std::optional<QByteArray> completeBody(QList<Part> parts, QString *error = nullptr);
    // CompleteMultipartUpload's answer. The store may answer 200 and still fail (its answer is
    // then an <Error>, which S3Error::parse reads): that is refused here, never taken as done.
    // The ETag may be empty (RGW 16 always sends <ETag></ETag>): a HEAD then tells it.
    static std::optional<Completed> parseCompleted(const QByteArray &body,
                                                   QString *error = nullptr);
    // A ListMultipartUploads page (keys decoded with EncodingType "url"); a truncated page
    // without both markers is refused.
    static std::optional<UploadsPage> parseUploads(const QByteArray &body,
                                                   QString *error = nullptr);
};
