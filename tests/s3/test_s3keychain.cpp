// S3KeyChain: the places asked in order, the first with keys or a problem answering, a place put
// in front (as the keyring will be), and the message when none has keys.
#include "s3/s3keychain.h"

#include "qtprinters.h"
#include "tempdir.h"

#include <gtest/gtest.h>

namespace {

// A place of its own, as the keyring will be: keys for one bucket only.
class BucketKeys : public S3KeySource
{
public:
    S3KeyLookup lookup(const S3KeyQuery &query) const override
    {
        S3KeyLookup lookup;
        asked = query.origin + ' ' + query.bucket;
        if (query.bucket == "site") {
            lookup.credentials = S3Credentials("KEYRING", "k");
            lookup.origin = QStringLiteral("the keyring");
        }
        return lookup;
    }
    QString hint() const override { return QStringLiteral("store them in the keyring"); }

    mutable QByteArray asked;
};

QProcessEnvironment environmentWith(const TempDir &home, bool keysInEnvironment)
{
    QProcessEnvironment environment;
    environment.insert("HOME", home.path());
    if (keysInEnvironment) {
        environment.insert("AWS_ACCESS_KEY_ID", "ENV");
        environment.insert("AWS_SECRET_ACCESS_KEY", "e");
    }
    return environment;
}

TEST(S3KeyChain, TheFirstPlaceWithKeysAnswers)
{
    TempDir home;
    home.write(".aws/credentials", "[default]\naws_access_key_id=FILE\naws_secret_access_key=f\n");
    const struct
    {
        const char *name;
        bool environment, keyring;
        QByteArray bucket, id;
    } cases[] = {
        {"the environment before the files", true, false, "site", "ENV"},
        {"the files", false, false, "site", "FILE"},
        {"the keyring in front", true, true, "site", "KEYRING"},
        {"the keyring without keys for the bucket", true, true, "other", "ENV"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        S3KeyChain chain = S3KeyChain::standard(environmentWith(home, c.environment));
        auto keyring = std::make_unique<BucketKeys>();
        BucketKeys *seen = keyring.get();
        if (c.keyring)
            chain.prepend(std::move(keyring));
        const S3KeyLookup lookup = chain.lookup({"http://127.0.0.1:7480", c.bucket});
        ASSERT_TRUE(lookup.found()) << lookup.problem.toStdString();
        EXPECT_EQ(lookup.credentials->accessKeyId(), c.id);
        if (c.keyring) {
            EXPECT_EQ(seen->asked, "http://127.0.0.1:7480 " + c.bucket);
        }
    }
}

TEST(S3KeyChain, AProblemStopsTheSearch)
{
    TempDir home;
    home.write(".aws/credentials", "[default]\naws_access_key_id=FILE\naws_secret_access_key=f\n");
    QProcessEnvironment environment = environmentWith(home, false);
    environment.insert("AWS_ACCESS_KEY_ID", "ENV");
    const S3KeyLookup lookup = S3KeyChain::standard(environment).lookup({});
    EXPECT_FALSE(lookup.found()) << "half keys in the environment are not the file's";
    EXPECT_EQ(lookup.problem, "AWS_ACCESS_KEY_ID is set but AWS_SECRET_ACCESS_KEY is not");
}

TEST(S3KeyChain, SaysHowEachPlaceTakesKeysWhenNoneHasAny)
{
    TempDir home;
    S3KeyChain chain = S3KeyChain::standard(environmentWith(home, false));
    chain.prepend(std::make_unique<BucketKeys>());
    EXPECT_EQ(chain.lookup({"", "other"}).problem,
              "No S3 keys: store them in the keyring, or set AWS_ACCESS_KEY_ID and "
              "AWS_SECRET_ACCESS_KEY, or give the profile \"default\" aws_access_key_id and "
              "aws_secret_access_key in " +
                  home.path() + "/.aws/credentials");
}

} // namespace
