// S3XmlReader: the walk over an answer's elements, and the documents it refuses to keep a server
// from growing memory or text without bound.
#include "s3/s3xmlreader.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

namespace {

QStringList walk(const QByteArray &body, const QByteArray &root, QString *error = nullptr)
{
    QStringList events;
    const bool read = S3XmlReader::read(
        body, root,
        [&](S3XmlReader::Event event, const QByteArray &path, const QString &text) {
            events.push_back((event == S3XmlReader::Event::Start ? "+" : "-") +
                             QString::fromUtf8(path) + (text.isEmpty() ? "" : "=" + text));
        },
        error);
    if (!read)
        events.push_back("refused");
    return events;
}

TEST(S3XmlReader, WalksElementsByTheirPathsBelowTheRoot)
{
    EXPECT_EQ(walk("<?xml version=\"1.0\"?><R xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                   "<A>one &amp; <![CDATA[<two>]]></A><B><C>3</C>\n  <C/></B></R>",
                   "R"),
              QStringList({"+A", "-A=one & <two>", "+B", "+B/C", "-B/C=3", "+B/C", "-B/C", "-B"}));
}

TEST(S3XmlReader, RefusesWhatIsNotABoundedAnswer)
{
    const QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE R [<!ENTITY a \"aaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><R>&b;</R>";
    QByteArray deep;
    for (int i = 0; i < S3XmlReader::MaxDepth; ++i)
        deep += "<R>";
    const struct
    {
        const char *name;
        QByteArray body;
        const char *why;
    } cases[] = {
        {"entities", laughs, "a document type declaration is not accepted"},
        {"another root", "<Error><Code>X</Code></Error>", "<Error> where <R> was expected"},
        {"nested too deep", deep + "<X/>", "elements nested too deep"},
        {"a long text", "<R><A>" + QByteArray(S3XmlReader::MaxText + 1, 'x') + "</A></R>",
         "an element's text is too long"},
        {"too large", "<R>" + QByteArray(S3XmlReader::MaxBody, ' ') + "</R>",
         "the answer is larger than 16 MiB"},
        {"cut short", "<R><A>", "not well-formed XML"},
        {"two roots", "<R/><R/>", "not well-formed XML"},
        {"no element", "", "not well-formed XML"},
        {"only a declaration", "<?xml version=\"1.0\"?>", "not well-formed XML"},
        {"text only", "hello", "not well-formed XML"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(walk(c.body, "R", &error).last(), "refused") << c.name;
        EXPECT_TRUE(error.startsWith(QLatin1String(c.why)))
            << c.name << ": " << error.toStdString();
    }
}

TEST(S3XmlReader, TellsTheRootAndMakesTextsPrintable)
{
    EXPECT_EQ(S3XmlReader::rootName("<?xml version=\"1.0\"?>\n<Error><Code/></Error>"), "Error");
    EXPECT_EQ(S3XmlReader::rootName(""), "");
    EXPECT_EQ(S3XmlReader::rootName("<!DOCTYPE x><Error/>"), "");
    EXPECT_EQ(S3XmlReader::printable("  a\r\n\tb\xe2\x80\x8b c  "), "a b c");
    EXPECT_EQ(S3XmlReader::printable(QString(10, 'x'), 4), "xxxx");
}

} // namespace
