// DialogCredentials: each question asked with the credentials dialog, one dialog at a time, the
// answer kept as the window keeps it, and questions the run withdraws.
#include "publishdialog/dialogcredentials.h"

#include "dialogs/authentificationdlg.h"
#include "settings/settingsstore.h"
#include "tempdir.h"
#include "transfer/credentialskeeper.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Puts questions to DialogCredentials directly, without a server, and answers them through the
// fields and buttons of the dialog it shows. ask() queues a question whose callback files the
// answer under its id, shown() finds the dialog now visible, and answer() types a password and
// clicks OK or Cancel. The next dialog or answer may come later through the event loop, so the
// tests wait for it before they look.
class DialogCredentialsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These belong to port 8080, so a question from another port must not be offered this
        // password.
        settings.User = "alice";
        settings.Passwd = "s3cret";
        settings.Server = "http://127.0.0.1:8080";
        window.show();
    }
    // Asks; the answer lands in `answers[id]` (nullopt for a refusal).
    void ask(int id, const QByteArray &origin, int attempt = 1, const QByteArray &user = {})
    {
        CredentialsQuestion question{
            id, origin, "Upload area", origin + "/private/a.html", attempt, attempt > 1, user};
        // A refusal is stored too, as nullopt, so answers.count(id) tells a refused question from
        // one still waiting or withdrawn.
        auto answer = std::make_shared<CredentialsReply::Answer>(
            [this, id](std::optional<Credentials> given) { answers[id] = given; });
        credentials.askCredentials(question, CredentialsReply(answer));
    }
    TAuthentificationDlg *shown() const
    {
        TAuthentificationDlg *dialog = credentials.dialog();
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
    void answer(const QString &password, bool ok = true)
    {
        TAuthentificationDlg *dialog = shown();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit *>("Tpasswd")->setText(password);
        dialog->findChild<QPushButton *>(ok ? "OK" : "Cancel")->click();
    }

    // The order matters: the settings need the folder's path, and the keeper and the credentials
    // refer to members above them, which are destroyed after them.
    TempDir dir;
    SettingsStore settings{dir.file("sitelark.ini")};
    CredentialsSource source{nullptr};
    CredentialsKeeper keeper{settings, source};
    QWidget window;
    DialogCredentials credentials{settings, keeper, &window};
    std::map<int, std::optional<Credentials>> answers;
};

TEST_F(DialogCredentialsTest, EachIsAskedOneDialogAtATime)
{
    ask(1, "http://127.0.0.1:9090");
    ask(2, "http://127.0.0.1:8080", 2); // a refusal of the remembered ones: waits its turn
    TAuthentificationDlg *first = shown();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->findChild<QLineEdit *>("TUser")->text(), "alice");
    EXPECT_EQ(first->findChild<QLineEdit *>("Tpasswd")->text(), ""); // not another server's
    EXPECT_TRUE(first->LPlease()->text().endsWith(" for 127.0.0.1 /private/a.html"));
    EXPECT_EQ(first->findChild<QLabel *>("LNotice")->text(), "Realm: \"Upload area\"");
    answer("other");
    // Waits for the second dialog as well as the first answer, since the checks below read its
    // notice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.count(1) == 1 && shown(); }, 5000));
    EXPECT_EQ(answers[1]->password, "other");
    EXPECT_EQ(settings.Server.toByteArray(), "http://127.0.0.1:9090"); // OK bound them there
    EXPECT_EQ(settings.Realm.toQString(), "Upload area");

    EXPECT_EQ(shown()->findChild<QLabel *>("LNotice")->text(),
              "The server refused this user name or password\nRealm: \"Upload area\"");
    answer("", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.count(2) == 1; }, 5000));
    EXPECT_FALSE(answers[2].has_value());
    // Lets the event loop run for a moment, so that a dialog appearing late would be caught by the
    // next check.
    QTest::qWait(20);
    EXPECT_EQ(shown(), nullptr);
}

// A user name the question proposes fills the field; the remembered password is shown only for
// its own user.
TEST_F(DialogCredentialsTest, TheProposedUserNameIsFilledIn)
{
    const struct
    {
        QByteArray user;
        QString password;
    } cases[] = {{"bob", ""}, {"alice", "s3cret"}};
    int id = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.user.constData());
        ask(++id, "http://127.0.0.1:8080", 1, c.user);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown() != nullptr; }, 5000));
        EXPECT_EQ(shown()->findChild<QLineEdit *>("TUser")->text(), c.user);
        EXPECT_EQ(shown()->findChild<QLineEdit *>("Tpasswd")->text(), c.password);
        answer("typed");
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.count(id) == 1; }, 5000));
        EXPECT_EQ(answers[id]->user, c.user);
        // An OK changes the settings, so the remembered user and password are put back; otherwise
        // alice's case would start from what bob's answer left.
        settings.User = "alice";
        settings.Passwd = "s3cret";
    }
}

TEST_F(DialogCredentialsTest, AWithdrawnQuestionGoesWithoutAnAnswer)
{
    ask(1, "http://127.0.0.1:9090");
    ask(2, "http://127.0.0.1:9091");
    ask(3, "http://127.0.0.1:9092");
    ASSERT_NE(shown(), nullptr);
    // The waiting question goes first: with 2 gone, withdrawing 1 leaves 3 as the next to show.
    credentials.withdrawCredentials(2); // waiting: it never shows
    credentials.withdrawCredentials(1); // shown: its dialog goes, the next comes
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() != nullptr; }, 5000));
    EXPECT_TRUE(shown()->LPlease()->text().endsWith(" for 127.0.0.1 /private/a.html"));
    // The withdrawn dialog bound nothing: the settings still name the server from SetUp.
    EXPECT_EQ(settings.Server.toByteArray(), "http://127.0.0.1:8080");
    answer("third");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.count(3) == 1; }, 5000));
    // A withdrawn question does not call back at all, not even with nullopt, so the third answer
    // stands alone.
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[3]->password, "third");
}

} // namespace
