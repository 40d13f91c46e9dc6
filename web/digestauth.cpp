// Digest answers: H(A1), H(A2) and the response over them, as HTTP's Digest scheme defines them.
#include "web/digestauth.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace {

// Builds the Authorization value that answers a server's Digest challenge. setChallenge() has to
// accept a challenge first: it checks it through algorithmOf() and keeps its fields.
// authorization() then hashes them with the credentials, method and URI of one request. The nonce
// count is kept between requests and rises with each answer, until a different nonce sets it back.
bool listHas(const QByteArray &list, const char *word)
{
    // Whole items are compared: "auth-int" alone does not match "auth", while "auth-int, auth"
    // does.
    for (const QByteArray &item : list.split(','))
        if (item.trimmed().compare(word, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A quoted-string with '"' and '\' escaped.
QByteArray quote(const QByteArray &value)
{
    QByteArray quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// A name a quoted-string cannot carry as it is (bytes beyond ASCII, control bytes) goes as
// username*, in the extended notation with UTF-8.
bool needsExtendedNotation(const QByteArray &user)
{
    for (const char c : user) {
        // Plain char may be signed, and UTF-8 bytes would then be negative; the cast makes them
        // compare as 128 to 255.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f)
            return true;
    }
    return false;
}

QByteArray randomClientNonce()
{
    // Four 32-bit words make 16 random bytes, which become 24 Base64 characters.
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.data()), sizeof words).toBase64();
}

} // namespace

std::optional<DigestAuth::Algorithm> DigestAuth::algorithmOf(const AuthChallenge &challenge)
{
    if (challenge.param("nonce").isEmpty())
        return std::nullopt;
    // An absent qop is accepted and selects the older response form; a qop that is present but
    // lacks "auth" is not.
    if (challenge.hasParam("qop") && !listHas(challenge.param("qop"), "auth"))
        return std::nullopt;
    const QByteArray name = challenge.param("algorithm").toUpper();
    if (name.isEmpty() || name == "MD5")
        return Algorithm::Md5;
    if (name == "MD5-SESS")
        return Algorithm::Md5Sess;
    if (name == "SHA-256")
        return Algorithm::Sha256;
    if (name == "SHA-256-SESS")
        return Algorithm::Sha256Sess;
    return Algorithm::Unsupported;
}

DigestAuth::DigestAuth()
    : m_clientNonce(randomClientNonce)
{}

void DigestAuth::setClientNonceSource(std::function<QByteArray()> source)
{
    // An empty function puts the random source back, since authorization() calls m_clientNonce
    // without testing it.
    m_clientNonce = source ? std::move(source) : std::function<QByteArray()>(randomClientNonce);
}

bool DigestAuth::setChallenge(const AuthChallenge &challenge)
{
    const std::optional<Algorithm> algorithm = algorithmOf(challenge);
    // Checked before any member is written, so a refused challenge leaves the previous one in
    // force.
    if (!challenge.isScheme("Digest") || !algorithm || *algorithm == Algorithm::Unsupported)
        return false;
    const QByteArray nonce = challenge.param("nonce");
    // Compared before m_nonce is overwritten. Zero is right here because authorization() raises
    // the count before using it.
    if (nonce != m_nonce)
        m_nonceCount = 0;
    m_algorithm = *algorithm;
    m_algorithmName = challenge.param("algorithm");
    m_realm = challenge.realm();
    m_nonce = nonce;
    m_opaque = challenge.param("opaque");
    // Presence is enough: algorithmOf() has already refused a qop list without "auth".
    m_qopAuth = challenge.hasParam("qop");
    m_stale = challenge.param("stale").compare("true", Qt::CaseInsensitive) == 0;
    m_userhash = challenge.param("userhash").compare("true", Qt::CaseInsensitive) == 0;
    return true;
}

QByteArray DigestAuth::hash(const QByteArray &data) const
{
    const bool sha256 = m_algorithm == Algorithm::Sha256 || m_algorithm == Algorithm::Sha256Sess;
    return QCryptographicHash::hash(data,
                                    sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Md5)
        .toHex();
}

// H(A1): of user:realm:password, and for the -sess forms of that with the nonce and this
// request's client nonce, as curl makes it (and the servers it is known to work with expect).
QByteArray DigestAuth::secretHash(const QByteArray &user, const QByteArray &password,
                                  const QByteArray &clientNonce) const
{
    const QByteArray secret = hash(user + ':' + m_realm + ':' + password);
    if (m_algorithm != Algorithm::Md5Sess && m_algorithm != Algorithm::Sha256Sess)
        return secret;
    return hash(secret + ':' + m_nonce + ':' + clientNonce);
}

QByteArray DigestAuth::usernameField(const QByteArray &user) const
{
    // Only the name sent is hashed, with the realm; secretHash() still works on the plain name.
    if (m_userhash)
        return "username=" + quote(hash(user + ':' + m_realm)) + ", ";
    if (!needsExtendedNotation(user))
        return "username=" + quote(user) + ", ";
    return "username*=UTF-8''" + user.toPercentEncoding() + ", ";
}

QByteArray DigestAuth::authorization(const QByteArray &method, const QByteArray &uri,
                                     const QByteArray &user, const QByteArray &password)
{
    // Drawn once per answer: the same value must go into the -sess secret, the response and the
    // cnonce field, or the server computes another hash.
    const QByteArray clientNonce = m_clientNonce();
    // Eight hexadecimal digits, padded with zeros: the first use gives 00000001, the tenth
    // 0000000a. The hash and the nc field share this exact text.
    const QByteArray count = QByteArray::number(++m_nonceCount, 16).rightJustified(8, '0');
    const QByteArray a1 = secretHash(user, password, clientNonce);
    const QByteArray a2 = hash(method + ':' + uri);
    const QByteArray response =
        m_qopAuth ? hash(a1 + ':' + m_nonce + ':' + count + ':' + clientNonce + ":auth:" + a2)
                  : hash(a1 + ':' + m_nonce + ':' + a2);
    // The algorithm goes back as the server spelt it, or as MD5 when it named none.
    QByteArray value =
        "Digest " + usernameField(user) + "realm=" + quote(m_realm) + ", uri=" + quote(uri) +
        ", algorithm=" + (m_algorithmName.isEmpty() ? QByteArray("MD5") : m_algorithmName) +
        ", nonce=" + quote(m_nonce);
    if (m_qopAuth)
        value += ", nc=" + count + ", cnonce=" + quote(clientNonce) + ", qop=auth";
    value += ", response=" + quote(response);
    // The server's opaque value is returned unchanged apart from quoting, and left out when it
    // sent none.
    if (!m_opaque.isEmpty())
        value += ", opaque=" + quote(m_opaque);
    if (m_userhash)
        value += ", userhash=true";
    return value;
}
