// S3Profile: an aws CLI profile's keys and region from ~/.aws/credentials and ~/.aws/config in a
// temporary HOME, chosen and found as the CLI does, and the problems named without the secrets.
#include "s3/s3profile.h"

#include "qtprinters.h"
#include "tempdir.h"

#include <gtest/gtest.h>

namespace {

const QByteArray Secret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCY";

struct Case
{
    const char *name;
    QList<QPair<const char *, const char *>> variables; // "~" in a value is the HOME
    QByteArray credentials, config;                     // the files' contents; null: no file
    QByteArray id, token; // found keys (the secret is Secret), or no id when none is found
    const char *origin;   // the end of the origin text
    const char *problem;  // a part of the problem text
    QByteArray region;
};

const Case Cases[] = {
    {"the default profile",
     {},
     "[default]\naws_access_key_id=AK1\naws_secret_access_key=" + Secret + "\n",
     {},
     "AK1",
     "",
     "/.aws/credentials [default]",
     "",
     ""},
    {"AWS_PROFILE, with the config's region",
     {{"AWS_PROFILE", "work"}},
     "[default]\naws_access_key_id=AK1\naws_secret_access_key=x\n"
     "[work]\naws_access_key_id=AK2\naws_secret_access_key=" +
         Secret + "\naws_session_token=T2\n",
     "[profile work]\nregion = eu-west-1\n",
     "AK2",
     "T2",
     "/.aws/credentials [work]",
     "",
     "eu-west-1"},
    {"AWS_DEFAULT_PROFILE",
     {{"AWS_DEFAULT_PROFILE", "work"}},
     "[work]\naws_access_key_id=AK2\naws_secret_access_key=" + Secret + "\n",
     {},
     "AK2",
     "",
     "[work]",
     "",
     ""},
    {"keys in the config file",
     {{"AWS_PROFILE", "work"}},
     {},
     "[profile work]\naws_access_key_id = AK3\naws_secret_access_key = " + Secret +
         "\nregion=ap-south-1\n",
     "AK3",
     "",
     "/.aws/config [profile work]",
     "",
     "ap-south-1"},
    {"the credentials file first",
     {},
     "[default]\naws_access_key_id=AK1\naws_secret_access_key=" + Secret + "\n",
     "[default]\naws_access_key_id=AK9\naws_secret_access_key=other\n",
     "AK1",
     "",
     "credentials [default]",
     "",
     ""},
    {"a profile without keys there goes on to the config",
     {{"AWS_PROFILE", "work"}},
     "[work]\noutput=json\n",
     "[profile work]\naws_access_key_id=AK3\naws_secret_access_key=" + Secret + "\n",
     "AK3",
     "",
     "config [profile work]",
     "",
     ""},
    {"[profile default] before [default]",
     {},
     {},
     "[default]\nregion=us-west-1\n[profile default]\nregion=us-west-2\naws_access_key_id=AK4\n"
     "aws_secret_access_key=" +
         Secret + "\n",
     "AK4",
     "",
     "[profile default]",
     "",
     "us-west-2"},
    {"AWS_REGION before the config",
     {{"AWS_REGION", "eu-north-1"}, {"AWS_DEFAULT_REGION", "x"}},
     {},
     "[default]\nregion=us-west-1\n",
     "",
     "",
     "",
     "",
     "eu-north-1"},
    {"AWS_DEFAULT_REGION",
     {{"AWS_DEFAULT_REGION", "eu-south-1"}},
     {},
     "[default]\nregion=x\n",
     "",
     "",
     "",
     "",
     "eu-south-1"},
    {"other files",
     {{"AWS_SHARED_CREDENTIALS_FILE", "~/keys/s3"}, {"AWS_CONFIG_FILE", "~/keys/cfg"}},
     {},
     {},
     "AK5",
     "",
     "/keys/s3 [default]",
     "",
     "ca-central-1"},
    {"no files", {}, {}, {}, "", "", "", "", ""},
    {"a bare [work] in the config is no profile",
     {{"AWS_PROFILE", "work"}},
     {},
     "[work]\naws_access_key_id=AK6\naws_secret_access_key=" + Secret + "\n",
     "",
     "",
     "",
     "the profile \"work\" that AWS_PROFILE names is in neither",
     ""},
    {"a profile that is not there",
     {{"AWS_PROFILE", "gone"}},
     "[default]\naws_access_key_id=A\n"
     "aws_secret_access_key=B\n",
     {},
     "",
     "",
     "",
     "\"gone\" that AWS_PROFILE names is in neither",
     ""},
    {"half the keys",
     {},
     "[default]\naws_secret_access_key=" + Secret + "\n",
     {},
     "",
     "",
     "",
     "/.aws/credentials [default] has aws_secret_access_key but no aws_access_key_id",
     ""},
    {"keys through a role",
     {{"AWS_PROFILE", "admin"}},
     {},
     "[profile admin]\nrole_arn = arn:aws:iam::1:role/x\nsource_profile = default\n",
     "",
     "",
     "",
     "gets its keys through role_arn, which is not supported",
     ""},
    {"a config file the CLI refuses",
     {},
     "[default]\naws_access_key_id=AK1\naws_secret_access_key=" + Secret + "\n",
     "[default]\nregion=x\n[default]\n",
     "",
     "",
     "",
     "/.aws/config, line 3: the section [default]",
     ""},
};

void writeFiles(const TempDir &home, const Case &c)
{
    if (!c.credentials.isNull())
        home.write(".aws/credentials", c.credentials);
    if (!c.config.isNull())
        home.write(".aws/config", c.config);
    home.write("keys/s3",
               "[default]\naws_access_key_id=AK5\naws_secret_access_key=" + Secret + "\n");
    home.write("keys/cfg", "[default]\nregion=ca-central-1\n");
}

TEST(S3Profile, FindsTheProfilesKeysAndRegionAsTheCliDoes)
{
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        writeFiles(home, c);
        QProcessEnvironment environment;
        environment.insert("HOME", home.path());
        for (const auto &[name, value] : c.variables)
            environment.insert(name, QString::fromLatin1(value).replace("~", home.path()));
        const S3Profile profile(environment);
        const S3KeyLookup lookup = profile.lookup({});
        EXPECT_EQ(profile.region(), c.region);
        EXPECT_TRUE(lookup.problem.contains(QLatin1String(c.problem)))
            << lookup.problem.toStdString();
        EXPECT_EQ(lookup.problem.isEmpty(), QByteArray(c.problem).isEmpty())
            << lookup.problem.toStdString();
        EXPECT_FALSE(lookup.problem.contains(QString::fromLatin1(Secret)));
        ASSERT_EQ(lookup.found(), !c.id.isEmpty()) << lookup.problem.toStdString();
        if (!lookup.found())
            continue;
        EXPECT_EQ(lookup.credentials->accessKeyId(), c.id);
        EXPECT_TRUE(lookup.credentials->hasSecret(Secret));
        EXPECT_EQ(lookup.credentials->sessionToken(), c.token);
        EXPECT_TRUE(lookup.origin.endsWith(QLatin1String(c.origin))) << lookup.origin.toStdString();
    }
}

TEST(S3Profile, WithoutAHomeThereAreNoFiles)
{
    QProcessEnvironment environment;
    environment.insert("AWS_PROFILE", "work");
    const S3Profile profile(environment);
    EXPECT_TRUE(profile.credentialsFile().path().isEmpty());
    EXPECT_FALSE(profile.lookup({}).found());
    EXPECT_EQ(profile.name(), "work");
    EXPECT_TRUE(profile.hint().contains("~/.aws/credentials")) << profile.hint().toStdString();
}

} // namespace
