// The publish record's file format: a header, then one line per event, each with a checksum.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <cstdint>

// What the server gave for a copy it holds, to tell later whether it still holds that copy.
struct Validators
{
    QByteArray etag;          // as sent, "W/" and quotes included; empty when none
    QByteArray lastModified;  // the header's text; empty when none
    std::int64_t length = -1; // the Content-Length beside it; -1 when unknown

    // A weak ETag (Apache's for a second after a write) is never used for If-Match.
    bool strongEtag() const { return !etag.isEmpty() && !etag.startsWith("W/"); }
    bool any() const { return !etag.isEmpty() || !lastModified.isEmpty(); }
    bool operator==(const Validators &) const = default;
};

// What was last sent to one remote path.
struct RecordEntry
{
    std::int64_t size = 0;
    QByteArray sha256; // 32 bytes
    Validators validators;
    bool operator==(const RecordEntry &) const = default;
};

// The file is text, one line per event, so that a success costs one appended line:
//   sitelark-publish-record VERSION
//   SUM site LOCAL-FOLDER URL-PREFIX
//   SUM sent PATH SIZE SHA256 ETAG LAST-MODIFIED LENGTH
//   SUM gone PATH
//   SUM folder PATH
// SUM is the FNV-1a 64 of the rest of its line in hexadecimal; every field is percent-encoded
// ("-" for an empty one), so no field holds a blank or a line end. Later lines override earlier
// ones. Only the last line may be cut or garbled (a power cut during its append): it is dropped.
class RecordFile
{
public:
    static constexpr int Version = 1;

    enum class Status
    {
        Ok,
        Damaged,       // `line` says where
        FutureVersion, // `version` says which
    };

    struct Image
    {
        QByteArray localFolder;
        QByteArray urlPrefix;
        QHash<QByteArray, RecordEntry> entries;
        QSet<QByteArray> folders;
        int eventLines = 0;    // lines after the site line, the dropped one not counted
        bool tornTail = false; // a last line was dropped
    };

    struct Parsed
    {
        Status status = Status::Damaged;
        int line = 0;
        int version = 0;
        Image image;
    };

    static Parsed parse(const QByteArray &bytes);
    // The whole record in its shortest form: the header, then the entries and folders in path
    // order.
    static QByteArray serialize(const Image &image);

    static QByteArray headerLines(const QByteArray &localFolder, const QByteArray &urlPrefix);
    static QByteArray sentLine(const QByteArray &path, const RecordEntry &entry);
    static QByteArray goneLine(const QByteArray &path);
    static QByteArray folderLine(const QByteArray &path);

    // A path from the site's root: segments between single '/', none empty, "." or "..", no
    // NUL. A record naming anything else is damaged (it could make a delete leave the site).
    static bool validPath(const QByteArray &path);
};
