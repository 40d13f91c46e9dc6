// Where an S3 publishing run sends a site: a bucket of an endpoint, a prefix in it, the keys.
#pragma once

#include "s3/s3bucket.h"
#include "s3/sigv4signer.h"

#include <QByteArray>

struct S3Target
{
    S3Bucket bucket;
    QByteArray prefix; // "site/", or empty for the whole bucket
    SigV4Signer signer;

    // The object key of a site's path.
    QByteArray key(const QByteArray &path) const { return prefix + path; }
    // The site's URL prefix as its record is named and kept: "s3+" and the endpoint's origin,
    // the bucket, the prefix ("s3+http://127.0.0.1:7480/site/www/"), so that one bucket served by
    // two endpoints, or a WebDAV site of the same URL, keeps a record of its own.
    QByteArray recordPrefix() const
    {
        return "s3+" + bucket.endpoint().origin() + '/' + bucket.name() + '/' + prefix;
    }
};
