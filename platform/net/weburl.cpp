// WebUrl: URL parts, origins and percent-encoding.
#include "weburl.h"

#include <algorithm>

namespace {

// Works on raw bytes: parse() cuts a URL at the first '/' after the scheme and at the first ':'
// before that, and origin() joins the pieces again in one normal form. The percent-encoding
// functions share the small helpers at the top; startsTriplet() decides both what encodedTyped()
// leaves alone and what decoded() turns back. withoutPassword() does its own search, because
// parse() takes a ':' after the scheme for the start of a port.
bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c)
{
    return QByteArrayView("!$&'()*+,;=").contains(c);
}

// Gives -1 for a byte that is no hex digit; startsTriplet() relies on that before decoded() uses
// the values.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Whether a %XX starts at `at`.
bool startsTriplet(const QByteArray &text, qsizetype at)
{
    return at + 2 < text.size() && text[at] == '%' && hexValue(text[at + 1]) >= 0 &&
           hexValue(text[at + 2]) >= 0;
}

void appendEncoded(QByteArray &out, char c)
{
    static const char digits[] = "0123456789ABCDEF";
    // A plain char may be signed, and a negative value would index outside the table. The byte
    // 0xE9 gives 14 and 9, so "%E9".
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

} // namespace

std::optional<WebUrl> WebUrl::parse(const QByteArray &url)
{
    WebUrl parts;
    qsizetype start = 0;
    if (url.startsWith("http://")) {
        start = 7;
    } else if (url.startsWith("https://")) {
        parts.https = true;
        start = 8;
    } else {
        return std::nullopt;
    }
    qsizetype slash = url.indexOf('/', start);
    if (slash < 0)
        slash = url.size();
    const QByteArray hostAndPort = url.mid(start, slash - start);
    const qsizetype colon = hostAndPort.indexOf(':');
    parts.host = colon < 0 ? hostAndPort : hostAndPort.left(colon);
    if (parts.host.isEmpty())
        return std::nullopt;
    if (colon >= 0) {
        const QByteArray digits = hostAndPort.mid(colon + 1);
        // Digits are checked first because toUInt() alone would also take a sign or blanks. It
        // clears `number` on overflow, so a very long port is refused too.
        bool number = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
        const uint port = number ? digits.toUInt(&number) : 0;
        if (!number || port > 65535)
            return std::nullopt;
        parts.port = std::uint16_t(port);
    }
    parts.path = url.mid(slash);
    return parts;
}

QByteArray WebUrl::origin() const
{
    const std::uint16_t effective = port != 0 ? port : (https ? 443 : 80);
    return (https ? "https://" : "http://") + host.toLower() + ':' + QByteArray::number(effective);
}

QByteArray WebUrl::originOf(const QByteArray &url)
{
    const std::optional<WebUrl> parts = parse(url);
    return parts ? parts->origin() : QByteArray();
}

QByteArray WebUrl::encodedPath(const QByteArray &name)
{
    return name.toPercentEncoding("/!$&'()*+,;=:@");
}

QByteArray WebUrl::encodedTyped(const QByteArray &url)
{
    const qsizetype fragment = url.indexOf('#');
    const QByteArray text = fragment < 0 ? url : url.left(fragment);
    // The scheme, host and port stay as typed: a blank or a letter there is no part of a name.
    const qsizetype scheme = text.indexOf("://");
    // Without a '/' after the host nothing is encoded: `path` becomes the text's size and the loop
    // does not run.
    const qsizetype slash = scheme < 0 ? 0 : text.indexOf('/', scheme + 3);
    const qsizetype path = slash < 0 ? text.size() : slash;
    QByteArray out = text.left(path);
    out.reserve(text.size());
    for (qsizetype i = path; i < text.size(); ++i) {
        const char c = text[i];
        // "/a b%41%zz" becomes "/a%20b%41%25zz": the valid triplet stays, the stray '%' is
        // encoded.
        if (c == '%' ? startsTriplet(text, i)
                     : isUnreserved(c) || isSubDelimiter(c) || QByteArrayView(":/?@[]").contains(c))
            out += c;
        else
            appendEncoded(out, c);
    }
    return out;
}

QByteArray WebUrl::decoded(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // One pass, so a decoded byte is not read again: "%2541" gives "%41", not "A".
        if (startsTriplet(text, i)) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

QByteArray WebUrl::withoutPassword(const QByteArray &text)
{
    const qsizetype scheme = text.indexOf("://");
    if (scheme < 0)
        return text;
    const qsizetype start = scheme + 3;
    qsizetype end = start;
    while (end < text.size() && !QByteArrayView("/?#").contains(text[end]))
        ++end;
    const qsizetype at = text.lastIndexOf('@', end - 1);
    if (at < start)
        return text;
    const qsizetype colon = text.indexOf(':', start);
    if (colon < 0 || colon > at)
        return text;
    return text.left(colon) + text.mid(at);
}
