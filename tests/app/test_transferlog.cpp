// TransferLog: line counting as an edit box counts, and the deferred display catching up.
#include "app/transferlog.h"

#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

TEST(TransferLog, LineBreaksInsideATextStartNewLines)
{
    QPlainTextEdit memo;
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
    QPlainTextEdit memo;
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
