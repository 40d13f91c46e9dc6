// StatusLine: the whole text kept, as much shown as the width allows, and the size hints the
// text cannot change.
#include "mail/statusline.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {
// What hovering over the line shows: its tooltip's text, or nothing.
QString hover(StatusLine &line)
{
    QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), line.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&line, &event);
    const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return shown;
}

struct Case
{
    const char *name;
    QString text;
    bool cut;
};
} // namespace

TEST(StatusLine, ShowsWhatFitsAndTheWholeTextOnHoverWithoutChangingItsSize)
{
    StatusLine line;
    line.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    line.resize(300, 25);
    line.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
    const QSize hint = line.sizeHint(), least = line.minimumSizeHint();
    const Case cases[] = {
        {"empty", QString(), false},
        {"short", QStringLiteral("Message Accepted 250 OK"), false},
        {"a long reply", QStringLiteral("Mail origine error 550 ") + QString(200, QLatin1Char('x')),
         true},
        {"a long reply beyond ASCII",
         QStringLiteral("Bad Adress ") + QStringLiteral("é").repeated(120), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        line.setText(c.text);
        EXPECT_EQ(line.text(), c.text);
        EXPECT_EQ(line.sizeHint(), hint);
        EXPECT_EQ(line.minimumSizeHint(), least);
        EXPECT_LT(least.width(), 40);
        EXPECT_LE(line.fontMetrics().horizontalAdvance(line.shownText()), line.width());
        if (c.cut) {
            EXPECT_TRUE(line.shownText().endsWith(QChar(0x2026)));
            EXPECT_TRUE(c.text.startsWith(line.shownText().chopped(1)));
            EXPECT_EQ(hover(line), c.text);
        } else {
            EXPECT_EQ(line.shownText(), c.text);
            EXPECT_EQ(hover(line), QString());
        }
    }
    // A tooltip set on purpose stays the line's own.
    line.setToolTip(QStringLiteral("Status line"));
    EXPECT_EQ(hover(line), "Status line");
}
