// S3EnvironmentKeys: the aws CLI's variables, both keys or neither.
#include "s3/s3environmentkeys.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

namespace {

const struct
{
    const char *name;
    QList<QPair<const char *, const char *>> variables;
    QByteArray id, secret, token;
    const char *problem;
} Cases[] = {
    {"both",
     {{"AWS_ACCESS_KEY_ID", "AK"}, {"AWS_SECRET_ACCESS_KEY", "s/+ x"}},
     "AK",
     "s/+ x",
     "",
     ""},
    {"with a token",
     {{"AWS_ACCESS_KEY_ID", "AK"},
      {"AWS_SECRET_ACCESS_KEY", "s"},
      {"AWS_SESSION_TOKEN", "t"},
      {"AWS_SECURITY_TOKEN", "old"}},
     "AK",
     "s",
     "t",
     ""},
    {"the token's older name",
     {{"AWS_ACCESS_KEY_ID", "AK"}, {"AWS_SECRET_ACCESS_KEY", "s"}, {"AWS_SECURITY_TOKEN", "old"}},
     "AK",
     "s",
     "old",
     ""},
    {"neither", {{"AWS_SESSION_TOKEN", "t"}}, "", "", "", ""},
    {"empty values are unset",
     {{"AWS_ACCESS_KEY_ID", ""}, {"AWS_SECRET_ACCESS_KEY", ""}},
     "",
     "",
     "",
     ""},
    {"the id alone",
     {{"AWS_ACCESS_KEY_ID", "AK"}},
     "",
     "",
     "",
     "AWS_ACCESS_KEY_ID is set but AWS_SECRET_ACCESS_KEY is not"},
    {"the secret alone",
     {{"AWS_SECRET_ACCESS_KEY", "s3cr3t"}},
     "",
     "",
     "",
     "AWS_SECRET_ACCESS_KEY is set but AWS_ACCESS_KEY_ID is not"},
};

TEST(S3EnvironmentKeys, TakesBothKeysOrNeitherAndTheToken)
{
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment;
        for (const auto &[name, value] : c.variables)
            environment.insert(name, value);
        const S3KeyLookup lookup = S3EnvironmentKeys(environment).lookup({});
        EXPECT_EQ(lookup.problem, QLatin1String(c.problem));
        ASSERT_EQ(lookup.found(), !c.id.isEmpty());
        if (lookup.found()) {
            EXPECT_EQ(lookup.credentials->accessKeyId(), c.id);
            EXPECT_TRUE(lookup.credentials->hasSecret(c.secret));
            EXPECT_EQ(lookup.credentials->sessionToken(), c.token);
            EXPECT_EQ(lookup.origin, "the environment (AWS_ACCESS_KEY_ID)");
        }
    }
}

} // namespace
