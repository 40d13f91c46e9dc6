// The digests a request signature is made of: SHA-256, HMAC-SHA256 and MD5, through OpenSSL.
#pragma once

#include <QByteArray>

namespace s3crypto {

// 32 bytes.
QByteArray sha256(const QByteArray &data);
// 32 bytes: the HMAC of `data` under `key`.
QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);
// 16 bytes (Content-MD5 and the ETag of a single-part upload are made of it).
QByteArray md5(const QByteArray &data);

} // namespace s3crypto
