// Certificates for the TLS tests, made with the openssl command: a test CA and server
// certificates that are good, for another name, expired, or from a CA nobody trusts.
#pragma once

#include <QString>

class TestCertificates
{
public:
    enum Kind
    {
        Good,          // 127.0.0.1 and localhost, from the test CA
        OtherName,     // other.invalid only, from the test CA
        Expired,       // 127.0.0.1, from the test CA, expired a day before it began
        UnknownIssuer, // 127.0.0.1, from a CA that is not trusted
        KindCount
    };

    // Makes them all in `folder` (which must exist).
    explicit TestCertificates(const QString &folder);

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    // The test CA: trusted through the extra CA file, never through the system's store.
    QString caFile() const { return m_folder + QStringLiteral("/ca.pem"); }
    // One key serves every certificate.
    QString key() const { return m_folder + QStringLiteral("/server.key"); }
    QString certificate(Kind kind) const;

private:
    bool openssl(const QStringList &arguments);

    QString m_folder;
    QString m_error;
};
