// ShortString: the 255-byte cut holds for every way a text is built.
#include "platform/core/shortstring.h"

#include <gtest/gtest.h>

#include <string>

TEST(ShortString, AssignmentAndConcatenationCutAt255)
{
    const std::string big(300, 'x');
    EXPECT_EQ(ShortString(big).length(), 255);

    ShortString s(std::string(250, 'a'));
    // 250 bytes and nine more would be 259, so the last four, "ghij", are dropped and bytes 250 to
    // 254 hold "bcdef".
    s += "bcdefghij";
    EXPECT_EQ(s.length(), 255);
    EXPECT_EQ(s.mid(250).toByteArray(), QByteArray("bcdef"));

    const ShortString joined =
        ShortString(std::string(200, 'a')) + ShortString(std::string(100, 'b'));
    EXPECT_EQ(joined.length(), 255);
    // Of the 300 bytes joined, 200 are 'a' and the first 55 'b' still fit; index 254 is the last
    // of them.
    EXPECT_EQ(joined[254], 'b');
}

TEST(ShortString, GuiTextIsCutOnACharacterBoundary)
{
    // 127 two-byte characters are 254 bytes; one more would split at byte 255.
    const QString text = QString(128, QChar(0xE9));
    const ShortString s = ShortString::fromQString(text);
    EXPECT_EQ(s.length(), 254);
    EXPECT_EQ(s.toQString(), QString(127, QChar(0xE9)));
}

TEST(ShortString, SearchAndEdit)
{
    ShortString s("http://srv:81/docs/a.html");
    EXPECT_EQ(s.indexOf("://"), 4);
    // Starting at 7 skips the two slashes of "://" at 5 and 6.
    EXPECT_EQ(s.indexOf('/', 7), 13);
    EXPECT_EQ(s.lastIndexOf('/'), 18);
    EXPECT_EQ(s.indexOf("zz"), -1);
    EXPECT_TRUE(s.contains(".html"));
    // Takes a position and a count, and the rest moves down: "docs" is now at 7, where it was at
    // 14.
    s.remove(0, 7);
    EXPECT_EQ(s.toByteArray(), QByteArray("srv:81/docs/a.html"));
    EXPECT_EQ(s.mid(7, 4).toByteArray(), QByteArray("docs"));
    EXPECT_TRUE(s.mid(100).isEmpty());
    s.truncate(3);
    EXPECT_EQ(s.toByteArray(), QByteArray("srv"));
}

TEST(ShortString, HoldsAnyByte)
{
    const char bytes[] = {'A', 0, 'B', char(0xFF)};
    // The length is given because a zero byte would end a C string after 'A'.
    const ShortString s(bytes, 4);
    EXPECT_EQ(s.length(), 4);
    EXPECT_EQ(s.toByteArray(), QByteArray(bytes, 4));
    EXPECT_EQ(s.indexOf('B'), 2);
}
