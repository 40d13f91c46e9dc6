// Reading an aws CLI profile's keys and region, as the CLI reads them.
#include "s3profile.h"

namespace {

// `variable`'s path, "~/" taken from HOME; else `fallback` under HOME; empty without HOME.
QString filePath(const QProcessEnvironment &environment, const char *variable, const char *fallback)
{
    // A variable that is not set reads as an empty text, so unset and empty are treated alike
    // here.
    const QString home = environment.value(QStringLiteral("HOME"));
    QString path = environment.value(QString::fromLatin1(variable));
    if (path.isEmpty())
        return home.isEmpty() ? QString() : home + QLatin1Char('/') + QLatin1String(fallback);
    // Only the user's own "~" is replaced: with HOME "/home/a", "~/x" becomes "/home/a/x", while
    // "~b/x" stays as it is.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = home + path.mid(1);
    return path;
}

// The settings through which the aws CLI gets keys other than by holding them.
constexpr const char *OtherWays[] = {"role_arn",    "credential_process",      "sso_start_url",
                                     "sso_session", "web_identity_token_file", "credential_source"};

} // namespace

S3Profile::S3Profile(const QProcessEnvironment &environment)
{
    // The first variable that is not blank wins. If both are blank, the name is left empty for the
    // test below.
    for (const char *variable : {"AWS_PROFILE", "AWS_DEFAULT_PROFILE"}) {
        m_name = environment.value(QString::fromLatin1(variable)).trimmed();
        if (!m_name.isEmpty())
            break;
    }
    // Noted before the default name is filled in. lookup() treats a missing profile as a problem
    // only when the user asked for it by name.
    m_named = !m_name.isEmpty();
    if (!m_named)
        m_name = QStringLiteral("default");
    // Kept apart from the files, because region() prefers it to the profile's own setting.
    for (const char *variable : {"AWS_REGION", "AWS_DEFAULT_REGION"}) {
        m_environmentRegion = environment.value(QString::fromLatin1(variable)).trimmed();
        if (!m_environmentRegion.isEmpty())
            break;
    }
    const QString credentials =
        filePath(environment, "AWS_SHARED_CREDENTIALS_FILE", ".aws/credentials");
    const QString config = filePath(environment, "AWS_CONFIG_FILE", ".aws/config");
    // With no path to read, a default-made file object stands in, so the other methods need no
    // null checks.
    m_credentials = credentials.isEmpty() ? AwsConfigFile() : AwsConfigFile::read(credentials);
    m_config = config.isEmpty() ? AwsConfigFile() : AwsConfigFile::read(config);
}

QByteArray S3Profile::configSection() const
{
    // The profile "dev" is looked for as [profile dev] only; a bare [dev] in the config file does
    // not count. The bare form is accepted for "default" alone, after the prefixed one.
    const QByteArray profile = "profile " + m_name.toUtf8();
    if (m_config.hasSection(profile))
        return profile;
    if (m_name == QLatin1String("default") && m_config.hasSection("default"))
        return "default";
    return {};
}

// There are three outcomes: both keys give credentials, one alone gives a problem, and none leaves
// the lookup empty so that the search goes on.
S3KeyLookup S3Profile::keysIn(const AwsConfigFile &file, const QByteArray &section) const
{
    S3KeyLookup lookup;
    const QByteArray id = file.value(section, "aws_access_key_id").value_or(QByteArray());
    const QByteArray secret = file.value(section, "aws_secret_access_key").value_or(QByteArray());
    QByteArray token = file.value(section, "aws_session_token").value_or(QByteArray());
    // The second name is tried when the first is missing or empty. A token is optional, and having
    // none is no problem.
    if (token.isEmpty())
        token = file.value(section, "aws_security_token").value_or(QByteArray());
    const QString where = QStringLiteral("%1 [%2]").arg(file.path(), QString::fromUtf8(section));
    // True when exactly one of the two is empty. The text names the file, the section and the
    // settings, but does not show a value.
    if (id.isEmpty() != secret.isEmpty())
        lookup.problem =
            id.isEmpty()
                ? where + QStringLiteral(" has aws_secret_access_key but no aws_access_key_id")
                : where + QStringLiteral(" has aws_access_key_id but no aws_secret_access_key");
    else if (!id.isEmpty()) {
        lookup.credentials = S3Credentials(id, secret, token);
        lookup.origin = where;
    }
    return lookup;
}

QString S3Profile::unusableWay() const
{
    const QByteArray section = configSection();
    // The presence of a setting is enough; its value is not looked at. Both files are searched for
    // one setting before the next is tried, so role_arn is reported ahead of sso_session.
    for (const char *key : OtherWays)
        if (m_credentials.value(m_name.toUtf8(), key) ||
            (!section.isEmpty() && m_config.value(section, key)))
            return QString::fromLatin1(key);
    return {};
}

S3KeyLookup S3Profile::lookup(const S3KeyQuery &) const
{
    S3KeyLookup lookup;
    // A problem in either file ends the lookup, even when the other one holds complete keys.
    for (const AwsConfigFile *file : {&m_credentials, &m_config})
        if (!file->problem().isEmpty()) {
            lookup.problem = file->problem();
            return lookup;
        }
    // The credentials file goes first. Its half-given keys stop the search too, so they are not
    // hidden by a complete pair in the config file.
    if (m_credentials.hasSection(m_name.toUtf8())) {
        lookup = keysIn(m_credentials, m_name.toUtf8());
        if (lookup.stops())
            return lookup;
    }
    if (const QByteArray section = configSection(); !section.isEmpty()) {
        lookup = keysIn(m_config, section);
        if (lookup.stops())
            return lookup;
    }
    // Reached only when neither file held keys or half of them, so a profile with both a role_arn
    // and its own keys uses the keys.
    if (const QString way = unusableWay(); !way.isEmpty())
        lookup.problem = QStringLiteral("the profile \"%1\" gets its keys through %2, which is not "
                                        "supported: give it aws_access_key_id and "
                                        "aws_secret_access_key")
                             .arg(m_name, way);
    else if (m_named && !m_credentials.hasSection(m_name.toUtf8()) && configSection().isEmpty())
        lookup.problem =
            QStringLiteral("the profile \"%1\" that AWS_PROFILE names is in neither %2 "
                           "nor %3")
                .arg(m_name, m_credentials.path(), m_config.path());
    // Still empty when an unnamed default profile is absent, or when a profile exists without key
    // settings. The next source is then asked.
    return lookup;
}

QString S3Profile::hint() const
{
    // The usual path is shown when no file path is known.
    return QStringLiteral(
               "give the profile \"%1\" aws_access_key_id and aws_secret_access_key in %2")
        .arg(m_name, m_credentials.path().isEmpty() ? QStringLiteral("~/.aws/credentials")
                                                    : m_credentials.path());
}

QByteArray S3Profile::region() const
{
    if (!m_environmentRegion.isEmpty())
        return m_environmentRegion.toUtf8();
    // Only the config file is asked; a region in the credentials file has no effect.
    const QByteArray section = configSection();
    return section.isEmpty() ? QByteArray()
                             : m_config.value(section, "region").value_or(QByteArray());
}
