// EncodeBase64: standard padding, and the cut at 255 characters.
#include "transfer/encodebase64.h"

#include <gtest/gtest.h>

#include <string>

// Compares EncodeBase64 with known codes for short texts, covering no padding, one and two padding
// signs, and bytes above 127, and then checks the longest results.
TEST(EncodeBase64, StandardForms)
{
    struct Case
    {
        const char *text, *code;
    };
    const Case cases[] = {
        {":", "Og=="},
        {"alice:s3cret", "YWxpY2U6czNjcmV0"},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"\xff\xfe\xfd", "//79"},
        {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EncodeBase64(c.text).toByteArray(), QByteArray(c.code)) << c.text;
}

TEST(EncodeBase64, CutAt255)
{
    // 189 bytes are 63 groups of three, which give 252 characters. One byte more needs a 64th
    // group and 256 characters, so the last padding sign is lost.
    EXPECT_EQ(EncodeBase64(ShortString(std::string(189, 'x'))).length(), 252);
    const ShortString code = EncodeBase64(ShortString(std::string(190, 'x')));
    EXPECT_EQ(code.length(), 255);
    EXPECT_EQ(code.toByteArray(), QByteArray(190, 'x').toBase64().left(255));
}
