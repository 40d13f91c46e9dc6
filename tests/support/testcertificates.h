// Certificates for the TLS tests, made with the openssl command: a test CA and server
// certificates that are good, for another name, expired, from a CA nobody trusts, or naming their
// host in the common name only.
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
        // No subject alternative name, the host only in the subject's common name, from the
        // test CA: localhost, and a name reached through a proxy.
        CommonNameOnly,
        ProxiedCommonNameOnly,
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

    // The host a CommonNameOnly or ProxiedCommonNameOnly certificate names.
    static const char *commonName(Kind kind);

private:
    bool openssl(const QStringList &arguments);
    // A request for a certificate of `subject` on the one key, in `csr`.
    bool request(const QString &subject, const QString &csr);

    QString m_folder;
    QString m_error;
};
