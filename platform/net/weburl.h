// WebUrl: the parts of an http:// or https:// URL, the server they name, and percent-encoding.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

// A URL as a transfer uses it. The texts are bytes (UTF-8 from the GUI) and are not cut: a
// caller checks the 255-byte limit on what it sends.
struct WebUrl
{
    bool https = false;
    QByteArray host;
    std::uint16_t port = 0; // 0 stands for the scheme's own
    QByteArray path;        // from the '/' after the host on, as it stands

    // "http://" or "https://" at the start, a host, an optional ":" and decimal port, then
    // nothing or '/' and the path; nullopt for anything else.
    static std::optional<WebUrl> parse(const QByteArray &url);
    // "scheme://host:port", the host in lower case and the port always written: the server
    // that credentials belong to.
    QByteArray origin() const;
    // The origin of `url`; empty when it is not a URL of a server.
    static QByteArray originOf(const QByteArray &url);

    // A local name's bytes as a URL path (RFC 3986, UTF-8): every byte but the unreserved
    // ones, '/', the sub-delimiters, ':' and '@' is percent-encoded, '%', '?' and '#' included.
    static QByteArray encodedPath(const QByteArray &name);
    // A typed URL as it is sent: in its path (and query), blanks, non-ASCII bytes, control bytes
    // and the other bytes a URL cannot hold are percent-encoded, and so is a '%' that does not
    // start a %XX; a typed %XX stays as typed, and the reserved characters keep their meaning.
    // The scheme, host and port are left as typed (a text without "://" is all path). The
    // fragment ('#' on) names a place in the page, not the page, and is dropped.
    static QByteArray encodedTyped(const QByteArray &url);
    // Every %XX replaced by its byte; a '%' that does not start one stays as it is.
    static QByteArray decoded(const QByteArray &text);
    // The text with the password of a "user:password@" before the host taken out ("user@" is
    // left); any other text as it stands. A typed URL is kept in the settings file, a password
    // never.
    static QByteArray withoutPassword(const QByteArray &text);
};
