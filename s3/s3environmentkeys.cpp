// Reading S3 keys from the environment variables the aws CLI reads.
#include "s3environmentkeys.h"

// Looks for keys in the environment given at construction, so later changes to the process's
// variables go unseen. lookup() ignores the query and has three outcomes: nothing when id and
// secret are both unset, a problem when one stands alone, or credentials with their origin.
S3EnvironmentKeys::S3EnvironmentKeys(QProcessEnvironment environment)
    : m_environment(std::move(environment))
{}

S3KeyLookup S3EnvironmentKeys::lookup(const S3KeyQuery &) const
{
    const QByteArray id = m_environment.value(QStringLiteral("AWS_ACCESS_KEY_ID")).toUtf8();
    const QByteArray secret = m_environment.value(QStringLiteral("AWS_SECRET_ACCESS_KEY")).toUtf8();
    // value() gives an empty string for an unset variable, so an empty token also falls back to
    // the older name.
    QByteArray token = m_environment.value(QStringLiteral("AWS_SESSION_TOKEN")).toUtf8();
    if (token.isEmpty())
        token = m_environment.value(QStringLiteral("AWS_SECURITY_TOKEN")).toUtf8();
    S3KeyLookup lookup;
    // A token alone does not count: the lookup stays empty.
    if (id.isEmpty() && secret.isEmpty())
        return lookup;
    if (id.isEmpty() || secret.isEmpty()) {
        lookup.problem =
            id.isEmpty()
                ? QStringLiteral("AWS_SECRET_ACCESS_KEY is set but AWS_ACCESS_KEY_ID is not")
                : QStringLiteral("AWS_ACCESS_KEY_ID is set but AWS_SECRET_ACCESS_KEY is not");
        return lookup;
    }
    lookup.credentials = S3Credentials(id, secret, token);
    lookup.origin = QStringLiteral("the environment (AWS_ACCESS_KEY_ID)");
    return lookup;
}

QString S3EnvironmentKeys::hint() const
{
    return QStringLiteral("set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY");
}
