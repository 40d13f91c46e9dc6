// Where S3 keys come from: the interface of each place (environment, aws CLI profile, keyring).
#pragma once

#include "s3/s3credentials.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What the keys are for; the keyring names its entries by it, the environment and the aws CLI's
// files have one set for everything.
struct S3KeyQuery
{
    QByteArray origin; // the endpoint's "https://host[:port]"
    QByteArray bucket;
};

// The outcome of one place: keys, or a problem that stops the search (keys half given, a file
// that cannot be read, a profile named that is not there), or neither (nothing there: the next
// place is asked). Texts name variables, files and profiles, never a key's value.
struct S3KeyLookup
{
    std::optional<S3Credentials> credentials;
    QString origin;  // where they came from, for a log line: "AWS_ACCESS_KEY_ID"
    QString problem; // why none can be taken here

    bool found() const { return credentials.has_value(); }
    bool stops() const { return found() || !problem.isEmpty(); }
};

class S3KeySource
{
public:
    virtual ~S3KeySource() = default;
    virtual S3KeyLookup lookup(const S3KeyQuery &query) const = 0;
    // How a user gives keys here, for the message when no place had any.
    virtual QString hint() const = 0;
};
