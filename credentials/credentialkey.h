// What a password is kept for: the server (scheme, host, port) and the realm it asked in.
#pragma once

#include <QString>

struct CredentialKey
{
    QString scheme; // "http" or "https"
    QString host;
    quint16 port = 0;
    QString realm;

    // "https://example.org:443"
    QString server() const
    {
        return scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port);
    }
    friend bool operator==(const CredentialKey &, const CredentialKey &) = default;
};
