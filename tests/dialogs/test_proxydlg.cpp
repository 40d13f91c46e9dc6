// The proxy dialog driven as a user would: the enabled look, Cancel and the close box, OK.
#include "dialogs/proxydlg.h"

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

// Saves four known settings, opens the dialog on the same store and finds its widgets. Tests drive
// the box and the fields as a user would, then look at the store for what is in memory and at the
// file for what was saved.
struct Proxy
{
    StoreOnFile settings;
    std::unique_ptr<TProxyDlg> dialog;
    QCheckBox *UseProxy = nullptr;
    // The host field's object name is Proxyhost while the setting is ProxyHost; object names are
    // case-sensitive, so the two spellings must not be evened out.
    QLineEdit *Proxyhost = nullptr, *ProxyPort = nullptr, *Noproxyfor = nullptr;

    explicit Proxy(bool useProxy)
    {
        SettingsStore &s = *settings.store;
        s.UseProxy = useProxy;
        s.ProxyHost = "proxy.example.com";
        s.ProxyPort = "3128";
        s.NoProxyFor = "127.0.0.1,*.example.org";
        s.SaveSettings();
        dialog = std::make_unique<TProxyDlg>(s);
        UseProxy = dialog->findChild<QCheckBox *>("UseProxy");
        Proxyhost = dialog->findChild<QLineEdit *>("Proxyhost");
        ProxyPort = dialog->findChild<QLineEdit *>("ProxyPort");
        Noproxyfor = dialog->findChild<QLineEdit *>("Noproxyfor");
        showAndActivate(dialog.get());
    }
    // The three fields that follow the box, in the order they are declared, for the loops that
    // treat them alike.
    QList<QLineEdit *> fields() const { return {Proxyhost, ProxyPort, Noproxyfor}; }
    void click(const char *button) const { clickButton(dialog.get(), button); }
};

} // namespace

