// The equivalence dialog driven as a user would: the enabled look, the case typed, Cancel, OK.
#include "dialogs/equdlg.h"

#include "dialogtest.h"
#include "input.h"
#include "modal.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Starts a test from a saved store with known paths and an open dialog. A test moves the box with
// toggle(), types into the two fields and leaves through click(); the result is read from the
// store or, through settings.reloaded(), from the file.
struct Equivalence
{
    StoreOnFile settings;
    std::unique_ptr<TEquDlg> dialog;
    QCheckBox *CheckDef = nullptr;
    QLineEdit *EDirect = nullptr, *EURL = nullptr;

    // `use` decides the box alone. Both paths are filled in either way, so a dialog opened with
    // the box cleared has texts to show in its disabled fields.
    explicit Equivalence(bool use)
    {
        SettingsStore &s = *settings.store;
        s.UseEquivalence = use;
        s.Absolute = "/home/me/Site/";
        s.EquivalenceURL = "http://127.0.0.1/Site/";
        s.SaveSettings();
        dialog = std::make_unique<TEquDlg>(s);
        CheckDef = dialog->findChild<QCheckBox *>("CheckDef");
        EDirect = dialog->findChild<QLineEdit *>("EDirect");
        EURL = dialog->findChild<QLineEdit *>("EURL");
        showAndActivate(dialog.get());
    }
    void toggle() const
    {
        // Eight pixels from the left at half height hits the box's square. The default spot, the
        // middle of the widget, can lie beyond the label's text, where a check box ignores clicks.
        QTest::mouseClick(CheckDef, Qt::LeftButton, {}, QPoint(8, CheckDef->height() / 2));
    }
    void click(const char *button) const { clickButton(dialog.get(), button); }
};

} // namespace

