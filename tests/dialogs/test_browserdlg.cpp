// The browser and editor dialog driven as a user would: the one file-open dialog, OK and Cancel.
#include "dialogs/browserdlg.h"

#include "dialogtest.h"
#include "input.h"
#include "modal.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Saves the two values to the settings file, builds the dialog on that same store and shows it, so
// a test starts from a known file, a known store and an open window. Tests then type through the
// two field pointers, press buttons with click(), and compare the store or the file afterwards.
struct Browser
{
    // Declared before the dialog and so destroyed after it: an OK changes this store, which has to
    // outlive the window.
    StoreOnFile settings;
    std::unique_ptr<TBrowserDlg> dialog;
    // Found by object name and class. The widgets belong to the dialog, so these pointers are good
    // for as long as `dialog` holds the same window.
    QLineEdit *LBrowser = nullptr, *LEditor = nullptr;

    Browser(const ShortString &browser = "", const ShortString &editor = "")
    {
        settings.store->Browser = browser;
        settings.store->Editor = editor;
        // Written before the dialog exists, so that the bytes a test reads with settings.file()
        // already hold these values and can serve as the baseline for Cancel.
        settings.store->SaveSettings();
        dialog = std::make_unique<TBrowserDlg>(*settings.store);
        LBrowser = dialog->findChild<QLineEdit *>("LBrowser");
        LEditor = dialog->findChild<QLineEdit *>("LEditor");
        showAndActivate(dialog.get());
    }
    void click(const char *button) const { clickButton(dialog.get(), button); }
};

// What a use of the file-open dialog saw before it was answered.
struct Seen
{
    QString title, filter, startFile;
    bool existingOnly = false;
};

// Answers the file-open dialog with `pick`, or cancels it when `pick` is empty.
std::function<void(QWidget *)> pickFile(Seen &seen, const QString &pick)
{
    // `seen` is held by reference and must outlive the answerer; `pick` is copied, because callers
    // pass temporaries such as `{}`.
    return [&seen, pick](QWidget *modal) {
        auto *files = qobject_cast<QFileDialog *>(modal);
        ASSERT_TRUE(files);
        seen.title = files->windowTitle();
        seen.filter = files->nameFilters().join(";;");
        seen.existingOnly = files->fileMode() == QFileDialog::ExistingFile;
        // value(0) gives an empty string when nothing is selected, where a plain index would be
        // out of range.
        seen.startFile = files->selectedFiles().value(0);
        if (pick.isEmpty()) {
            files->reject();
            return;
        }
        // Typed as a user would: the dialog's own selection may still hold the last pick.
        auto *name = files->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_TRUE(name);
        name->setText(pick);
        auto *buttons = files->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(buttons);
        // Going through the Open button runs the dialog's own check of the name, which in
        // ExistingFile mode refuses a file that is not there.
        buttons->button(QDialogButtonBox::Open)->click();
        // An accepted pick has closed the dialog by now. One still open would keep its modal loop,
        // and with it the test, waiting.
        if (files->isVisible())
            files->reject(); // refused the pick: let the test see it
    };
}

