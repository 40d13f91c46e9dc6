// The standard error report: an error no handler catches is shown and the program goes on.
#include "platform/core/exception.h"
#include "platform/core/windowmessage.h"
#include "platform/desktop/application.h"

#include "modal.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Raises EInOutError from an event handler and from a click handler, and checks that a message box
// shows the error's text. The event handler counts each message before it throws, so the count
// proves delivery even though the handler never returns normally. Each test sets up its answerer
// before it provokes the error, then waits up to five seconds for the box to be answered.
class Thrower : public QObject
{
public:
    int handled = 0;

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() == WindowMessage::eventType()) {
            ++handled;
            throw EInOutError(QStringLiteral("Unable to write to /x/sitelark.ini"));
        }
    }
};
} // namespace

TEST(StandardErrorReport, EscapedErrorIsShownAndTheLoopGoesOn)
{
    Thrower target;
    ModalAnswerer answer(ModalAnswerer::pressButton(QMessageBox::Ok));
    postMessage(&target, 1025);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.answered(); }, 5000));
    EXPECT_EQ(answer.text(), QStringLiteral("Unable to write to /x/sitelark.ini"));
    EXPECT_EQ(answer.title(), QStringLiteral("Sitelark"));
    EXPECT_EQ(target.handled, 1);

    // The loop still delivers messages afterwards.
    ModalAnswerer again(ModalAnswerer::pressButton(QMessageBox::Ok));
    postMessage(&target, 1026);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.answered(); }, 5000));
    EXPECT_EQ(target.handled, 2);
}

TEST(StandardErrorReport, ErrorFromAClickHandlerIsShown)
{
    QPushButton button;
    // reportErrors wraps the throwing code inside the slot, so the error is dealt with before it
    // can travel through Qt's signal code.
    QObject::connect(&button, &QPushButton::clicked,
                     [] { reportErrors([] { throw EInOutError(QStringLiteral("SetLink")); }); });
    button.show();
    ModalAnswerer answer(ModalAnswerer::pressButton(QMessageBox::Ok));
    // The click is delivered during this call, so the answerer must already be in place.
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.answered(); }, 5000));
    EXPECT_EQ(answer.text(), QStringLiteral("SetLink"));
}
