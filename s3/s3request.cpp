// The parts of an S3 request that its encoding rules decide: the target and the canonical query.
#include "s3request.h"

#include <algorithm>

QByteArray S3Request::encodePath(const QByteArray &bytes)
{
    // toPercentEncoding keeps exactly the unreserved characters, and what it is told to.
    return bytes.toPercentEncoding("/");
}

QByteArray S3Request::encodeQueryPart(const QByteArray &bytes)
{
    return bytes.toPercentEncoding();
}

QByteArray S3Request::target() const
{
    QByteArray text = path;
    for (qsizetype i = 0; i < query.size(); ++i) {
        text += i == 0 ? '?' : '&';
        text += encodeQueryPart(query[i].key);
        if (query[i].value)
            text += '=' + encodeQueryPart(*query[i].value);
    }
    return text;
}

QByteArray S3Request::canonicalQuery() const
{
    QList<QPair<QByteArray, QByteArray>> encoded;
    encoded.reserve(query.size());
    for (const S3QueryItem &item : query)
        encoded.push_back(
            {encodeQueryPart(item.key), encodeQueryPart(item.value.value_or(QByteArray()))});
    std::sort(encoded.begin(), encoded.end());
    QByteArray text;
    for (const auto &[key, value] : encoded) {
        if (!text.isEmpty())
            text += '&';
        text += key + '=' + value;
    }
    return text;
}

QByteArray S3Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}
