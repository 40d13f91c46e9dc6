// Reading and writing the publish record's lines.
#include "recordfile.h"

#include <QList>

#include <algorithm>
#include <optional>

namespace {

// Turns a publish record's image into checksummed text lines and reads such text back. On the way
// out the line builders encode their fields and line() puts the checksum in front. On the way in
// parse() checks the version line, takes the payload of a following line through payloadOf, splits
// it at the blanks and hands the fields to applySite for the second line or applyEvent for later
// ones, which fill the image in file order. Encoders and decoders must change together, since a
// field that a decoder refuses makes its whole line unreadable.
const QByteArray Magic = "sitelark-publish-record";

// Zeros pad the result to 16 digits, so the blank behind it stands at index 16 and the payload
// starts at 17, where payloadOf looks for them.
QByteArray checksum(QByteArrayView payload)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : payload) {
        // Without the cast a byte above 0x7F would be sign-extended where char is signed, and the
        // sum would differ between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return QByteArray::number(qulonglong(hash), 16).rightJustified(16, '0');
}

QByteArray line(const QByteArray &payload)
{
    return checksum(payload) + ' ' + payload + '\n';
}

QByteArray encodeField(const QByteArray &value)
{
    if (value.isEmpty())
        return "-";
    const QByteArray encoded = value.toPercentEncoding("/");
    // '-' is an unreserved character that toPercentEncoding leaves alone, so a value of just "-"
    // needs its own escape or it would be read back as empty.
    return encoded == "-" ? QByteArray("%2D") : encoded;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of an encoded field; nullopt for a character the encoder never writes.
std::optional<QByteArray> decodeField(const QByteArray &field)
{
    if (field == "-")
        return QByteArray();
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain)
            continue;
        // Both digits must lie inside the field: in "a%4" the '%' is at 1, and 1 + 2 reaches the
        // size 3, so the field is refused before a digit is read.
        if (c != '%' || i + 2 >= field.size() || !isHex(field[i + 1]) || !isHex(field[i + 2]))
            return std::nullopt;
        i += 2;
    }
    // An empty value is written as "-", so a field with nothing in it comes from a stray blank in
    // the line.
    if (field.isEmpty())
        return std::nullopt;
    return QByteArray::fromPercentEncoding(field);
}

std::optional<std::int64_t> decodeNumber(const QByteArray &field, bool allowUnknown)
{
    // This is the one way to get -1: a sign is refused below, so a negative number cannot be read
    // from digits.
    if (allowUnknown && field == "-")
        return -1;
    // Eighteen digits stay below the largest 64-bit value, about 9.2 * 10^18, so toLongLong cannot
    // overflow.
    if (field.isEmpty() || field.size() > 18 ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return field.toLongLong();
}

std::optional<QByteArray> decodeDigest(const QByteArray &field)
{
    // 64 digits make the 32 bytes of a SHA-256; only lower case passes, which is what toHex writes
    // in sentLine.
    const bool hex = field.size() == 64 && std::all_of(field.begin(), field.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    if (!hex)
        return std::nullopt;
    return QByteArray::fromHex(field);
}

std::optional<QByteArray> decodePath(const QByteArray &field)
{
    // The check runs on the decoded bytes, so "%2E%2E" is refused just as ".." is.
    const std::optional<QByteArray> path = decodeField(field);
    if (!path || !RecordFile::validPath(*path))
        return std::nullopt;
    return path;
}

// The payload of a checked line, or nullopt when its checksum does not match.
std::optional<QByteArray> payloadOf(const QByteArray &text)
{
    // 16 digits, the blank and at least one payload byte make 18; the size test must come first,
    // as it keeps text[16] in range.
    if (text.size() < 18 || text[16] != ' ')
        return std::nullopt;
    const QByteArray payload = text.mid(17);
    if (checksum(payload) != text.left(16))
        return std::nullopt;
    return payload;
}

// Applies one event line to `image`; false when it is not one the format knows.
bool applyEvent(const QList<QByteArray> &fields, RecordFile::Image &image)
{
    // split gives at least one element even for empty text, so fields[0] exists.
    const QByteArray &kind = fields[0];
    if (kind == "sent" && fields.size() == 7) {
        const auto path = decodePath(fields[1]);
        const auto size = decodeNumber(fields[2], false);
        const auto digest = decodeDigest(fields[3]);
        const auto etag = decodeField(fields[4]);
        const auto lastModified = decodeField(fields[5]);
        const auto length = decodeNumber(fields[6], true);
        // Every field is decoded before the image is touched, so a bad line changes nothing in it.
        if (!path || !size || !digest || !etag || !lastModified || !length)
            return false;
        image.entries.insert(*path, {*size, *digest, {*etag, *lastModified, *length}});
        return true;
    }
    if ((kind == "gone" || kind == "folder") && fields.size() == 2) {
        const auto path = decodePath(fields[1]);
        if (!path)
            return false;
        // "gone" forgets the entry alone: a folder recorded under the same path stays. Removing a
        // path that has no entry does nothing.
        if (kind == "gone")
            image.entries.remove(*path);
        else
            image.folders.insert(*path);
        return true;
    }
    return false;
}

bool applySite(const QList<QByteArray> &fields, RecordFile::Image &image)
{
    if (fields.size() != 3 || fields[0] != "site")
        return false;
    const auto folder = decodeField(fields[1]);
    const auto prefix = decodeField(fields[2]);
    if (!folder || !prefix || folder->isEmpty() || prefix->isEmpty())
        return false;
    image.localFolder = *folder;
    image.urlPrefix = *prefix;
    return true;
}

// Reads the version line; Ok when it is this version.
RecordFile::Parsed versionOf(const QByteArray &first)
{
    RecordFile::Parsed parsed;
    parsed.line = 1;
    const QList<QByteArray> words = first.split(' ');
    const auto version =
        words.size() == 2 && words[0] == Magic ? decodeNumber(words[1], false) : std::nullopt;
    if (!version || *version < 1)
        return parsed;
    // Only the stored number is capped to fit an int; the comparison below uses the full one, so
    // 5000000000 is still a future version.
    parsed.version = int(std::min<std::int64_t>(*version, INT32_MAX));
    parsed.status =
        *version > RecordFile::Version ? RecordFile::Status::FutureVersion : RecordFile::Status::Ok;
    return parsed;
}

} // namespace

RecordFile::Parsed RecordFile::parse(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    // The text after the last line end: empty unless the last append was cut.
    const bool cut = !lines.last().isEmpty();
    if (!cut)
        lines.removeLast();
    if (lines.isEmpty())
        return {};
    Parsed parsed = versionOf(lines[0]);
    // A version line without its line end is not believed even when it reads as Ok, since "1" may
    // be the start of "12". A future version is returned before any other line is looked at, as
    // their format is unknown here.
    if (parsed.status != Status::Ok || (lines.size() == 1 && cut))
        return parsed.status == Status::Ok ? Parsed{Status::Damaged, 1, 0, {}} : parsed;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const bool last = i == lines.size() - 1;
        // Only the line being appended when the power went may be cut or bad, never the site's;
        // a line without its end is dropped even when it reads well.
        if (last && cut && i > 1) {
            parsed.image.tornTail = true;
            break;
        }
        const std::optional<QByteArray> payload = payloadOf(lines[i]);
        const QList<QByteArray> fields = payload ? payload->split(' ') : QList<QByteArray>();
        const bool read = payload && (i == 1 ? applySite(fields, parsed.image)
                                             : applyEvent(fields, parsed.image));
        // A cut site line gets past this test even when it reads well, and is then reported as
        // damaged below.
        if (read && !(last && cut)) {
            // Adds 0 for the site line at index 1 and 1 for each event line after it.
            parsed.image.eventLines += i > 1;
            continue;
        }
        if (!last || i == 1)
            return {Status::Damaged, int(i + 1), 0, {}};
        parsed.image.tornTail = true;
    }
    // applySite refuses an empty prefix, so an empty one here means that the file ended after its
    // version line.
    if (parsed.image.urlPrefix.isEmpty())
        return {Status::Damaged, 2, 0, {}};
    return parsed;
}