TEST(TProxyDlg, TextsAndFrame)
{
    Proxy p(true);
    EXPECT_EQ(p.dialog->windowTitle(), "Proxy configuration");
    // Unlike the browser and equivalence dialogs, this one has a close button, so leaving by it is
    // a case of its own below.
    EXPECT_TRUE(p.dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(p.UseProxy->text(), "Define and use a Proxy");
    EXPECT_EQ(p.UseProxy->toolTip(), "Check to define and use proxy");
    EXPECT_EQ(p.ProxyPort->toolTip(), "Type proxy Port (In the most of case 80)");
    EXPECT_TRUE(
        p.Noproxyfor->toolTip().startsWith("List of servers that don't use proxy. Example : "));
    // Ties a label to its text and to the field its accelerator would reach.
    struct
    {
        const char *label, *text;
        QLineEdit *buddy;
    } const labels[] = {{"Label1", "Proxy hostname or IP address", p.Proxyhost},
                        {"Label2", "Proxy port", p.ProxyPort},
                        {"Label3", "No proxy for", p.Noproxyfor}};
    for (const auto &l : labels) {
        auto *label = p.dialog->findChild<QLabel *>(l.label);
        EXPECT_EQ(label->text(), l.text);
        EXPECT_EQ(label->buddy(), l.buddy);
    }
    ASSERT_NO_FATAL_FAILURE(
        expectButtons(p.dialog.get(), {{"OKBtn", "OK", "Validate yours choices"},
                                       {"CancelBtn", "Cancel", "Cancel changes"},
                                       {"helpbtn", "&Help", "You need help click here"}}));
}

TEST(TProxyDlg, EnabledLookFollowsTheBox)
{
    const DistinctPalette palette;
    for (const bool initially : {false, true}) {
        SCOPED_TRACE(initially);
        Proxy p(initially);
        EXPECT_EQ(p.Proxyhost->text(), "proxy.example.com");
        EXPECT_EQ(p.ProxyPort->text(), "3128");
        EXPECT_EQ(p.Noproxyfor->text(), "127.0.0.1,*.example.org");
        for (const bool checked : {initially, !initially, initially}) {
            // Clicks only when the state has to change, so the first pass checks the look the
            // dialog opened with. The spot near the left edge is on the box's square.
            if (p.UseProxy->isChecked() != checked)
                QTest::mouseClick(p.UseProxy, Qt::LeftButton, {},
                                  QPoint(8, p.UseProxy->height() / 2));
            ASSERT_EQ(p.UseProxy->isChecked(), checked);
            // The three fields must change together; the object name in the message tells which
            // one did not.
            for (QLineEdit *field : p.fields()) {
                EXPECT_EQ(field->isEnabled(), checked) << field->objectName().toStdString();
                EXPECT_EQ(renderedBackground(field),
                          systemColour(field, checked ? QPalette::Base : QPalette::Button))
                    << field->objectName().toStdString();
            }
        }
    }
}

TEST(TProxyDlg, LeavingWithoutOkChangesNothing)
{
    const std::pair<const char *, std::function<void(Proxy &)>> ways[] = {
        {"Cancel",
         [](Proxy &p) {
             p.click("CancelBtn");
         }},
        {"close box",
         [](Proxy &p) {
             p.dialog->close();
         }},
        {"Escape",
         [](Proxy &p) {
             QTest::keyClick(p.dialog.get(), Qt::Key_Escape);
         }},
    };
    for (const auto &[name, leave] : ways) {
        SCOPED_TRACE(name);
        Proxy p(false);
        const QByteArray before = p.settings.file();
        // The box starts cleared, so it is checked first to enable the fields for typing. It also
        // makes the box itself one of the changes that must be dropped.
        QTest::mouseClick(p.UseProxy, Qt::LeftButton, {}, QPoint(8, p.UseProxy->height() / 2));
        for (QLineEdit *field : p.fields())
            retype(field, "edited");
        leave(p);
        EXPECT_FALSE(p.dialog->isVisible());
        // Closing the window counts as a rejection just like Cancel and Escape, so a caller sees
        // one result for the three.
        EXPECT_EQ(p.dialog->result(), QDialog::Rejected);
        EXPECT_EQ(p.settings.file(), before);
        // The store in memory is checked besides the file: an edit left there would be saved by
        // the next SaveSettings.
        EXPECT_FALSE(p.settings.store->UseProxy);
        EXPECT_EQ(p.settings.store->ProxyHost.toQString(), "proxy.example.com");
    }
}

TEST(TProxyDlg, OkStoresTheFieldsAlsoWithTheBoxCleared)
{
    struct
    {
        bool checked;
        QString host, port, noProxy;
        // What the store must hold, given apart from `host` because a ShortString keeps at most
        // 255 bytes: 300 letters typed come back as 255.
        QString storedHost;
    } const cases[] = {
        {false, "cache.example.net", "8o8o", "", "cache.example.net"},
        {true, "", "", "*.local", ""},
        {true, QString(300, 'h'), "80", "a,b", QString(255, 'h')},
    };
    // The port `8o8o` holds letters and is expected back as typed, so the dialog does not check
    // for a number. The emptied fields must replace the old values.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        // Typed while the box is checked; then the box takes its final state.
        Proxy p(true);
        retype(p.Proxyhost, c.host);
        retype(p.ProxyPort, c.port);
        retype(p.Noproxyfor, c.noProxy);
        // After the typing, since a cleared box disables the fields.
        if (!c.checked)
            QTest::mouseClick(p.UseProxy, Qt::LeftButton, {}, QPoint(8, p.UseProxy->height() / 2));
        p.click("OKBtn");
        EXPECT_FALSE(p.dialog->isVisible());
        // The values are read from the file again, so they must have been saved and not just kept.
        const SettingsStore next = p.settings.reloaded();
        EXPECT_EQ(next.UseProxy, c.checked);
        EXPECT_EQ(next.ProxyHost.toQString(), c.storedHost);
        EXPECT_EQ(next.ProxyPort.toQString(), c.port);
        EXPECT_EQ(next.NoProxyFor.toQString(), c.noProxy);
    }
}

TEST(TProxyDlg, ExecuteShowsTheStoreModally)
{
    StoreOnFile settings;
    // Set without a save, so the file learns of it only through the OK pressed below.
    settings.store->ProxyHost = "p.example.com";
    QString shown;
    ModalAnswerer answer([&](QWidget *modal) {
        shown = modal->findChild<QLineEdit *>("Proxyhost")->text();
        // OK without an edit: the dialog closes, execute() returns, and the untouched value is
        // written out.
        QTest::mouseClick(modal->findChild<QPushButton *>("OKBtn"), Qt::LeftButton);
    });
    TProxyDlg::execute(*settings.store);
    EXPECT_EQ(shown, "p.example.com");
    EXPECT_EQ(settings.reloaded().ProxyHost.toQString(), "p.example.com");
}

TEST(TProxyDlg, FailedSaveIsReportedAndTheValuesStay)
{
    Proxy p(true);
    retype(p.ProxyPort, "8080");
    // Comes after the dialog is open and edited, so that the save is the step that fails.
    p.settings.breakFile();
    EXPECT_EQ(failedSaveReport([&] { p.click("OKBtn"); }), p.settings.brokenFileReport());
    EXPECT_FALSE(p.dialog->isVisible());
    // The value typed stays in force in memory, and the dialog closes in spite of the failed save.
    EXPECT_EQ(p.settings.store->ProxyPort.toQString(), "8080");
}

TEST(TProxyDlg, HelpOpensItsTopicAndTheDialogStays)
{
    HelpFile help;
    // Opened with the box cleared: help must work whatever the fields' state.
    Proxy p(false);
    p.click("helpbtn");
    EXPECT_EQ(help.topicShown(), "Proxy");
    EXPECT_TRUE(p.dialog->isVisible());
}
