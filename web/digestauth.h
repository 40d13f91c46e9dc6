// HTTP Digest access authentication: the answer to a Digest challenge, as a value for the
// Authorization header, with MD5, SHA-256 and their -sess forms.
#pragma once

#include "web/authchallenge.h"

#include <QByteArray>

#include <functional>
#include <optional>

class DigestAuth
{
public:
    enum class Algorithm
    {
        Md5,
        Md5Sess,
        Sha256,
        Sha256Sess,
        Unsupported,
    };

    // The algorithm a Digest challenge names (MD5 when it names none); Unsupported for another
    // one (SHA-512-256, say), and nullopt when the challenge cannot be answered at all: no nonce,
    // or a qop list without "auth" (only auth-int, which would need the whole body first).
    static std::optional<Algorithm> algorithmOf(const AuthChallenge &challenge);

    DigestAuth();

    // Takes the server's Digest challenge; false when it cannot be answered (then nothing
    // changes). A new nonce starts its count at 1; the same nonce again keeps counting.
    bool setChallenge(const AuthChallenge &challenge);
    bool hasChallenge() const { return !m_nonce.isEmpty(); }
    // The challenge said stale=true: the nonce had expired, not the credentials; retrying with
    // the new nonce is not another try of the password.
    bool stale() const { return m_stale; }
    const QByteArray &realm() const { return m_realm; }
    Algorithm algorithm() const { return m_algorithm; }

    // The Authorization header's value for one request: "Digest username=..., response=...". The
    // uri is the request target as sent (the path, or the whole URL through a proxy). Each call
    // counts one use of the nonce and takes a fresh client nonce.
    QByteArray authorization(const QByteArray &method, const QByteArray &uri,
                             const QByteArray &user, const QByteArray &password);

    // Where client nonces come from: 16 random bytes of the system's generator, Base64, unless a
    // test fixes them.
    void setClientNonceSource(std::function<QByteArray()> source);

private:
    QByteArray hash(const QByteArray &data) const;
    QByteArray secretHash(const QByteArray &user, const QByteArray &password,
                          const QByteArray &clientNonce) const;
    QByteArray usernameField(const QByteArray &user) const;

    Algorithm m_algorithm = Algorithm::Md5;
    QByteArray m_algorithmName;
    QByteArray m_realm, m_nonce, m_opaque;
    bool m_qopAuth = false, m_stale = false, m_userhash = false;
    quint32 m_nonceCount = 0;
    std::function<QByteArray()> m_clientNonce;
};
