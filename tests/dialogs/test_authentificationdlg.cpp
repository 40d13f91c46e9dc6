// The credentials dialog driven as a caller and a user would: the prompt, the asterisks, OK,
// Cancel.
#include "dialogs/authentificationdlg.h"

#include "dialogtest.h"
#include "input.h"
#include "modal.h"
#include "tempdir.h"

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The dialog on a store that already holds the given credentials, with its fields looked up by
// object name. Tests act on the fields and then compare up to three places: the store in memory,
// the raw file, and a store reloaded from that file.
struct Credentials
{
    // Members are destroyed in reverse order, so the dialog goes before the store it was built on.
    // Keep the settings declared first.
    StoreOnFile settings;
    std::unique_ptr<TAuthentificationDlg> dialog;
    QLineEdit *TUser = nullptr, *Tpasswd = nullptr;
    QCheckBox *Remember = nullptr;

    Credentials(const ShortString &user, const ShortString &password, bool remember)
    {
        SettingsStore &s = *settings.store;
        s.User = user;
        s.Passwd = password;
        s.remember = remember;
        // Saving before the dialog is built makes the file agree with the store from the start, so
        // a later difference in the file comes from the dialog.
        s.SaveSettings();
        dialog = std::make_unique<TAuthentificationDlg>(s);
        TUser = dialog->findChild<QLineEdit *>("TUser");
        Tpasswd = dialog->findChild<QLineEdit *>("Tpasswd");
        Remember = dialog->findChild<QCheckBox *>("Remember");
    }
    void show() const { showAndActivate(dialog.get()); }
    void click(const char *button) const { clickButton(dialog.get(), button); }
    void setRemember(bool on) const
    {
        // A click toggles the box, so it is sent only when the state has to change. The point is
        // near the left edge, on the box itself, because a click in the empty space beyond the
        // caption of a stretched check box does not count.
        if (Remember->isChecked() != on)
            QTest::mouseClick(Remember, Qt::LeftButton, {}, QPoint(8, Remember->height() / 2));
        ASSERT_EQ(Remember->isChecked(), on);
    }
};

} // namespace

