// AwsConfigFile: the aws CLI's INI dialect read as the CLI reads it, and the files it refuses,
// named by line without repeating what the line holds.
#include "s3/awsconfigfile.h"

#include "qtprinters.h"
#include "tempdir.h"

#include <gtest/gtest.h>

namespace {

TEST(AwsConfigFile, ReadsSectionsKeysAndValuesAsTheCliDoes)
{
    const QByteArray content = "# the keys\r\n"
                               "[default]\r\n"
                               "aws_access_key_id = AKIDEXAMPLE\r\n"
                               "AWS_Secret_Access_Key=abc=def/+x y\r\n"
                               "\n"
                               "  ; indented comment\n"
                               "[ profile work ]\n"
                               "region: eu-west-1 # stays in the value\n"
                               "s3 =\n"
                               "  addressing_style = path\n"
                               "  max_concurrent_requests = 4\n"
                               "output=json\n";
    const AwsConfigFile file = AwsConfigFile::parse(content, "cfg");
    ASSERT_TRUE(file.problem().isEmpty()) << file.problem().toStdString();
    const struct
    {
        QByteArray section, key;
        std::optional<QByteArray> value;
    } cases[] = {
        {"default", "aws_access_key_id", "AKIDEXAMPLE"},
        {"default", "aws_secret_access_key", "abc=def/+x y"},
        {"default", "AWS_ACCESS_KEY_ID", "AKIDEXAMPLE"},
        {"profile work", "region", "eu-west-1 # stays in the value"},
        {"profile work", "s3", "addressing_style = path\nmax_concurrent_requests = 4"},
        {"profile work", "addressing_style", std::nullopt}, // nested, not the section's own
        {"profile work", "output", "json"},
        {"work", "region", std::nullopt},
        {"Default", "aws_access_key_id", std::nullopt}, // section names keep their case
    };
    for (const auto &c : cases)
        EXPECT_EQ(file.value(c.section, c.key), c.value)
            << c.section.toStdString() << " " << c.key.toStdString();
    EXPECT_TRUE(file.hasSection("profile work"));
}

TEST(AwsConfigFile, RefusesWhatTheCliRefusesAndNamesTheLineOnly)
{
    const struct
    {
        QByteArray content;
        const char *problem;
    } cases[] = {
        {"[a]\nx=1\n[a]\ny=2\n", "cfg, line 3: the section [a] is there twice"},
        {"[a]\nx=1\nX = 2\n", "cfg, line 3: x is set twice in [a]"},
        {"x=1\n[a]\n", "cfg, line 1: a setting comes before any [section]"},
        {"[a]\naws_secret_access_key wJalrXUtnFEMI\n", "cfg, line 2: the line is no section"},
        {"[a]\n= wJalrXUtnFEMI\n", "cfg, line 2: the line is no section"},
    };
    for (const auto &c : cases) {
        const AwsConfigFile file = AwsConfigFile::parse(c.content, "cfg");
        EXPECT_TRUE(file.problem().startsWith(QLatin1String(c.problem)))
            << c.content.toStdString() << ": " << file.problem().toStdString();
        EXPECT_FALSE(file.problem().contains(QLatin1String("wJalr")));
        EXPECT_FALSE(file.hasSection("a")) << "a file refused holds nothing";
    }
}

TEST(AwsConfigFile, AMissingFileIsEmptyAndAnUnreadableOneIsAProblem)
{
    TempDir dir;
    const AwsConfigFile missing = AwsConfigFile::read(dir.file("credentials"));
    EXPECT_FALSE(missing.exists());
    EXPECT_TRUE(missing.problem().isEmpty());
    const AwsConfigFile folder = AwsConfigFile::read(dir.mkdir("config"));
    EXPECT_TRUE(folder.exists());
    EXPECT_TRUE(folder.problem().startsWith(dir.file("config") + " cannot be read"))
        << folder.problem().toStdString();
    const AwsConfigFile written =
        AwsConfigFile::read(dir.write("credentials", "[default]\nregion = x\n"));
    EXPECT_EQ(written.value("default", "region"), "x");
}

} // namespace
