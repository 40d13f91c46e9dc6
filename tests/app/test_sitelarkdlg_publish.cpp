// The main window's File, Publish Site...: the dialog filled from the equivalence, the run's
// lines in the window's log, and the window's own transfers and a run kept apart.
#include "app/sitelarkdlg.h"
#include "windowcontrols.h"

#include "loopback.h"
#include "publishdialogtest.h"

#include <QTest>

namespace {

// Opens the main window on the fixture's site and server. Settings live in a folder of their own,
// apart from the site, so that they are not among the files published.
class WindowPublishing : public PublishFixture
{
protected:
    ServerKind kind() const override { return ServerKind::Lighttpd; }
    TSitelarkDlg &open(bool log)
    {
        m_program.write("sitelark.hlp", "<html></html>");
        // The slash is added because the site's path comes without one; the dialog's Folder field
        // is later compared with this same form.
        m_program.write("sitelark.ini", "[Main]\nLog=" + QByteArray(log ? "1" : "0") +
                                            "\n[Equivalence]\nAbsolute=" + m_site.path().toUtf8() +
                                            "/\nURL=" + url().toUtf8() + "\n");
        window = std::make_unique<TSitelarkDlg>(m_program.file("sitelark"));
        window->show();
        QTest::qWait(10);
        return *window;
    }
    PublishDialog &openDialog()
    {
        // The action returns with the dialog still open, so the test can go on using both it and
        // the window.
        controls(*window).PublishSite1->trigger();
        EXPECT_TRUE(window->publishDialog() && window->publishDialog()->isVisible());
        return *window->publishDialog();
    }

    TempDir m_program;
    std::unique_ptr<TSitelarkDlg> window;
};

TEST_F(WindowPublishing, TheRunGoesToTheLogAndTheWindowsTransfersWaitForIt)
{
    writeSite({"a.html", "b.html"});
    // Both passes publish to the same server: a.html is new in the first, giving 201, and replaced
    // in the second, giving 204.
    for (const bool log : {true, false}) {
        SCOPED_TRACE(log ? "log shown" : "status line");
        open(log);
        PublishDialog &dialog = openDialog();
        EXPECT_EQ(publishControls(dialog).Folder->text(), m_site.path() + '/');
        EXPECT_EQ(publishControls(dialog).Prefix->text(), url());
        // Different contents in each pass, so the file has changed since the last run and is sent
        // again.
        m_site.write("a.html", log ? "first\n" : "second\n");
        // Records at each signal whether both transfer buttons are enabled: disabled when the run
        // starts, enabled again when it ends.
        std::vector<bool> sendable;
        QObject::connect(&dialog, &PublishDialog::publishingChanged, [&](bool) {
            sendable.push_back(controls(*window).SendURL->isEnabled() &&
                               controls(*window).ReceiveURL->isEnabled());
        });
        window->log().add("a transfer's line before");
        clickAndWait(dialog, publishControls(dialog).Publish);
        EXPECT_EQ(sendable, (std::vector<bool>{false, true}));

        window->log().flush();
        const QStringList lines = window->log().lines();
        EXPECT_EQ(lines.value(0), "Publishing " + m_site.path() + " to " + url());
        EXPECT_TRUE(
            lines.contains("sent a.html: " + QString(log ? "201 Created" : "204 No Content")))
            << lines.join('\n').toStdString();
        EXPECT_EQ(lines.last(), publishControls(dialog).Summary->text());
        if (!log) {
            EXPECT_EQ(controls(*window).Status->text(), lines.last());
        }
        // Closes this pass's window and dialog while the vector its handler writes to still
        // exists, and before open() builds the next.
        window.reset();
    }
}

TEST_F(WindowPublishing, APublishWaitsForTheWindowsOwnTransferToEnd)
{
    writeSite({"a.html"});
    TSitelarkDlg &shown = open(true);
    // A server that takes the connection and never answers keeps the transfer going.
    LoopbackListener silent;
    controls(shown).TUrl->setText(
        QStringLiteral("http://127.0.0.1:%1/page.htm").arg(silent.port()));
    controls(shown).TLocal->setText(m_program.file("page.htm"));
    QTest::mouseClick(controls(shown).ReceiveURL, Qt::LeftButton);
    // The transfer must be under way before Publish is clicked, or there would be nothing to
    // refuse for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.transfers().running(); }, 5000));

    PublishDialog &dialog = openDialog();
    clickAndWait(dialog, publishControls(dialog).Publish);
    EXPECT_EQ(publishControls(dialog).Messages->toPlainText(),
              "The main window's transfer is under way: publish once it has ended");
    // The refusal comes before anything is sent: the server has no a.html yet.
    EXPECT_TRUE(served("a.html").isEmpty());

    // Clicking Busy stops the transfer that the silent server would keep waiting; the same dialog
    // can then publish without being reopened.
    QTest::mouseClick(controls(shown).Busy, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.transfers().running(); }, 5000));
    clickAndWait(dialog, publishControls(dialog).Publish);
    EXPECT_EQ(served("a.html"), m_site.read("a.html"));
}

} // namespace
