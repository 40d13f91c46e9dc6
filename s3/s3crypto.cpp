// The digests of a request signature through OpenSSL's one-shot calls.
#include "s3crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace s3crypto {

namespace {

// Computes digests as raw bytes, not hex. sha256() and md5() share digest(), and hmacSha256()
// follows the same steps with a key: fill a buffer that fits OpenSSL's largest digest, then cut it
// to the length reported.
QByteArray digest(const EVP_MD *type, const QByteArray &data)
{
    QByteArray out(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    EVP_Digest(data.constData(), std::size_t(data.size()),
               reinterpret_cast<unsigned char *>(out.data()), &length, type, nullptr);
    // Of the 64 bytes reserved, SHA-256 keeps 32 and MD5 16.
    out.resize(length);
    return out;
}

} // namespace

QByteArray sha256(const QByteArray &data)
{
    return digest(EVP_sha256(), data);
}

QByteArray md5(const QByteArray &data)
{
    return digest(EVP_md5(), data);
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data)
{
    QByteArray out(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()),
         reinterpret_cast<const unsigned char *>(data.constData()), std::size_t(data.size()),
         reinterpret_cast<unsigned char *>(out.data()), &length);
    out.resize(length);
    return out;
}

} // namespace s3crypto
