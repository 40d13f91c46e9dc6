// S3 keys and region from an aws CLI profile: ~/.aws/credentials and ~/.aws/config.
#pragma once

#include "s3/awsconfigfile.h"
#include "s3/s3keysource.h"

#include <QProcessEnvironment>

// The profile is AWS_PROFILE's (or AWS_DEFAULT_PROFILE's), else "default". Its keys
// (aws_access_key_id, aws_secret_access_key, aws_session_token) come from its section of the
// credentials file ([NAME]), else of the config file ([profile NAME]; [default] for the default,
// where [profile default] comes first). AWS_SHARED_CREDENTIALS_FILE and AWS_CONFIG_FILE name
// other files ("~/" is HOME). Both files are read once, when the object is made.
class S3Profile : public S3KeySource
{
public:
    explicit S3Profile(const QProcessEnvironment &environment);

    const QString &name() const { return m_name; }
    const AwsConfigFile &credentialsFile() const { return m_credentials; }
    const AwsConfigFile &configFile() const { return m_config; }

    S3KeyLookup lookup(const S3KeyQuery &query) const override;
    QString hint() const override;
    // AWS_REGION, else AWS_DEFAULT_REGION, else the profile's "region" in the config file;
    // empty when none gives one.
    QByteArray region() const;

private:
    // The config file's section of the profile, or an empty name when it has none.
    QByteArray configSection() const;
    // The keys one section holds, or the problem of keys half given.
    S3KeyLookup keysIn(const AwsConfigFile &file, const QByteArray &section) const;
    // The profile's way of getting keys that is not keys (role_arn, sso_..., credential_process).
    QString unusableWay() const;

    QString m_name;
    bool m_named = false; // by AWS_PROFILE or AWS_DEFAULT_PROFILE
    QString m_environmentRegion;
    AwsConfigFile m_credentials;
    AwsConfigFile m_config;
};
