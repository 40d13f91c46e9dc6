// The challenges of a 401's WWW-Authenticate headers, and the one worth answering.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

struct AuthChallenge
{
    QByteArray scheme; // as the server spelt it; compare without regard to case
    // Parameter names in lower case, values with their quotes and escapes undone, in order.
    QList<QPair<QByteArray, QByteArray>> params;
    QByteArray token68; // the other form a challenge may take (rare for Basic and Digest)

    bool isScheme(const char *name) const { return scheme.compare(name, Qt::CaseInsensitive) == 0; }
    // The first parameter of that name (give it in lower case); empty when absent.
    QByteArray param(const QByteArray &name) const;
    bool hasParam(const QByteArray &name) const;
    QByteArray realm() const { return param("realm"); }

    // Every challenge of every header value, in order. Several challenges may share one value
    // ("Basic realm="a", Digest realm="a", nonce="n"") and a server may send several headers.
    // What cannot be read as a challenge is skipped up to the next comma.
    static QList<AuthChallenge> parse(const QList<QByteArray> &headerValues);
    // The strongest challenge this program can answer: Digest with SHA-256 (or its -sess form),
    // then Digest with MD5 (or -sess), then Basic; the first offered among equals. None when no
    // challenge is of these.
    static std::optional<AuthChallenge> strongest(const QList<AuthChallenge> &challenges);
};
