// SHA-256 of bytes given piece by piece, through OpenSSL.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <memory>

struct evp_md_ctx_st;
struct evp_md_st;

// OpenSSL uses the processor's SHA instructions: about eight times the speed of Qt 6.4's own
// QCryptographicHash here.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(const char *data, std::size_t size);
    // The digest (32 bytes) of everything added since the last one; the next bytes start anew.
    QByteArray finish();
    // The digest of `bytes` alone, leaving what was added alone.
    QByteArray of(const QByteArray &bytes) const;

protected:
    // Another of OpenSSL's digests by its name, for the ones below.
    explicit Sha256(const char *algorithm);

private:
    struct ContextFree
    {
        void operator()(evp_md_ctx_st *context) const;
    };
    struct DigestFree
    {
        void operator()(evp_md_st *digest) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> m_context;
    std::unique_ptr<evp_md_st, DigestFree> m_digest;
};

// MD5 the same way: an S3 store's ETag of a single upload and its Content-MD5 are made of it.
class Md5 : public Sha256
{
public:
    Md5()
        : Sha256("MD5")
    {}
};
