// The S3 endpoints of the settings file, and the choice of one for a bucket.
#pragma once

#include "s3/s3endpoint.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TIniFile;

// What the command line gives (`--endpoint URL`, `--region R`); empty when not given.
struct S3Overrides
{
    QString endpoint;
    QString region;
};

// The [S3] section holds one entry per endpoint, numbered from 1 without a gap:
//   Endpoint1=http://rgw.example.org:7480   the store's URL
//   Region1=us-east-1                       optional: the region its signatures name
//   Style1=path                             optional: path or virtual; by default virtual for
//                                           AWS's hosts and path for any other
//   Buckets1=www;beta                       optional: the buckets it serves, ';' between them
//   AccessKey1=AKIA...                      optional: the access key id whose secret the
//                                           desktop's keyring keeps for this endpoint
// An entry without Buckets serves every bucket no other entry names. The keys are read with the
// INI facility's rules (any case, blanks around values dropped, 255 bytes at most); the section
// is edited by hand, and never written.
class S3Settings
{
public:
    struct Entry
    {
        int number = 0;
        QString endpoint, region, style;
        QString accessKey; // the access key id whose secret the keyring keeps
        QStringList buckets;
    };
    static constexpr int MaxEntries = 64;
    static constexpr char DefaultRegion[] = "us-east-1";

    static S3Settings read(const TIniFile &ini);
    const QList<Entry> &entries() const { return m_entries; }

    // The endpoint of `bucket`: the command line's, else the entry naming the bucket, else the
    // entry naming none, else AWS. Its region: the command line's, the entry's, `profileRegion`
    // (AWS_REGION and the aws CLI's profile), else us-east-1. A command-line endpoint that an
    // entry holds takes that entry's region and style. Refused, with the reason in `error`, when
    // the endpoint or the style is not one.
    std::optional<S3Endpoint> endpointFor(const QByteArray &bucket, const S3Overrides &overrides,
                                          const QByteArray &profileRegion,
                                          QString *error = nullptr) const;

    // The entry endpointFor() goes by: the one holding the command line's endpoint, else the
    // bucket's; nullptr when none.
    const Entry *entryOf(const QByteArray &bucket, const S3Overrides &overrides) const;

private:
    // The entry whose Buckets holds `bucket`, else the first without Buckets; or nullptr.
    const Entry *entryFor(const QByteArray &bucket) const;
    const Entry *entryWithEndpoint(const QString &endpoint) const;

    QList<Entry> m_entries;
};