TEST(TEquDlg, TextsAndFrame)
{
    Equivalence e(true);
    EXPECT_EQ(e.dialog->windowTitle(), "Equivalences configuration");
    EXPECT_FALSE(e.dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(e.dialog->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(e.CheckDef->text(), "Define and use equivalence between URLs and files");
    EXPECT_EQ(e.CheckDef->toolTip(), "Checked to define and use.");
    EXPECT_EQ(e.EDirect->toolTip(), "Type directory, created if not existing.");
    EXPECT_EQ(e.EURL->toolTip(), "Type URL");
    auto *Label1 = e.dialog->findChild<QLabel *>("Label1");
    auto *Label2 = e.dialog->findChild<QLabel *>("Label2");
    EXPECT_EQ(Label1->text(), "Directory absolute path (ended with slash)");
    EXPECT_EQ(Label1->buddy(), e.EDirect);
    EXPECT_EQ(Label2->text(), "URL (ended with slash)");
    EXPECT_EQ(Label2->buddy(), e.EURL);
    // A fatal assertion inside expectButtons ends that function alone; this wrapper ends the test
    // as well. Each entry is object name, text and tool tip.
    ASSERT_NO_FATAL_FAILURE(
        expectButtons(e.dialog.get(), {{"OK1", "OK", "Validate changes"},
                                       {"Cncl2", "Cancel", "Cancel all changes"},
                                       {"hlp", "&Help", "Need Help ?"}}));
}

TEST(TEquDlg, EnabledLookFollowsTheBox)
{
    // Set up before the windows. The background check below proves something just as long as Base
    // and Button are different colours.
    const DistinctPalette palette;
    for (const bool initially : {false, true}) {
        SCOPED_TRACE(initially);
        Equivalence e(initially);
        EXPECT_EQ(e.EDirect->text(), "/home/me/Site/");
        EXPECT_EQ(e.EURL->text(), "http://127.0.0.1/Site/");
        // Starting from false this gives false, true, false: the look on opening, after one
        // change, and after going back. The first pass clicks nothing, so it checks what the
        // constructor set up.
        for (const bool checked : {initially, !initially, initially}) {
            if (e.CheckDef->isChecked() != checked)
                e.toggle();
            // Fatal, because the checks below compare the fields with a state the box would not
            // have.
            ASSERT_EQ(e.CheckDef->isChecked(), checked);
            for (QLineEdit *field : {e.EDirect, e.EURL}) {
                EXPECT_EQ(field->isEnabled(), checked);
                // Compares the colour really drawn, so a style that ignored the palette would show
                // up here.
                EXPECT_EQ(renderedBackground(field),
                          systemColour(field, checked ? QPalette::Base : QPalette::Button));
            }
        }
    }
}

TEST(TEquDlg, CancelChangesNothing)
{
    const std::pair<const char *, std::function<void(Equivalence &)>> ways[] = {
        {"Cancel",
         [](Equivalence &e) {
             e.click("Cncl2");
         }},
        {"Escape",
         [](Equivalence &e) {
             QTest::keyClick(e.dialog.get(), Qt::Key_Escape);
         }},
    };
    for (const auto &[name, leave] : ways) {
        SCOPED_TRACE(name);
        Equivalence e(false);
        const QByteArray before = e.settings.file();
        // Comes before the typing: the dialog opens with the box cleared, and its disabled fields
        // would take no keys.
        e.toggle();
        retype(e.EDirect, "/tmp/other/");
        retype(e.EURL, "http://127.0.0.1/other/");
        leave(e);
        EXPECT_FALSE(e.dialog->isVisible());
        // Compares the whole file, so a rewrite with different bytes would be noticed even if the
        // values read the same.
        EXPECT_EQ(e.settings.file(), before);
        EXPECT_FALSE(e.settings.store->UseEquivalence);
        EXPECT_EQ(e.settings.store->Absolute, "/home/me/Site/");
    }
}

TEST(TEquDlg, OkStoresWhatWasTypedAlsoWithTheBoxCleared)
{
    // A cleared box with good paths, a checked box with texts that lack the final slash, and empty
    // texts. What was typed is expected back unchanged: no slash is added and the backslash stays.
    struct
    {
        bool checked;
        QString directory, url;
    } const cases[] = {
        {false, "/Home/Me/WebSite/", "http://127.0.0.1/WebSite/"},
        {true, "relative\\Dir", "no slash"},
        {true, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.directory.toStdString());
        // Typed while the box is checked; then the box takes its final state.
        Equivalence e(true);
        retype(e.EDirect, c.directory);
        retype(e.EURL, c.url);
        // Clearing the box disables the fields, so this has to follow the typing.
        if (!c.checked)
            e.toggle();
        // The case typed is kept: Linux file names are case-sensitive.
        EXPECT_EQ(e.EDirect->text(), c.directory);
        e.click("OK1");
        EXPECT_FALSE(e.dialog->isVisible());
        const SettingsStore next = e.settings.reloaded();
        EXPECT_EQ(next.UseEquivalence, c.checked);
        // The store holds this setting as bytes, here UTF-8, hence the conversion before
        // comparing.
        EXPECT_EQ(QString::fromUtf8(next.Absolute), c.directory);
        EXPECT_EQ(QString::fromUtf8(next.EquivalenceURL), c.url);
    }
}

// A prefix over 255 bytes is shown and stored whole: cut, it would name another folder or URL
// (the name commands refuse it instead).
TEST(TEquDlg, LongPrefixesAreShownAndStoredWhole)
{
    // 9 + 300 + 1 = 310 bytes, and the URL has 17 + 300 + 1 = 318, both past the 255 that a
    // ShortString can hold.
    const QByteArray directory = "/home/me/" + QByteArray(300, 'd') + '/';
    const QByteArray url = "http://127.0.0.1/" + QByteArray(300, 'u') + '/';
    Equivalence e(true);
    // The dialog is filled from the store when it is built, so the test replaces it to show new
    // values. From here the fixture's EDirect and EURL point to deleted widgets; the fields are
    // looked up anew.
    e.dialog.reset();
    e.settings.store->Absolute = directory;
    e.settings.store->EquivalenceURL = url;
    e.dialog = std::make_unique<TEquDlg>(*e.settings.store);
    showAndActivate(e.dialog.get());
    auto *shownDirectory = e.dialog->findChild<QLineEdit *>("EDirect");
    EXPECT_EQ(shownDirectory->text().toUtf8(), directory);
    EXPECT_EQ(e.dialog->findChild<QLineEdit *>("EURL")->text().toUtf8(), url);
    // One field is edited and the other left alone, so both ways of storing a long value are
    // covered.
    shownDirectory->setText(QString::fromUtf8(directory + "x/"));
    e.click("OK1");
    const SettingsStore next = e.settings.reloaded();
    EXPECT_EQ(next.Absolute, directory + "x/");
    EXPECT_EQ(next.EquivalenceURL, url);
}

// A folder named in another encoding than UTF-8 keeps its bytes through an OK that did not edit
// it; an edited field is stored as typed.
TEST(TEquDlg, AFolderThatIsNotUtf8KeepsItsBytesUnlessEdited)
{
    // The byte e9 followed by a slash is not valid UTF-8. Decoded for the field it becomes a
    // replacement character, and encoding that text again could not give the byte back.
    const QByteArray latin1 = "/home/me/caf\xe9/";
    Equivalence e(true);
    e.dialog.reset();
    e.settings.store->Absolute = latin1;
    e.settings.store->EquivalenceURL = "http://127.0.0.1/caf%E9/";
    e.dialog = std::make_unique<TEquDlg>(*e.settings.store);
    showAndActivate(e.dialog.get());
    e.click("OK1");
    // The untouched field must leave the stored bytes alone instead of writing back its text.
    EXPECT_EQ(e.settings.reloaded().Absolute, latin1);

    e.dialog = std::make_unique<TEquDlg>(*e.settings.store);
    showAndActivate(e.dialog.get());
    // setText and not key presses: the dialog has to notice a changed text however it came about.
    // The new bytes c3 a9 are the UTF-8 form of the same letter.
    e.dialog->findChild<QLineEdit *>("EDirect")->setText(
        QString::fromUtf8("/home/me/caf\xc3\xa9/"));
    e.click("OK1");
    EXPECT_EQ(e.settings.reloaded().Absolute, "/home/me/caf\xc3\xa9/");
    // The percent form is plain ASCII to the dialog and is not decoded.
    EXPECT_EQ(e.settings.reloaded().EquivalenceURL, "http://127.0.0.1/caf%E9/");
}

TEST(TEquDlg, ExecuteShowsTheStoreModally)
{
    StoreOnFile settings;
    settings.store->Absolute = "/srv/Site/";
    QString shown;
    ModalAnswerer answer([&](QWidget *modal) {
        shown = modal->findChild<QLineEdit *>("EDirect")->text();
        // Cancel ends the modal dialog, so execute() can return and the captured text be checked.
        QTest::mouseClick(modal->findChild<QPushButton *>("Cncl2"), Qt::LeftButton);
    });
    TEquDlg::execute(*settings.store);
    EXPECT_EQ(shown, "/srv/Site/");
}

TEST(TEquDlg, FailedSaveIsReportedAndTheValuesStay)
{
    Equivalence e(true);
    // Typed before the file is broken, so the one thing that fails is the save.
    retype(e.EURL, "http://127.0.0.1/new/");
    e.settings.breakFile();
    EXPECT_EQ(failedSaveReport([&] { e.click("OK1"); }), e.settings.brokenFileReport());
    EXPECT_FALSE(e.dialog->isVisible());
    // The typed URL is kept in the store although it did not reach the file.
    EXPECT_EQ(e.settings.store->EquivalenceURL, "http://127.0.0.1/new/");
}

TEST(TEquDlg, HelpOpensItsTopicAndTheDialogStays)
{
    HelpFile help;
    Equivalence e(false);
    e.click("hlp");
    EXPECT_EQ(help.topicShown(), "Equivalences");
    EXPECT_TRUE(e.dialog->isVisible());
}
