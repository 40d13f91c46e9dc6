// S3Settings: the [S3] section's endpoints read with the INI facility's rules, and the endpoint,
// region and style chosen for a bucket from them, the command line and the profile's region.
#include "s3/s3settings.h"

#include "platform/files/inifile.h"

#include "qtprinters.h"
#include "tempdir.h"

#include <gtest/gtest.h>

namespace {

const QByteArray Settings = "[Main]\nURL=http://127.0.0.1/\n\n"
                            "[S3]\n"
                            "Endpoint1=http://127.0.0.1:7480\n"
                            "Buckets1= www ; beta;\n"
                            "endpoint2 = https://objects.example.org\n"
                            "REGION2=garage\n"
                            "accesskey2 = GK31c2f218a2e44f485b94239e\n"
                            "Style2=Virtual\n"
                            "Endpoint3=https://s3.eu-west-1.amazonaws.com\n"
                            "Region3=eu-west-1\n"
                            "Buckets3=blog\n"
                            "Endpoint5=http://127.0.0.1:5\n"; // after a gap: not read

S3Settings read(const QByteArray &content)
{
    TempDir dir;
    const TIniFile ini(dir.write(QStringLiteral("sitelark.ini"), content));
    return S3Settings::read(ini);
}

TEST(S3Settings, ReadsNumberedEntriesUpToTheFirstGap)
{
    const S3Settings settings = read(Settings);
    ASSERT_EQ(settings.entries().size(), 3);
    EXPECT_EQ(settings.entries()[0].buckets, QStringList({"www", "beta"}));
    EXPECT_EQ(settings.entries()[1].endpoint, "https://objects.example.org");
    EXPECT_EQ(settings.entries()[1].region, "garage");
    EXPECT_EQ(settings.entries()[1].accessKey, "GK31c2f218a2e44f485b94239e");
    EXPECT_TRUE(settings.entries()[0].accessKey.isEmpty());
    EXPECT_EQ(settings.entries()[2].number, 3);
    // The entry whose access key is asked for is the one the endpoint came from.
    EXPECT_EQ(settings.entryOf("www", {})->number, 1);
    EXPECT_EQ(settings.entryOf("other", {})->number, 2);
    EXPECT_EQ(settings.entryOf("www", {"https://objects.example.org:443/", {}})->number, 2);
    EXPECT_EQ(settings.entryOf("www", {"http://127.0.0.1:9", {}}), nullptr);
    EXPECT_TRUE(read("[Main]\nURL=x\n").entries().isEmpty());
}

const struct
{
    const char *name;
    QByteArray bucket;
    S3Overrides given;
    QByteArray profileRegion;
    QByteArray origin, region;
    S3Endpoint::Style style;
} Choices[] = {
    {"the entry naming the bucket",
     "www",
     {},
     "",
     "http://127.0.0.1:7480",
     "us-east-1",
     S3Endpoint::Style::Path},
    {"its region from the profile",
     "beta",
     {},
     "eu-north-1",
     "http://127.0.0.1:7480",
     "eu-north-1",
     S3Endpoint::Style::Path},
    {"the entry naming none",
     "other",
     {},
     "eu-north-1",
     "https://objects.example.org",
     "garage",
     S3Endpoint::Style::VirtualHost},
    {"AWS from the settings",
     "blog",
     {},
     "",
     "https://s3.eu-west-1.amazonaws.com",
     "eu-west-1",
     S3Endpoint::Style::VirtualHost},
    {"the command line's endpoint",
     "www",
     {"http://127.0.0.1:9000", ""},
     "",
     "http://127.0.0.1:9000",
     "us-east-1",
     S3Endpoint::Style::Path},
    {"the command line's region",
     "other",
     {"", "ap-south-1"},
     "eu-north-1",
     "https://objects.example.org",
     "ap-south-1",
     S3Endpoint::Style::VirtualHost},
    {"a command-line endpoint of the settings",
     "x",
     {"https://objects.example.org/", ""},
     "",
     "https://objects.example.org",
     "garage",
     S3Endpoint::Style::VirtualHost},
};

TEST(S3Settings, ChoosesTheEndpointOfEachBucket)
{
    const S3Settings settings = read(Settings);
    for (const auto &c : Choices) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<S3Endpoint> endpoint =
            settings.endpointFor(c.bucket, c.given, c.profileRegion, &error);
        ASSERT_TRUE(endpoint) << error.toStdString();
        EXPECT_EQ(endpoint->origin(), c.origin);
        EXPECT_EQ(endpoint->region, c.region);
        EXPECT_EQ(endpoint->style, c.style);
    }
}

TEST(S3Settings, WithoutEntriesABucketIsAtAws)
{
    const S3Settings none = read("");
    EXPECT_EQ(none.endpointFor("site", {}, "eu-north-1")->origin(),
              "https://s3.eu-north-1.amazonaws.com");
    const S3Endpoint fallback = *none.endpointFor("site", {}, "");
    EXPECT_EQ(fallback.region, "us-east-1");
    EXPECT_EQ(fallback.address("site", "a").origin, "https://site.s3.us-east-1.amazonaws.com");
}

TEST(S3Settings, NamesTheSettingThatIsWrong)
{
    const struct
    {
        QByteArray section;
        S3Overrides given;
        const char *why;
    } cases[] = {
        {"Endpoint1=http://127.0.0.1:7480\nStyle1=diagonal\n",
         {},
         "[S3] Endpoint1: Style1 is \"diagonal\": it is path or virtual"},
        {"Endpoint1=127.0.0.1:7480\n", {}, "[S3] Endpoint1: Endpoint \"127.0.0.1:7480\": not an"},
        {"Endpoint1=http://127.0.0.1:7480\nRegion1=eu west\n", {}, "the region \"eu west\" is not"},
        {"", {"ftp://127.0.0.1/", ""}, "--endpoint: Endpoint \"ftp://127.0.0.1/\": not an"},
        {"", {"", "eu-west-1.evil/"}, "the region \"eu-west-1.evil/\" is not"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(read("[S3]\n" + c.section).endpointFor("site", c.given, "", &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
    }
}

} // namespace
