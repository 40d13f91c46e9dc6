// Tests for the printers every test program gets: what a failing comparison of Qt's texts shows.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {
// Checks how GoogleTest prints values of Qt types. Each row of the table holds a text printed
// while the table is initialized, beside the expected one, and the first test compares them row by
// row. The second makes comparisons fail on purpose and looks for the printed text in the failure
// message.
struct PrintCase
{
    const char *name;
    std::string printed;
    const char *expected;
};

// One byte that is not UTF-8 changes how the whole value prints: after "caf\xe9 ", the pair
// \xc3\xa9 is expected as escapes, though alone it is a valid é.
const PrintCase PrintCases[] = {
    {"a text with a trailing blank and a line end",
     testing::PrintToString(QStringLiteral("Socket Error \r\n")), R"("Socket Error \r\n")"},
    {"a text beyond ASCII, as its characters", testing::PrintToString(QStringLiteral("café")),
     "\"café\""},
    {"quotes, a backslash, a tab and another control character",
     testing::PrintToString(QStringLiteral("say \"a\\b\"\t\x01")), R"("say \"a\\b\"\t\x01")"},
    {"an empty text", testing::PrintToString(QString()), R"("")"},
    {"bytes that are UTF-8", testing::PrintToString(QByteArray("caf\xc3\xa9\n")),
     "\"caf\xc3\xa9\\n\""},
    {"bytes that are not UTF-8", testing::PrintToString(QByteArray("caf\xe9 \xc3\xa9")),
     R"("caf\xe9 \xc3\xa9")"},
    {"a byte zero inside", testing::PrintToString(QByteArray("a\0b", 3)), R"("a\x00b")"},
    {"a list of texts",
     testing::PrintToString(QStringList{QStringLiteral("one"), QStringLiteral("two ")}),
     R"(["one", "two "])"},
    {"a size", testing::PrintToString(QSize(542, 301)), "QSize(542, 301)"},
    {"a point", testing::PrintToString(QPoint(-3, 7)), "QPoint(-3,7)"},
    {"a rectangle", testing::PrintToString(QRect(0, 276, 542, 25)), "QRect(0,276 542x25)"},
};
} // namespace

TEST(QtPrinters, TextsPrintQuotedAndEscapedGeometryAsQtWritesIt)
{
    for (const PrintCase &c : PrintCases) {
        // Names the row in a failure message, as the rows share one line of code.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.printed, c.expected);
    }
}

// The printers reach a comparison in a test that names no header of theirs.
TEST(QtPrinters, AFailedComparisonShowsTheTextsNotTheirCharacters)
{
    // Passes only when the inner comparison fails exactly once and its message contains the given
    // text.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringLiteral("Socket Error "), QStringLiteral("Closed")),
                            R"("Socket Error ")");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QByteArray("a\n"), QByteArray("b")), R"("a\n")");
}
