// S3Access: what an s3:// URL of the command line names: the bucket's endpoint and region, the
// keys, the object key or prefix.
#pragma once

#include "publish/s3target.h"

#include "s3/s3url.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace S3Access {

// The target of `url`: the endpoint from --endpoint, else the settings file's [S3] entry for the
// bucket, else AWS; the region from --region, the entry, the aws CLI's profile, else us-east-1;
// the keys from the environment, else the profile. nullopt with `problem` saying why (a URL, an
// endpoint or a setting that cannot be used, no keys); no text holds a secret.
std::optional<S3Target> target(const S3Url &url, const QString &endpoint, const QString &region,
                               const QString &iniPath, const QProcessEnvironment &environment,
                               QString &problem);

} // namespace S3Access
