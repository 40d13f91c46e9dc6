// Percent-encoding of a site's paths and their printable form.
#include "remotepath.h"

#include <QList>
#include <QStringDecoder>

// Gives a site's relative path two forms: percent-encoded for a URL, and escaped for people to
// read. encodeRemotePath works segment by segment so that the slashes survive, and remoteUrl puts
// the prefix in front unchanged. printablePath walks the bytes and asks utf8SequenceLength which
// of them form a character that can be shown as it is.
QByteArray encodeRemotePath(const QByteArray &relativePath)
{
    QByteArray encoded;
    encoded.reserve(relativePath.size() * 3 / 2);
    const QList<QByteArray> segments = relativePath.split('/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            encoded += '/';
        // The default set of toPercentEncoding keeps exactly the unreserved characters.
        encoded += segments[i].toPercentEncoding();
    }
    return encoded;
}

QByteArray remoteUrl(const QByteArray &urlPrefix, const QByteArray &relativePath)
{
    // The prefix is not encoded here, so it must already be in the form a URL needs.
    return urlPrefix + encodeRemotePath(relativePath);
}

namespace {

// The length of the valid UTF-8 sequence at `i`, or 0 when the byte does not start one.
int utf8SequenceLength(const QByteArray &text, qsizetype i)
{
    const auto byte = [&](qsizetype at) {
        return static_cast<unsigned char>(text[at]);
    };
    const unsigned char lead = byte(i);
    int length = 0;
    unsigned lowest = 0;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they are not taken as lead bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0xA0; // U+0080 to U+009F are control characters too
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    // The shift leaves the lead's own payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82
    // AC starts with 2, grows to 0x82 and ends as 0x20AC.
    unsigned code = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // A code below `lowest` is an overlong form, or a control character for two bytes: C2 85 gives
    // 0x85, under 0xA0, and is refused.
    return code >= lowest && code <= 0x10FFFF && !surrogate ? length : 0;
}

} // namespace

QString printablePath(const QByteArray &relativePath)
{
    QByteArray shown;
    shown.reserve(relativePath.size());
    for (qsizetype i = 0; i < relativePath.size();) {
        const unsigned char c = static_cast<unsigned char>(relativePath[i]);
        // Must come before the printable range, which contains the backslash. A name holding the
        // four characters \x0A is shown as \\x0A, a real line feed as \x0A.
        if (c == '\\') {
            shown += "\\\\";
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            shown += char(c);
            ++i;
        } else if (const int length = c >= 0x80 ? utf8SequenceLength(relativePath, i) : 0) {
            shown += relativePath.mid(i, length);
            i += length;
        } else {
            // Only one byte is consumed, so after a broken sequence the next byte is judged
            // afresh.
            shown += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
            ++i;
        }
    }
    return QString::fromUtf8(shown);
}
