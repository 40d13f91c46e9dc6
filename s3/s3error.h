// An S3 store's error answer (<Error><Code>, <Message>, ...) and what it means for the user.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

struct S3Error
{
    QByteArray code; // "NoSuchBucket"
    QString message; // the store's own words (RGW sends none), fit for a message
    QByteArray bucket, key, accessKeyId, region, endpoint;
    QDateTime requestTime, serverTime; // AWS's answer to RequestTimeTooSkewed

    // The <Error> document of an answer's body; nullopt when the body is not one (an empty body,
    // as HEAD answers have, an HTML page of a proxy).
    static std::optional<S3Error> parse(const QByteArray &body);

    // "CODE: what it means" and the store's message when it has one, in one line, for a log
    // line or the status after the designed text. For RequestTimeTooSkewed it tells how far the
    // clock is off, from clockOffset().
    QString describe(const QDateTime &signedAt = {}, const QByteArray &dateHeader = {}) const;

    // How many seconds this computer's clock is ahead of the store's (negative: behind): the
    // request's time (RequestTime, else `signedAt`, the x-amz-date it was signed with) against
    // the store's (ServerTime, else the answer's Date header, which RGW gives instead).
    std::optional<qint64> clockOffset(const QDateTime &signedAt,
                                      const QByteArray &dateHeader) const;

    // An HTTP date ("Fri, 25 Dec 2026 01:57:32 GMT"), or an invalid one.
    static QDateTime httpDate(const QByteArray &text);
    // "1 h 2 min 5 s", "40 s"
    static QString duration(qint64 seconds);
};