TEST(TAuthentificationDlg, TextsAndFrame)
{
    Credentials c("me", "", false);
    c.show();
    EXPECT_EQ(c.dialog->windowTitle(), "Authentication");
    EXPECT_FALSE(c.dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(c.dialog->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(c.dialog->LPlease()->text(), "Please enter account and Password");
    EXPECT_EQ(c.TUser->toolTip(), "HTTP Pseudo-user name");
    EXPECT_EQ(c.Tpasswd->toolTip(), "HTTP password");
    EXPECT_EQ(c.Remember->text(), "Remember password");
    EXPECT_EQ(c.Remember->toolTip(), "Check it if you want to store your password (be careful)");
    // The first element spells out std::pair so that the type of the whole list can be deduced.
    // The ampersand is part of the compared caption, so a lost keyboard shortcut fails as well.
    for (auto [name, text] : {std::pair{"OK", "OK"}, {"Cancel", "Cancel"}, {"BitBtn1", "&help"}})
        EXPECT_EQ(c.dialog->findChild<QPushButton *>(name)->text(), text) << name;
    // A placeholder disappears as soon as the field holds text; the accessible name still tells a
    // screen reader which field it is.
    EXPECT_FALSE(c.TUser->accessibleName().isEmpty());
    EXPECT_FALSE(c.Tpasswd->accessibleName().isEmpty());
    EXPECT_EQ(c.TUser->placeholderText(), "User name");
    EXPECT_EQ(c.Tpasswd->placeholderText(), "Password");
}

TEST(TAuthentificationDlg, ButtonPicturesFromTheDesktopThemeOrOurs)
{
    // The icon theme and its search paths belong to the whole process. They are kept here and put
    // back at the end, or later tests would run with the test theme.
    const QString theme = QIcon::themeName();
    const QStringList paths = QIcon::themeSearchPaths();
    {
        Credentials c("me", "", false);
        for (const char *button : {"OK", "Cancel", "BitBtn1"})
            EXPECT_FALSE(c.dialog->findChild<QPushButton *>(button)->icon().isNull()) << button;
    }
    // A theme that has a help picture: the Help button shows it.
    TempDir icons;
    // Qt recognises a theme by its index.theme. The directory it lists must match the folder the
    // picture is saved in below, and its size the picture's 16 pixels.
    icons.write("test/index.theme", "[Icon Theme]\nName=test\nDirectories=16x16/actions\n\n"
                                    "[16x16/actions]\nSize=16\n");
    QPixmap picture(16, 16);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(icons.mkdir("test/16x16/actions") + "/help-contents.png"));
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName(QStringLiteral("test"));
    {
        // A second dialog is built after the switch, so its icons are looked up in the new theme.
        Credentials c("me", "", false);
        // A name is what an icon taken from a theme carries, so this tells the theme's picture
        // from one of the program's own.
        EXPECT_EQ(c.dialog->findChild<QPushButton *>("BitBtn1")->icon().name(), "help-contents");
    }
    QIcon::setThemeName(theme);
    QIcon::setThemeSearchPaths(paths);
}

TEST(TAuthentificationDlg, CallerLengthensThePrompt)
{
    Credentials c("", "", false);
    // The text is appended as it stands: the leading space comes from the caller, and without it
    // the expected prompt would read "Passwordfor".
    c.dialog->appendToPrompt(" for Private at 127.0.0.1");
    c.show();
    EXPECT_EQ(c.dialog->LPlease()->text(),
              "Please enter account and Password for Private at 127.0.0.1");
    EXPECT_TRUE(c.dialog->LPlease()->isVisible());
}

// A server asking: its notice under the prompt; the stored password only when the credentials are
// that server's or bound to none; OK binds them to it. The menu command binds nothing.
TEST(TAuthentificationDlg, ServerAskingSeesOnlyItsOwnPasswordAndOkBindsToIt)
{
    // The binding covers the whole string of scheme, host and port. The case with port 8080
    // differs from this one in nothing else and still must not show the password.
    const QByteArray asking = "http://a.example:80";
    struct
    {
        const char *name;
        bool fromTheMenu;
        QByteArray recorded;
        bool passwordShown;
        QByteArray boundAfterOk;
    } const cases[] = {
        {"its own", false, asking, true, asking},
        {"bound to none yet", false, "", true, asking},
        {"another server's", false, "http://b.example:80", false, asking},
        {"another port's", false, "http://a.example:8080", false, asking},
        {"menu command", true, "http://b.example:80", true, "http://b.example:80"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Credentials c("alice", "s3cret", true);
        // The recorded server is set after the dialog was built and before askFor(), so a dialog
        // that read it in its constructor would fail here.
        c.settings.store->Server = ShortString(k.recorded);
        if (!k.fromTheMenu)
            c.dialog->askFor(asking, "The server refused this user name or password\nRealm: \"R\"");
        c.show();
        QLabel *notice = c.dialog->findChild<QLabel *>("LNotice");
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->isVisible(), !k.fromTheMenu);
        if (!k.fromTheMenu) {
            EXPECT_EQ(notice->text(),
                      "The server refused this user name or password\nRealm: \"R\"");
            EXPECT_EQ(notice->textFormat(), Qt::PlainText) << "a server's words are never markup";
        }
        EXPECT_EQ(c.TUser->text(), "alice");
        EXPECT_EQ(c.Tpasswd->text(), k.passwordShown ? "s3cret" : "");
        // A new password is typed in each case, even where the stored one was withheld. For
        // "another server's" the field starts empty, and after OK the binding moves from b.example
        // to a.example.
        retype(c.Tpasswd, "typed");
        c.click("OK");
        EXPECT_EQ(c.settings.store->Server.toByteArray(), k.boundAfterOk);
        EXPECT_EQ(c.settings.reloaded().Server.toByteArray(), k.boundAfterOk);
    }
}

TEST(TAuthentificationDlg, ShowsTheStoreAndOneAsteriskPerCharacter)
{
    // The last password has 16 characters in 18 bytes, as each accented letter takes two bytes in
    // UTF-8. It must show 16 asterisks and keep its trailing space.
    for (const char *password : {"", "s3cret", "\xc3\xa9t\xc3\xa9 avec blancs "}) {
        Credentials c("webmaster", password, true);
        c.show();
        const QString plain = QString::fromUtf8(password);
        EXPECT_EQ(c.TUser->text(), "webmaster");
        EXPECT_EQ(c.Tpasswd->text(), plain);
        EXPECT_EQ(c.Tpasswd->displayText(), QString(plain.size(), QLatin1Char('*')));
        EXPECT_TRUE(c.Remember->isChecked());
    }
}

TEST(TAuthentificationDlg, OkStoresAndTheFileKeepsThePasswordOnlyWhenRemembered)
{
    const QString longest = QString(120, 'p');
    // One character over the longest password that the file takes. The pair of 120 and 121 pins
    // the limit from both sides.
    const QString tooLong = QString(121, 'p');
    struct
    {
        const char *name;
        QString password;
        bool remember;
        bool told;       // the user hears that the password is not remembered
        QString nextRun; // the password the next run starts with
    } const cases[] = {
        {"not remembered", "s3cret", false, false, ""},
        {"remembered", "s3cret", true, false, "s3cret"},
        {"remembered empty", "", true, false, ""},
        {"longest storable", longest, true, false, longest},
        {"too long to store", tooLong, true, true, ""},
        {"too long, not asked to", tooLong, false, false, ""},
        {"cut at 255", QString(300, 'q'), true, true, ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // The stored flag starts as the opposite of the wanted one, so setRemember() really has to
        // click and OK really has to store the change.
        Credentials c("old", "oldpass", !k.remember);
        c.show();
        retype(c.TUser, "newuser");
        retype(c.Tpasswd, k.password);
        c.setRemember(k.remember);
        // The answerer is armed in every case, also where no message is expected; answered() then
        // has to stay false.
        ModalAnswerer answer(ModalAnswerer::pressButton(QMessageBox::Ok));
        c.click("OK");
        EXPECT_EQ(answer.answered(), k.told);
        if (k.told) {
            EXPECT_EQ(answer.text(), TAuthentificationDlg::tooLongToRemember());
        }
        EXPECT_FALSE(c.dialog->isVisible());
        EXPECT_EQ(c.dialog->result(), QDialog::Accepted);
        // The run keeps the whole password (up to the 255 a text holds) whatever is stored.
        EXPECT_EQ(c.settings.store->Passwd.toQString(), k.password.left(255));
        EXPECT_EQ(c.settings.store->remember, k.remember);
        const SettingsStore next = c.settings.reloaded();
        EXPECT_EQ(next.User.toQString(), "newuser");
        // The flag is stored as the user set it, even when the password was too long to go with
        // it.
        EXPECT_EQ(next.remember, k.remember);
        EXPECT_EQ(next.Passwd.toQString(), k.nextRun);
        // The raw line is checked besides the reloaded value, so that a password left in the file
        // but ignored on loading would still be noticed.
        if (!k.remember || k.nextRun.isEmpty()) {
            EXPECT_TRUE(c.settings.file().contains("\nPasswd=\n")) << c.settings.file().data();
        }
    }
}

TEST(TAuthentificationDlg, ExecResultAndCancelChangesNothing)
{
    struct
    {
        const char *button;
        int result;
        bool stored;
    } const cases[] = {{"OK", QDialog::Accepted, true}, {"Cancel", QDialog::Rejected, false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.button);
        Credentials c("old", "oldpass", true);
        const QByteArray before = c.settings.file();
        // exec() does not return until the dialog closes, so the typing and the button press are
        // handed over beforehand and run while it is open.
        ModalAnswerer answer([&](QWidget *modal) {
            auto *TUser = modal->findChild<QLineEdit *>("TUser");
            TUser->setText("typed");
            modal->findChild<QLineEdit *>("Tpasswd")->setText("typedpass");
            modal->findChild<QCheckBox *>("Remember")->setChecked(false);
            QTest::mouseClick(modal->findChild<QPushButton *>(k.button), Qt::LeftButton);
        });
        EXPECT_EQ(c.dialog->exec(), k.result);
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(c.settings.store->User.toQString(), k.stored ? "typed" : "old");
        EXPECT_EQ(c.settings.store->Passwd.toQString(), k.stored ? "typedpass" : "oldpass");
        // The flag starts as true and the callback clears it. OK therefore leaves false and Cancel
        // leaves true, the reverse of `stored`.
        EXPECT_EQ(c.settings.store->remember, !k.stored);
        if (!k.stored) {
            EXPECT_EQ(c.settings.file(), before);
        }
    }
}

TEST(TAuthentificationDlg, FailedSaveIsReportedAndTheCredentialsCount)
{
    Credentials c("", "", false);
    c.show();
    retype(c.TUser, "u");
    retype(c.Tpasswd, "p");
    // The path is broken only after the fixture has made its own save, so the save made by OK is
    // the one that fails.
    c.settings.breakFile();
    EXPECT_EQ(failedSaveReport([&] { c.click("OK"); }), c.settings.brokenFileReport());
    EXPECT_FALSE(c.dialog->isVisible());
    EXPECT_EQ(c.dialog->result(), QDialog::Accepted);
    // Nothing reached the file, yet the dialog is accepted and the store in memory holds the new
    // credentials for the rest of the run.
    EXPECT_EQ(c.settings.store->User.toQString(), "u");
    EXPECT_EQ(c.settings.store->Passwd.toQString(), "p");
}

TEST(TAuthentificationDlg, HelpOpensItsTopicAndTheDialogStays)
{
    // Declared before the dialog, so that the help file is set before the button is pressed and
    // the help window is removed last.
    HelpFile help;
    Credentials c("", "", false);
    c.show();
    c.click("BitBtn1");
    EXPECT_EQ(help.topicShown(), "Authentication");
    EXPECT_TRUE(c.dialog->isVisible());
}