// Makes a real file to pick, since the file dialog takes existing files, and returns its path.
// `name` may hold a folder, as in `bin/viewer`.
QString program(const TempDir &dir, const QString &name)
{
    const QString path = dir.write(name, "#!/bin/sh\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(TBrowserDlg, TextsFrameAndFocus)
{
    Browser b;
    EXPECT_EQ(b.dialog->windowTitle(), "Browser and editor");
    // There is no close button or system menu in the frame; Escape still leaves the dialog, as
    // ExecuteShowsTheStoreModally relies on.
    EXPECT_FALSE(b.dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(b.dialog->windowFlags() & Qt::WindowSystemMenuHint);
    auto *Label1 = b.dialog->findChild<QLabel *>("Label1");
    auto *Label2 = b.dialog->findChild<QLabel *>("Label2");
    EXPECT_EQ(Label1->text(), "Define a HTML browser");
    EXPECT_EQ(Label1->buddy(), b.LBrowser);
    EXPECT_EQ(Label2->text(), "Define a HTML Editor");
    EXPECT_EQ(Label2->buddy(), b.LEditor);
    // The first entry spells out std::pair to fix the element type of the list; the other entries
    // are converted to it.
    for (auto [name, text] : {std::pair{"BrwBrowse1", "Browse"},
                              {"BrwEdit1", "Browse"},
                              {"OK", "&OK"},
                              {"Cancel", "&Cancel"},
                              {"HelpBtn", "&Help"}})
        EXPECT_EQ(b.dialog->findChild<QPushButton *>(name)->text(), text) << name;
    EXPECT_EQ(QApplication::focusWidget(), b.dialog->findChild<QPushButton *>("OK"));
}

// Three uses in a row: a pick for the browser, a cancelled use for the editor, then a pick for the
// editor. Their order matters, because what one use leaves behind is the start of the next.
TEST(TBrowserDlg, BrowseFillsItsFieldFromTheOneFileDialog)
{
    TempDir programs;
    const QString viewer = program(programs, "bin/viewer");
    const QString writer = program(programs, "other/writer");
    Browser b("old-browser", "old-editor");

    Seen first, second, third;
    {
        // Has to exist before the click: the click opens a modal dialog and does not return until
        // something closes it. The block ends this answerer before the next use sets up its own.
        ModalAnswerer answer(pickFile(first, viewer));
        b.click("BrwBrowse1");
        EXPECT_TRUE(answer.answered());
    }
    EXPECT_EQ(first.title, "HTML Browser");
    EXPECT_TRUE(first.existingOnly);
    EXPECT_EQ(first.filter, "Exec (*)");
    EXPECT_EQ(b.LBrowser->text(), viewer);
    EXPECT_EQ(b.LEditor->text(), "old-editor");
    {
        // Cancelled: the field stays, and the dialog still starts at the first pick.
        ModalAnswerer answer(pickFile(second, {}));
        b.click("BrwEdit1");
    }
    EXPECT_EQ(second.title, "HTML Editor");
    EXPECT_EQ(second.startFile, viewer);
    EXPECT_EQ(b.LEditor->text(), "old-editor");
    {
        ModalAnswerer answer(pickFile(third, writer));
        b.click("BrwEdit1");
    }
    // The cancelled use did not clear the remembered pick, so the third use starts at the viewer
    // again.
    EXPECT_EQ(third.startFile, viewer);
    EXPECT_EQ(b.LEditor->text(), writer);
    EXPECT_EQ(b.LBrowser->text(), viewer);
    // One dialog object after three uses: it is kept and used again, which is how the selection
    // carries over from field to field.
    EXPECT_EQ(b.dialog->findChildren<QFileDialog *>().size(), 1);
}

TEST(TBrowserDlg, PickedPathStartsAsOneProgram)
{
    // The setting is split into words when the program is started: whatever the path holds, it
    // must come back as the one program.
    for (const QString path : {"/usr/bin/plain-name", "/opt/with blank/editor", "/opt/quote\"d",
                               "/opt/tab\tname", "/opt/end\""}) {
        // splitCommand cuts at blanks outside quotes, so `/opt/with blank/editor` stored bare
        // would come back as two words, and a quote in a path would vanish unless it were escaped.
        const QString setting = TBrowserDlg::programSetting(path);
        EXPECT_EQ(QProcess::splitCommand(setting), QStringList{path}) << setting.toStdString();
    }
    // A path without blanks or quotes is stored bare, as a user would type it.
    EXPECT_EQ(TBrowserDlg::programSetting("/usr/bin/plain-name"), "/usr/bin/plain-name");

    TempDir programs;
    const QString path = program(programs, "with blank/editor");
    Browser b;
    Seen seen;
    ModalAnswerer answer(pickFile(seen, path));
    b.click("BrwEdit1");
    EXPECT_EQ(QProcess::splitCommand(b.LEditor->text()), QStringList{path});
}

TEST(TBrowserDlg, OkStoresBothAndCancelNothing)
{
    struct
    {
        const char *button;
        QString browser, editor;
        // True when the file must hold the typed values afterwards, false when it must keep its
        // old bytes.
        bool stored;
    } const cases[] = {
        {"OK", "firefox --new-window", "/usr/bin/vi", true},
        {"OK", "", "", true},
        {"Cancel", "firefox", "vi", false},
    };
    // A new fixture for each case, so the old pair is in place again; the second OK case then
    // shows that emptied fields overwrite it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        Browser b("old-browser", "old-editor");
        EXPECT_EQ(b.LBrowser->text(), "old-browser");
        EXPECT_EQ(b.LEditor->text(), "old-editor");
        const QByteArray before = b.settings.file();
        b.LBrowser->setText(c.browser);
        b.LEditor->setText(c.editor);
        b.click(c.button);
        EXPECT_FALSE(b.dialog->isVisible());
        // Read back from the file, which proves a save and not just a change in memory.
        const SettingsStore next = b.settings.reloaded();
        if (c.stored) {
            EXPECT_EQ(next.Browser.toQString(), c.browser);
            EXPECT_EQ(next.Editor.toQString(), c.editor);
        } else {
            EXPECT_EQ(b.settings.file(), before);
            EXPECT_EQ(b.settings.store->Browser.toQString(), "old-browser");
        }
    }
}

TEST(TBrowserDlg, ExecuteShowsTheStoreModally)
{
    StoreOnFile settings;
    // Set in memory without a save: the dialog shows the store it is given, not the file.
    settings.store->Editor = "/usr/bin/vi";
    QString shown;
    ModalAnswerer answer([&](QWidget *modal) {
        shown = modal->findChild<QLineEdit *>("LEditor")->text();
        // Closing the dialog is what lets execute() return.
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    TBrowserDlg::execute(*settings.store);
    EXPECT_EQ(shown, "/usr/bin/vi");
}

TEST(TBrowserDlg, FailedSaveIsReportedAndTheValuesStay)
{
    Browser b;
    b.LBrowser->setText("lynx");
    // Broken after the dialog is up, so that the failure falls on the save made by OK.
    b.settings.breakFile();
    EXPECT_EQ(failedSaveReport([&] { b.click("OK"); }), b.settings.brokenFileReport());
    EXPECT_FALSE(b.dialog->isVisible());
    // The store keeps the new value although the file could not take it.
    EXPECT_EQ(b.settings.store->Browser.toQString(), "lynx");
}

TEST(TBrowserDlg, HelpOpensItsTopicAndTheDialogStays)
{
    // Set up before the click, so that it is in place when the topic is asked for.
    HelpFile help;
    Browser b;
    b.click("HelpBtn");
    EXPECT_EQ(help.topicShown(), "Edit_Hostlist");
    EXPECT_TRUE(b.dialog->isVisible());
}
