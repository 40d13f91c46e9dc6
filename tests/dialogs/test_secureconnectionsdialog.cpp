// The secure connections dialog driven as a user would: its texts, OK and Cancel, Browse, help.
#include "dialogs/secureconnectionsdialog.h"

#include "dialogtest.h"
#include "input.h"
#include "modal.h"
#include "qtprinters.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Saves the given CA file name, opens the dialog on the same store and finds its one field. Tests
// retype that field, leave in different ways and compare store and file.
struct Secure
{
    StoreOnFile settings;
    std::unique_ptr<SecureConnectionsDialog> dialog;
    QLineEdit *CAFile = nullptr;

    // Without an argument the dialog starts with an empty name, as on a first use.
    explicit Secure(const QByteArray &caFile = {})
    {
        settings.store->CAFile = ShortString(caFile);
        settings.store->SaveSettings();
        dialog = std::make_unique<SecureConnectionsDialog>(*settings.store);
        CAFile = dialog->findChild<QLineEdit *>("CAFile");
        showAndActivate(dialog.get());
    }
    void click(const char *button) const { clickButton(dialog.get(), button); }
};

} // namespace

TEST(SecureConnectionsDialog, TextsFrameAndWhereANameLeads)
{
    Secure s("certs/company.pem");
    EXPECT_EQ(s.dialog->windowTitle(), "Secure connections");
    EXPECT_TRUE(s.dialog->windowFlags() & Qt::WindowCloseButtonHint);
    auto *label = s.dialog->findChild<QLabel *>("Label1");
    EXPECT_EQ(label->text(),
              "&CA file: certificate authorities trusted for https://, besides the system's");
    // The `&C` in the label makes Alt+C lead to its buddy, so a wrong buddy would send the key
    // elsewhere.
    EXPECT_EQ(label->buddy(), s.CAFile);
    EXPECT_EQ(s.CAFile->text(), "certs/company.pem");
    // The note names the real folder of the settings file, here a temporary one, so the expected
    // text is put together at run time.
    EXPECT_EQ(s.dialog->findChild<QLabel *>("Note")->text(),
              "A name not starting with / is taken from the settings file's folder:\n" +
                  s.settings.dir.path() + "\nThe file is read at the next https:// transfer.");
    ASSERT_NO_FATAL_FAILURE(
        expectButtons(s.dialog.get(), {{"BrowseCA", "&Browse", "Choose the CA file"},
                                       {"OKBtn", "OK", ""},
                                       {"CancelBtn", "Cancel", ""},
                                       {"HelpBtn", "&Help", ""}}));
}

// OK stores the name as typed (the blanks around it go, as the file would drop them) and saves;
// Cancel, Escape and the close button change nothing.
TEST(SecureConnectionsDialog, OkStoresAndSavesTheNameCancelKeepsTheOld)
{
    const struct
    {
        const char *name;
        // Typed over `old.pem`. The first case has a blank on both sides, and ` certs/ca.pem `
        // must be stored as `certs/ca.pem`.
        QString typed;
        std::function<void(Secure &)> leave;
        // Expected in the store and in the file alike: the new name after OK, the old one after
        // the other three ways.
        QByteArray stored;
    } cases[] = {
        {"OK, relative", " certs/ca.pem ", [](Secure &s) { s.click("OKBtn"); }, "certs/ca.pem"},
        {"OK, emptied", "", [](Secure &s) { s.click("OKBtn"); }, ""},
        {"Cancel", "/other.pem", [](Secure &s) { s.click("CancelBtn"); }, "old.pem"},
        {"Escape", "/other.pem", [](Secure &s) { QTest::keyClick(s.dialog.get(), Qt::Key_Escape); },
         "old.pem"},
        {"close button", "/other.pem", [](Secure &s) { s.dialog->close(); }, "old.pem"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Secure s("old.pem");
        retype(s.CAFile, c.typed);
        c.leave(s);
        EXPECT_FALSE(s.dialog->isVisible());
        EXPECT_EQ(s.settings.store->CAFile.toByteArray(), c.stored);
        EXPECT_EQ(s.settings.reloaded().CAFile.toByteArray(), c.stored);
        // Looks at the raw file, not through the reader: the key comes right after its section
        // line, and an emptied name is written as `CAFile=` with nothing behind it.
        EXPECT_TRUE(s.settings.file().contains("[TLS]\nCAFile=" + c.stored + "\n"))
            << s.settings.file().toStdString();
    }
    Secure s;
    retype(s.CAFile, "certs/ca.pem");
    s.click("OKBtn");
    // The store keeps the short name as typed; the folder is added when the path is asked for, so
    // moving the settings file moves the place the name leads to.
    EXPECT_EQ(s.settings.store->caFilePath(), s.settings.dir.file("certs/ca.pem"))
        << "a relative name is taken from the settings file's folder";
}

TEST(SecureConnectionsDialog, BrowsePicksAnExistingFileAndCancelKeepsTheField)
{
    Secure s("certs/old.pem");
    // Writing this file also creates the `certs` folder, where the dialog is expected to start.
    // The `old.pem` named in the field does not exist itself.
    const QString picked = s.settings.dir.write("certs/company.pem", "-----BEGIN CERTIFICATE-----");
    QString startFolder, filters;
    // Makes one answering function per pick. The inner function copies `pick`, since the argument
    // is gone by the time the dialog opens, and writes to the two strings above by reference.
    const auto answer = [&](const QString &pick) {
        return [&, pick](QWidget *modal) {
            auto *files = qobject_cast<QFileDialog *>(modal);
            ASSERT_TRUE(files);
            startFolder = files->directory().absolutePath();
            filters = files->nameFilters().join(";;");
            EXPECT_EQ(files->fileMode(), QFileDialog::ExistingFile);
            if (pick.isEmpty()) {
                // Leaves before anything is typed, as a user who just closes the dialog.
                files->reject();
                return;
            }
            files->findChild<QLineEdit *>("fileNameEdit")->setText(pick);
            files->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open)->click();
        };
    };
    {
        ModalAnswerer cancel(answer({}));
        s.click("BrowseCA");
        EXPECT_TRUE(cancel.answered());
    }
    EXPECT_EQ(s.CAFile->text(), "certs/old.pem");
    EXPECT_EQ(startFolder, s.settings.dir.file("certs")) << "where the named file is";
    EXPECT_EQ(filters, "Certificates (*.pem *.crt *.cer);;All files (*)");
    {
        ModalAnswerer pick(answer(picked));
        s.click("BrowseCA");
        EXPECT_TRUE(pick.answered());
    }
    // The full path is put in the field; it is not shortened to a name relative to the settings
    // folder.
    EXPECT_EQ(s.CAFile->text(), picked);
}

TEST(SecureConnectionsDialog, HelpOpensItsTopicAndAFailedSaveIsReported)
{
    HelpFile help;
    Secure s;
    s.click("HelpBtn");
    EXPECT_EQ(help.topicShown(), "Secure_Connections");
    EXPECT_TRUE(s.dialog->isVisible());

    // The same window goes on being used after the help, so the help click must not have spoilt
    // it.
    retype(s.CAFile, "/etc/ssl/company.pem");
    s.settings.breakFile();
    EXPECT_EQ(failedSaveReport([&] { s.click("OKBtn"); }), s.settings.brokenFileReport());
    // The dialog closes even though the save failed; the report is what tells the user.
    EXPECT_FALSE(s.dialog->isVisible());
    EXPECT_EQ(s.settings.store->CAFile.toByteArray(), "/etc/ssl/company.pem") << "kept for the run";
}
