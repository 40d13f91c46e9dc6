// TransferLog: line counting as an edit box counts, and the deferred display catching up.
#include "transfer/transferlog.h"

#include "qtprinters.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

// The log shown in an edit box, as the window shows it: the box's lines are the reference.
struct Memo : TransferLogView
{
    QPlainTextEdit edit;
    void clearLines() override { edit.clear(); }
    void appendLines(const QString &lines) override { edit.appendPlainText(lines); }
    void continueLastLine(const QString &text) override
    {
        QTextCursor end(edit.document());
        end.movePosition(QTextCursor::End);
        end.insertText(text);
    }
    QString toPlainText() const { return edit.toPlainText(); }
    QTextDocument *document() const { return edit.document(); }
};

} // namespace

TEST(TransferLog, LineBreaksInsideATextStartNewLines)
{
    Memo memo;
    TransferLog log(&memo);
    log.add("");
    log.add("Try to connect");
    log.add("<html>\r\n<body>\nend\rlast");
    EXPECT_EQ(log.lineCount(), 6);
    EXPECT_EQ(log.lastLine(), QStringLiteral("last"));
    log.clear();
    EXPECT_EQ(log.lineCount(), 0);
    EXPECT_TRUE(log.lastLine().isEmpty());
}

TEST(TransferLog, WidgetShowsExactlyTheLinesAfterClearsAndAppends)
{
    Memo memo;
    TransferLog log(&memo);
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
        Memo memo;
        TransferLog log(&memo);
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

// Texts as long as a piece: line ends at every place, a CR LF across the sixteen-byte blocks the
// count reads and ends among the bytes its last block reads again included, give the lines an
// edit box shows.
TEST(TransferLog, PieceLongTextsCountTheLinesTheySplitInto)
{
    const char *const ends[] = {"\r\n", "\n", "\r"};
    for (int first = 0; first < 20; ++first) {
        for (int end = 0; end < 3; ++end) {
            QStringList expected;
            QByteArray text;
            // Lines of 0 to 19 bytes, each closed by the next kind of end, then an open one.
            for (int k = 0;; ++k) {
                const int length = (first + 3 * k) % 20;
                if (text.size() + length + 2 > 250)
                    break;
                const QByteArray line(length, char('a' + length));
                expected.append(QString::fromLatin1(line));
                text += line + ends[(end + k) % 3];
            }
            const QByteArray open(first % 7, 'z');
            expected.append(QString::fromLatin1(open));
            text += open;
            SCOPED_TRACE(text.toHex().constData());
            Memo memo;
            TransferLog log(&memo);
            log.addText(ShortString(text));
            EXPECT_EQ(log.lines(), expected);
            EXPECT_EQ(log.lineCount(), expected.size());
            EXPECT_EQ(log.lastLine(), expected.back());
            log.flush();
            EXPECT_EQ(memo.document()->blockCount(), log.lineCount());
        }
    }
}

// Pieces of data continue the line the data before them left open, however the pieces cut the
// text (a CR LF split between two included); any other line starts a line of its own. The widget
// shows the same lines whether it catches up after each piece or once at the end.
TEST(TransferLog, DataPiecesJoinIntoTheLinesOfTheirText)
{
    const QByteArray page = "<html><title>Hello</title>\r\n<body>\r\n<p>one</p>\n<p>two</p>\r"
                            "<p>three</p>\r\n</body></html>\r\n";
    const QStringList pageLines = {"<html><title>Hello</title>",
                                   "<body>",
                                   "<p>one</p>",
                                   "<p>two</p>",
                                   "<p>three</p>",
                                   "</body></html>"};
    for (int cut = 1; cut < page.size(); ++cut) {
        for (const bool flushEach : {false, true}) {
            SCOPED_TRACE(cut);
            Memo memo;
            TransferLog log(&memo);
            log.add("Try to connect");
            log.addText(ShortString("Reason:  OK"));
            for (qsizetype from = 0; from < page.size(); from += cut) {
                const QByteArray piece = page.mid(from, cut);
                int ends = 0;
                for (qsizetype i = 0; i < piece.size(); ++i)
                    ends +=
                        piece[i] == '\r' || (piece[i] == '\n' && (i == 0 || piece[i - 1] != '\r'));
                log.addData(ShortString(piece), ends);
                if (flushEach)
                    log.flush();
            }
            EXPECT_EQ(log.lastLine(), QString()) << "the page's last line end leaves one open";
            log.add("File Transfert Done");
            const QStringList expected = QStringList{"Try to connect", "Reason:  OK"} + pageLines +
                                         QStringList{"", "File Transfert Done"};
            EXPECT_EQ(log.lines(), expected);
            EXPECT_EQ(log.lineCount(), expected.size());
            log.flush();
            EXPECT_EQ(memo.toPlainText(), expected.join('\n'));
        }
    }
}

// The last line of data joined from several pieces reads whole; an emptied log starts afresh.
TEST(TransferLog, LastLineOfJoinedDataAndDataAfterAClear)
{
    TransferLog log(nullptr);
    log.add("before");
    for (const char *piece : {"<title>Hell", "o</tit", "le>"})
        log.addData(ShortString(piece), 0);
    EXPECT_EQ(log.lastLine(), "<title>Hello</title>");
    EXPECT_EQ(log.lineCount(), 2);
    log.clear();
    log.addData(ShortString("next"), 0);
    EXPECT_EQ(log.lines(), QStringList{"next"});
    log.addHex(ShortString(QByteArray("\x01\x02", 2)), 1, 127);
    log.addData(ShortString("after the hex"), 0);
    EXPECT_EQ(log.lines(), (QStringList{"next", "0102", "after the hex"}));
}
