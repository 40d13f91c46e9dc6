// TransferLog: line counting as an edit box counts, and the deferred display catching up.
#include "app/transferlog.h"

#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

// Feeds texts to a TransferLog and compares its line list with what the attached QPlainTextEdit
// shows. The log's own count and last line are current right after an add, while the widget
// catches up later from the event loop, or at once through flush(). After a flush the widget's
// block count has to equal lineCount().
TEST(TransferLog, LineBreaksInsideATextStartNewLines)
{
    QPlainTextEdit memo;
    TransferLog log(&memo);
    log.add("");
    log.add("Try to connect");
    // CRLF counts as one break and a lone LF or CR as one each, so this text adds four lines to
    // the two before it, giving 6.
    log.add("<html>\r\n<body>\nend\rlast");
    EXPECT_EQ(log.lineCount(), 6);
    EXPECT_EQ(log.lastLine(), QStringLiteral("last"));
    log.clear();
    EXPECT_EQ(log.lineCount(), 0);
    EXPECT_TRUE(log.lastLine().isEmpty());
}

TEST(TransferLog, WidgetShowsExactlyTheLinesAfterClearsAndAppends)
{
    QPlainTextEdit memo;
    TransferLog log(&memo);
    // These lines are still waiting for display when clear() comes, and none of them may surface
    // in the widget afterwards.
    for (int i = 0; i < 150; ++i)
        log.add(QString::number(i));
    log.clear();
    log.add("");
    log.add("Try to connect");
    EXPECT_TRUE(memo.toPlainText().isEmpty()) << "the widget waits for the deferred update";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return memo.toPlainText() == QStringLiteral("\nTry to connect"); }, 2000))
        << memo.toPlainText().toStdString();
    log.add("Server Connect .... ");
    log.flush();
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("\nTry to connect\nServer Connect .... "));
    EXPECT_EQ(memo.document()->blockCount(), log.lineCount());
}

// A report's text splits into the lines an edit box shows, and the widget shows exactly those.
TEST(TransferLog, ReportTextsSplitAtEveryKindOfLineBreak)
{
    struct Case
    {
        // Only CR directly followed by LF forms a pair: "\n\r" is two breaks, and "\r\r\n" is CR
        // plus CRLF, each leaving an empty line between. A trailing break opens an empty last
        // line.
        QByteArray text;
        QStringList lines;
    } cases[] = {
        {"plain", {"plain"}},
        {"", {""}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"<p>\n", {"<p>", ""}},
        {"\r\n", {"", ""}},
        {"\n\n", {"", "", ""}},
        {"caf\xC3\xA9\r\nna\xC3\nx",
         {QStringLiteral("caf\u00E9"), QStringLiteral("na\uFFFD"), "x"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toHex().constData());
        QPlainTextEdit memo;
        TransferLog log(&memo);
        // The neighbours show that the text neither joins the line before it nor swallows the one
        // after.
        log.add("before");
        log.addText(ShortString(c.text));
        log.add("after");
        const QStringList expected = QStringList{"before"} + c.lines + QStringList{"after"};
        EXPECT_EQ(log.lines(), expected);
        EXPECT_EQ(log.lineCount(), expected.size());
        EXPECT_EQ(log.lastLine(), QStringLiteral("after"));
        log.flush();
        EXPECT_EQ(memo.toPlainText(), expected.join(QLatin1Char('\n')));
        EXPECT_EQ(memo.document()->blockCount(), log.lineCount());
    }
}
