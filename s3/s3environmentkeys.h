// S3 keys from the environment: AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN.
#pragma once

#include "s3/s3keysource.h"

#include <QProcessEnvironment>

// Both of the first two, or neither (an empty value counts as unset); one alone is a problem,
// as the aws CLI says. AWS_SECURITY_TOKEN, the token's older name, is read when
// AWS_SESSION_TOKEN is not set.
class S3EnvironmentKeys : public S3KeySource
{
public:
    explicit S3EnvironmentKeys(QProcessEnvironment environment);
    S3KeyLookup lookup(const S3KeyQuery &query) const override;
    QString hint() const override;

private:
    QProcessEnvironment m_environment;
};