// Removed paths need no "gone" line, as they are no longer in the image. The sorting makes equal
// images give equal bytes, which the order of a QHash or QSet would not.
QByteArray RecordFile::serialize(const Image &image)
{
    QByteArray text = headerLines(image.localFolder, image.urlPrefix);
    QList<QByteArray> paths = image.entries.keys();
    std::sort(paths.begin(), paths.end());
    for (const QByteArray &path : paths)
        text += sentLine(path, image.entries.value(path));
    QList<QByteArray> folders = image.folders.values();
    std::sort(folders.begin(), folders.end());
    for (const QByteArray &folder : folders)
        text += folderLine(folder);
    return text;
}

QByteArray RecordFile::headerLines(const QByteArray &localFolder, const QByteArray &urlPrefix)
{
    // The version line carries no checksum. Both site fields must have a value: an empty one is
    // written as "-", which applySite refuses.
    return Magic + ' ' + QByteArray::number(Version) + '\n' +
           line("site " + encodeField(localFolder) + ' ' + encodeField(urlPrefix));
}

// To be read back, the size must be 0 to 18 digits' worth, the digest 32 bytes and the path one
// that validPath accepts; nothing here checks them. An unknown length becomes "-", which
// decodeNumber turns into -1 again.
QByteArray RecordFile::sentLine(const QByteArray &path, const RecordEntry &entry)
{
    const Validators &v = entry.validators;
    return line("sent " + encodeField(path) + ' ' + QByteArray::number(qlonglong(entry.size)) +
                ' ' + entry.sha256.toHex() + ' ' + encodeField(v.etag) + ' ' +
                encodeField(v.lastModified) + ' ' +
                (v.length < 0 ? QByteArray("-") : QByteArray::number(qlonglong(v.length))));
}

QByteArray RecordFile::goneLine(const QByteArray &path)
{
    return line("gone " + encodeField(path));
}

QByteArray RecordFile::folderLine(const QByteArray &path)
{
    return line("folder " + encodeField(path));
}

bool RecordFile::validPath(const QByteArray &path)
{
    if (path.isEmpty() || path.contains('\0'))
        return false;
    // split keeps empty pieces, so "/a", "a/" and "a//b" are all refused by the one test for an
    // empty segment.
    for (const QByteArray &segment : path.split('/'))
        if (segment.isEmpty() || segment == "." || segment == "..")
            return false;
    return true;
}
