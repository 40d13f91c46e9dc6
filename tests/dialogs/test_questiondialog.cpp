// The Yes or No question: each way of answering it, and No as the default.
#include "dialogs/questiondialog.h"

#include "modal.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// ask() blocks until its dialog closes, so each case supplies a function that closes it in its own
// way while ask() waits.
TEST(QuestionDialog, EachAnswerAndNoAsTheDefault)
{
    const struct
    {
        const char *name;
        std::function<void(QWidget *)> answer;
        // What ask() must return. Return gives false because No is the default; Yes takes its
        // button or Alt+Y.
        bool yes;
    } cases[] = {
        {"Yes", [](QWidget *d) { d->findChild<QPushButton *>("Yes")->click(); }, true},
        {"No", [](QWidget *d) { d->findChild<QPushButton *>("No")->click(); }, false},
        {"Enter", [](QWidget *d) { QTest::keyClick(d, Qt::Key_Return); }, false},
        {"Escape", [](QWidget *d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"close button", [](QWidget *d) { d->close(); }, false},
        {"Alt+Y",
         [](QWidget *d) {
             // If the window does not become active it is closed, which gives No where Yes is
             // expected: the case fails instead of hanging.
             d->activateWindow(); // accelerators work in the active window
             if (QTest::qWaitForWindowActive(d))
                 QTest::keyClick(d, Qt::Key_Y, Qt::AltModifier);
             else
                 d->close();
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString title, question;
        ModalAnswerer answer([&](QWidget *dialog) {
            // The texts are read before the answer, as the dialog may be gone after it.
            title = dialog->windowTitle();
            question = dialog->findChild<QLabel *>("Question")->text();
            c.answer(dialog);
        });
        EXPECT_EQ(QuestionDialog::ask("Title", "Remove \"x\"?"), c.yes);
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(title.toStdString(), "Title");
        EXPECT_EQ(question.toStdString(), "Remove \"x\"?");
    }
}
