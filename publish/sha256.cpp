// SHA-256 through OpenSSL's digest interface.
#include "sha256.h"

#include <openssl/evp.h>

// Keeps one OpenSSL context and one fetched algorithm per object: add() feeds the context,
// finish() reads the digest out and starts the next one, and of() works beside them.
void Sha256::ContextFree::operator()(evp_md_ctx_st *context) const
{
    EVP_MD_CTX_free(context);
}

void Sha256::DigestFree::operator()(evp_md_st *digest) const
{
    EVP_MD_free(digest);
}

Sha256::Sha256()
    : Sha256("SHA256")
{}

Sha256::Sha256(const char *algorithm)
    : m_context(EVP_MD_CTX_new())
    , m_digest(EVP_MD_fetch(nullptr, algorithm, nullptr))
{
    EVP_DigestInit_ex(m_context.get(), m_digest.get(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::add(const char *data, std::size_t size)
{
    EVP_DigestUpdate(m_context.get(), data, size);
}

QByteArray Sha256::finish()
{
    // Room for the longest digest OpenSSL has, cut afterwards to the real length: 32 bytes for
    // SHA-256, 16 for MD5.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context.get(), reinterpret_cast<unsigned char *>(digest.data()), &length);
    digest.resize(length);
    // A finalised context takes no more data until it is initialised again.
    EVP_DigestInit_ex(m_context.get(), m_digest.get(), nullptr);
    return digest;
}

QByteArray Sha256::of(const QByteArray &bytes) const
{
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), std::size_t(bytes.size()),
               reinterpret_cast<unsigned char *>(digest.data()), &length, m_digest.get(), nullptr);
    digest.resize(length);
    return digest;
}
