// The Publish Site dialog driven like a user against real nginx and lighttpd: the check, the
// run and a run after it, a conflict and its way out, Abort, credentials, and what is refused.
#include "publishdialogtest.h"

#include "dialogs/authentificationdlg.h"
#include "dialogtest.h"
#include "fakekeyring.h"
#include "loopback.h"
#include "publish/publishrecord.h"
#include "settings/settingsstore.h"
#include "transfer/credentialskeeper.h"

#include <QFile>
#include <QHeaderView>
#include <QLayout>
#include <QPointer>
#include <QTest>
#include <QWindow>

namespace {

// Opens the dialog on a temporary settings store, clicks its buttons and compares the summary, the
// plan table, the log and the messages with what the server received and now serves. SetUp stores
// the site's folder and URL as the equivalence, from which the dialog fills its fields; open()
// builds a new keeper and dialog, so a test can change the store and start again. The
// parameterised tests run on both servers, while the derived classes fix kind() to one. A test
// that checks the requests of a later run first calls newRequests() to pass over the earlier ones.
class PublishDialogTest : public PublishFixture
{
protected:
    void SetUp() override
    {
        // Must come first: it sets the m_prefix that url() puts into the equivalence below.
        PublishFixture::SetUp();
        store = std::make_unique<SettingsStore>(m_ini.file("sitelark.ini"));
        store->Absolute = m_site.path().toUtf8() + '/';
        store->EquivalenceURL = url().toUtf8();
        store->SaveSettings();
        source.setNetrcPath(m_ini.file("netrc")); // none: the user's own is never read
        keyed.setNetrcPath(m_ini.file("netrc"));
        open(source);
    }
    void open(CredentialsSource &from)
    {
        // The old dialog refers to the old keeper, so it has to go before the keeper is replaced.
        dialog.reset();
        keeper = std::make_unique<CredentialsKeeper>(*store, from);
        dialog = std::make_unique<PublishDialog>(*store, from, *keeper);
        QObject::connect(dialog.get(), &PublishDialog::logLine,
                         [this](const QString &line) { log << line; });
        dialog->present();
    }
    // Looks the controls up again at each call, so it stays right after open() has replaced the
    // dialog.
    PublishControls ui() { return publishControls(*dialog); }
    // Empty parts are skipped, so a blank Messages field gives an empty list and not one empty
    // line.
    QStringList messages() { return ui().Messages->toPlainText().split('\n', Qt::SkipEmptyParts); }
    void expectServedAsLocal(const QStringList &paths)
    {
        for (const QString &path : paths)
            EXPECT_EQ(served(path), m_site.read(path)) << path.toStdString();
    }

    TempDir m_ini;
    std::unique_ptr<SettingsStore> store;
    CredentialsSource source{nullptr};
    FakeKeyring keyring; // for a window that has one
    CredentialsSource keyed{&keyring};
    std::unique_ptr<CredentialsKeeper> keeper;
    // Declared after the store, the sources and the keeper it was given, so it is destroyed before
    // them.
    std::unique_ptr<PublishDialog> dialog;
    QStringList log;
};

// One plain name, one with a space, and one that is not ASCII and lies in a subfolder, so a run
// has to handle escaped URLs and a folder to make.
const QStringList Site = {"index.html", "My Page.html", QString::fromUtf8("sub/caf\xc3\xa9.html")};

TEST_P(PublishDialogTest, CheckShowsThePlanAndWritesNothing)
{
    writeSite(Site);
    EXPECT_EQ(ui().Folder->text(), m_site.path() + '/'); // from the equivalence
    EXPECT_EQ(ui().Prefix->text(), url());
    clickAndWait(*dialog, ui().Check);

    EXPECT_EQ(dialog->planModel().rowCount(), 4); // the folder, then the three pages
    EXPECT_EQ(planCell(*dialog, "My Page.html", PlanTableModel::ActionColumn), "send");
    EXPECT_EQ(planCell(*dialog, "My Page.html", PlanTableModel::ReasonColumn), "new");
    // writeSite() puts the path between tags: 3 bytes for the opening tag, 12 for the name, 4 for
    // the closing tag and 1 for the newline make 20.
    EXPECT_EQ(planCell(*dialog, "My Page.html", PlanTableModel::SizeColumn), "20 bytes");
    EXPECT_EQ(planCell(*dialog, "sub", PlanTableModel::ActionColumn, RunAction::Kind::MakeFolder),
              "mkcol");
    EXPECT_EQ(ui().Summary->text(),
              "Check: 3 to send (3 new, 0 changed), 0 unchanged, 1 folder "
              "to make, 0 to delete, 0 conflicts, 0 failed (nothing was sent)");
    // With no record of an earlier run, the check is expected to manage without asking the server
    // at all, not merely without writing.
    EXPECT_TRUE(newRequests().isEmpty()) << newRequests().join('\n').toStdString();
    EXPECT_TRUE(served("index.html").isEmpty());
    EXPECT_EQ(log.value(0), "Checking " + m_site.path() + " against " + url());
    EXPECT_TRUE(ui().Publish->isEnabled());
    EXPECT_FALSE(ui().Abort->isEnabled());
}

TEST_P(PublishDialogTest, PublishSendsAndASecondRunSendsNothing)
{
    writeSite(Site);
    clickAndWait(*dialog, ui().Publish);
    // The plan holds a mkcol on both servers, but only the run against lighttpd is expected to
    // report a folder made; there a PUT into a missing folder is refused.
    const QString folders = kind() == ServerKind::Nginx ? "" : ", 1 folder made";
    EXPECT_EQ(ui().Summary->text(),
              "3 sent, 0 unchanged, 0 failed, 0 in conflict, 0 deleted" + folders);
    expectServedAsLocal(Site);
    EXPECT_EQ(planCell(*dialog, "index.html", PlanTableModel::ActionColumn), "sent");
    EXPECT_EQ(planCell(*dialog, "index.html", PlanTableModel::ReasonColumn), "201 Created");
    EXPECT_FALSE(ui().Progress->isVisible()); // shown while the run goes
    EXPECT_TRUE(log.contains("sent index.html: 201 Created")) << log.join('\n').toStdString();
    EXPECT_EQ(log.last(), ui().Summary->text());
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
    // The result is dropped on purpose: the call moves the mark past the first run's requests, so
    // newWrites() below sees the second run alone.
    newRequests();

    log.clear();
    clickAndWait(*dialog, ui().Publish);
    EXPECT_EQ(ui().Summary->text(), "0 sent, 3 unchanged, 0 failed, 0 in conflict, 0 deleted");
    EXPECT_EQ(rowsWithAction(*dialog, "unchanged"), 3);
    EXPECT_TRUE(newWrites().isEmpty());
    EXPECT_EQ(log.value(0), "Publishing " + m_site.path() + " to " + url());
}

// Runs the TEST_P bodies above once for each server. The lambda's result becomes part of the
// test's name, so it must be unique and hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Servers, PublishDialogTest,
                         ::testing::Values(ServerKind::Nginx, ServerKind::Lighttpd),
                         [](const auto &info) {
                             return info.param == ServerKind::Nginx ? "nginx" : "lighttpd";
                         });

// The cases that need one server only, lighttpd: it refuses a PUT into a missing folder, honours
// If-Match and protects a realm.
class PublishDialogOnLighttpd : public PublishDialogTest
{
protected:
    // The tests of this class are TEST_F and have no parameter, so the base's GetParam() would
    // fail. The base SetUp already reaches this override through server().
    ServerKind kind() const override { return ServerKind::Lighttpd; }
};

// A label tight against its field reads as one with it, or loses its last letters.
TEST_F(PublishDialogOnLighttpd, TheTransfersLabelStandsApartFromItsSpinBoxAtAnySize)
{
    const QLabel *label = dialog->findChild<QLabel *>("LJobs");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->buddy(), ui().Jobs);
    // The smallest size is where a layout would first squeeze the label, so it is tried as well as
    // the preferred one.
    for (const QSize size : {dialog->sizeHint(), dialog->minimumSizeHint()}) {
        dialog->resize(size);
        // Applies the layout now; otherwise the geometry read below could still be that of the
        // former size.
        dialog->layout()->activate();
        const QRect text = label->geometry(), box = ui().Jobs->geometry();
        EXPECT_GE(text.width(), label->sizeHint().width());
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1: a label ending
        // at 59 and a box starting at 70 leave 10 pixels between them.
        EXPECT_GE(box.left() - text.right() - 1, 10) << text.right() << " " << box.left();
        EXPECT_EQ(text.center().y(), box.center().y());
    }
}

TEST_F(PublishDialogOnLighttpd, AConflictIsNamedAndReplacedOnlyWhenAsked)
{
    writeSite({"a.html", "b.html"});
    clickAndWait(*dialog, ui().Publish);
    // Changes the page behind the dialog's back, so what the first run recorded for a.html no
    // longer matches the server.
    ASSERT_TRUE(server().plant(m_prefix + "a.html", "a colleague's edit\n"));
    m_site.write("a.html", "my edit\n");
    m_site.write("b.html", "my other edit\n");

    clickAndWait(*dialog, ui().Publish);
    EXPECT_EQ(served("a.html"), "a colleague's edit\n");
    // The conflict on a.html holds back that page alone; b.html goes out in the same run.
    EXPECT_EQ(served("b.html"), "my other edit\n");
    EXPECT_EQ(planCell(*dialog, "a.html", PlanTableModel::ActionColumn), "conflict");
    EXPECT_EQ(ui().Summary->text(), "1 sent, 0 unchanged, 0 failed, 1 in conflict, 0 deleted");
    // The ampersand marks the shortcut letter in the button's text, and the message quotes the
    // text without it.
    const QString wayOut = ui().Force->text().remove('&');
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_TRUE(messages().last().startsWith("Someone changed a.html on the server"));
    EXPECT_TRUE(messages().last().contains('"' + wayOut + '"')) << messages().last().toStdString();
    EXPECT_TRUE(log.contains(messages().last()));

    ui().Force->setChecked(true);
    clickAndWait(*dialog, ui().Publish);
    EXPECT_EQ(served("a.html"), "my edit\n");
    // Forcing sends what is still to be sent, not the whole site: b.html went out in the run
    // before and stays unchanged.
    EXPECT_EQ(ui().Summary->text(), "1 sent, 1 unchanged, 0 failed, 0 in conflict, 0 deleted");
    // Replacing is chosen for a run at a time: the dialog opens with it cleared.
    dialog->present();
    EXPECT_FALSE(ui().Force->isChecked());
}

TEST_F(PublishDialogOnLighttpd, TheSortedRowsStayStillDuringARunAndAreSortedAtItsEnd)
{
    writeSite({"a.html", "b.html", "c.html", "d.html"});
    clickAndWait(*dialog, ui().Publish);
    for (const char *path : {"b.html", "c.html", "d.html"})
        m_site.write(path, "my edit\n");
    ASSERT_TRUE(server().plant(m_prefix + "d.html", "a colleague's edit\n")); // found by the run
    QHeaderView *header = ui().Plan->horizontalHeader();
    // The click goes to the header's viewport, which is the widget that takes the mouse, 4 pixels
    // inside the Action section and so clear of its left edge.
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {},
        {header->sectionViewportPosition(PlanTableModel::ActionColumn) + 4, header->height() / 2});
    EXPECT_EQ(header->sortIndicatorSection(), PlanTableModel::ActionColumn);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Reads the view's own model, so the paths come in the order on the screen; planModel() would
    // not show the sorting.
    const auto shownPaths = [&] {
        QStringList paths;
        const QAbstractItemModel *shown = ui().Plan->model();
        for (int row = 0; row < shown->rowCount(); ++row)
            paths << shown->index(row, PlanTableModel::PathColumn).data().toString();
        return paths;
    };
    QStringList planned;
    QList<QStringList> duringRun;
    // Copies the order at the moment of the signal; after the run it could no longer be seen.
    QObject::connect(&dialog->session(), &PublishSession::planned, dialog.get(),
                     [&] { planned = shownPaths(); });
    QObject::connect(&dialog->session(), &PublishSession::actionEnded, dialog.get(),
                     [&] { duringRun << shownPaths(); });
    // With one transfer at a time the three pages end one after another, so the order is looked at
    // between them.
    ui().Jobs->setValue(1);
    clickAndWait(*dialog, ui().Publish);

    // The action's text is what sorts: "send" comes before "unchanged", so a.html, which was not
    // edited, stands last.
    EXPECT_EQ(planned, QStringList({"b.html", "c.html", "d.html", "a.html"})); // send, unchanged
    ASSERT_EQ(duringRun.size(), 3);
    // Sorting during the run would move rows: once b.html read "sent" it would fall behind c.html
    // and d.html, which still read "send".
    for (const QStringList &paths : duringRun)
        EXPECT_EQ(paths, planned);
    // The same sort with the final texts: "conflict" moves d.html from third place to the top,
    // before the two "sent" rows.
    EXPECT_EQ(shownPaths(), QStringList({"d.html", "b.html", "c.html", "a.html"}))
        << ui().Summary->text().toStdString(); // conflict, sent, unchanged
}

TEST_F(PublishDialogOnLighttpd, AbortStopsTheRunAtOnceAndTheNextRunCompletes)
{
    QStringList pages;
    // Numbers are padded to three digits, page000.html to page119.html. So many pages on one
    // transfer leave the run far from done when Abort is clicked.
    for (int i = 0; i < 120; ++i)
        pages << QStringLiteral("page%1.html").arg(i, 3, 10, QLatin1Char('0'));
    writeSite(pages);
    ui().Jobs->setValue(1);
    QTest::mouseClick(ui().Publish, Qt::LeftButton);
    // Waits for a few finished pages, so that the abort falls in the middle of a run and the next
    // run has something to leave unchanged.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsWithAction(*dialog, "sent") >= 3; }, 60000));
    // Still usable: closing is refused with a reason (Close itself waits), and Abort is there.
    EXPECT_FALSE(ui().Close->isEnabled());
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_TRUE(messages().last().startsWith("Publishing is under way"));
    ASSERT_TRUE(ui().Abort->isEnabled());
    QTest::mouseClick(ui().Abort, Qt::LeftButton);
    // Counted after the click, as the base for the limit below: with 3 rows here, at most 4 may be
    // sent in the end.
    const int sentAtAbort = rowsWithAction(*dialog, "sent");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->session().busy(); }, 30000));

    // The page in flight may still have been taken; nothing after it started.
    const int sent = rowsWithAction(*dialog, "sent");
    EXPECT_LE(sent, sentAtAbort + 1);
    EXPECT_EQ(rowsWithAction(*dialog, "sending"), 0);
    // Sent and not done must add up to the 120 pages: 5 sent gives ", 115 not done (aborted)".
    EXPECT_TRUE(
        ui().Summary->text().endsWith(QStringLiteral(", %1 not done (aborted)").arg(120 - sent)))
        << ui().Summary->text().toStdString();
    EXPECT_LE(newWrites().size(), sent + 1); // the one cut short at most

    ui().Jobs->setValue(4);
    clickAndWait(*dialog, ui().Publish);
    // What the aborted run sent has to be on record: after 5 pages, this run sends 115 and finds 5
    // unchanged. A page cut short is sent again and must not show as a conflict.
    EXPECT_EQ(ui().Summary->text(),
              QStringLiteral("%1 sent, %2 unchanged, 0 failed, 0 in conflict, 0 deleted")
                  .arg(120 - sent)
                  .arg(sent));
    expectServedAsLocal(pages);
}

TEST_F(PublishDialogOnLighttpd, CredentialsAreAskedOnceForTheRealmsPages)
{
    useArea("private/", "Basic YWxpY2U6czNjcmV0");
    // useArea() has changed m_prefix, while the field still holds the URL that the dialog was
    // opened with.
    ui().Prefix->setText(url());
    QStringList pages;
    for (int i = 0; i < 20; ++i)
        pages << QStringLiteral("p%1.html").arg(i);
    writeSite(pages);
    int questions = 0;
    QString prompt;
    // clickAndWait() does not return until the run ends, and the run waits for an answer, so a
    // timer has to give it from within the event loop.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        TAuthentificationDlg *asking = dialog->credentials().dialog();
        if (!asking || !asking->isVisible())
            return;
        ++questions;
        prompt = asking->findChild<QLabel *>("LPlease")->text() + '\n' +
                 asking->findChild<QLabel *>("LNotice")->text();
        asking->findChild<QLineEdit *>("TUser")->setText("alice");
        asking->findChild<QLineEdit *>("Tpasswd")->setText("s3cret");
        asking->findChild<QPushButton *>("OK")->click();
    });
    answer.start(20);
    clickAndWait(*dialog, ui().Publish);
    // The twenty pages share one question: the answer to the first refusal has to serve the others
    // too.
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(ui().Summary->text(), "20 sent, 0 unchanged, 0 failed, 0 in conflict, 0 deleted");
    EXPECT_TRUE(prompt.contains(" for 127.0.0.1 /" + m_prefix)) << prompt.toStdString();
    EXPECT_TRUE(prompt.endsWith("Realm: \"Upload area\"")) << prompt.toStdString();
    // The server is kept without a path or a closing slash, so the last character of the base URL
    // is cut off to compare.
    EXPECT_EQ(store->Server.toByteArray(), server().baseUrl().chopped(1).toUtf8());

    // Given for this server: the next run sends them unasked, and the log says so.
    m_site.write("p3.html", "changed\n");
    log.clear();
    clickAndWait(*dialog, ui().Publish);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(served("p3.html"), "changed\n");
    EXPECT_TRUE(log.filter("Credentials from ").size() == 1) << log.join('\n').toStdString();
}

TEST_F(PublishDialogOnLighttpd, AbortDuringACredentialsQuestionEndsTheRunAndWithdrawsIt)
{
    useArea("private/", "Basic YWxpY2U6czNjcmV0");
    ui().Prefix->setText(url());
    writeSite({"a.html", "b.html", "c.html"});
    ui().Jobs->setValue(1);
    QTest::mouseClick(ui().Publish, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return dialog->credentials().dialog() && dialog->credentials().dialog()->isVisible();
        },
        30000));
    // A QPointer turns null when the dialog is destroyed, which is how the check further down sees
    // that the question has closed.
    QPointer<TAuthentificationDlg> asking = dialog->credentials().dialog();
    asking->findChild<QLineEdit *>("TUser")->setText("ali"); // half typed
    asking->findChild<QLineEdit *>("Tpasswd")->setText("s3");
    // Reading the requests here also moves the mark, so the check after the abort covers just what
    // came later and expects nothing.
    const QStringList asked = newRequests();
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_TRUE(asked.last().endsWith(" 401")) << asked.join('\n').toStdString();

    // Clicked as the window system delivers it, so that a question blocking the dialog would
    // swallow the click.
    QWindow *window = dialog->windowHandle();
    ASSERT_NE(window, nullptr);
    // The event goes to the window and not to the button, so the button's centre is converted to
    // the window's coordinates.
    QTest::mouseClick(window, Qt::LeftButton, {},
                      ui().Abort->mapTo(dialog.get(), ui().Abort->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->session().busy(); }, 10000));
    EXPECT_TRUE(ui().Summary->text().endsWith(", 3 not done (aborted)"))
        << ui().Summary->text().toStdString();
    // The page that was waiting for its credentials counts as not done, like the two that had not
    // started.
    EXPECT_EQ(rowsWithAction(*dialog, "not done"), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return asking.isNull(); }, 5000)); // the question closed
    EXPECT_EQ(dialog->credentials().dialog(), nullptr);
    EXPECT_TRUE(newRequests().isEmpty()) << newRequests().join('\n').toStdString();
    EXPECT_NE(store->User.toQString(), "ali"); // what was typed is dropped, not kept
    EXPECT_TRUE(ui().Publish->isEnabled());
}

// Read from the keyring at the start for the realm remembered, the password answers another
// realm of its server, and the log says it came from the keyring.
TEST_F(PublishDialogOnLighttpd, APasswordFromTheKeyringIsSaidToComeFromItInAnotherRealm)
{
    useArea("private/", "Basic YWxpY2U6czNjcmV0");
    const QByteArray origin = server().baseUrl().chopped(1).toUtf8();
    // The password is filed under the right server but another realm than the one the folder asks
    // for, so a match on the realm alone would miss it.
    keyring.passwords[FakeKeyring::slot(*CredentialsKeeper::keyOf(origin, "Other area"), "alice")] =
        "s3cret";
    store->User = "alice";
    store->remember = true;
    store->Server = ShortString(origin);
    store->Realm = "Other area";
    // Opened again with the source that has a keyring, and after the store is filled, so the new
    // keeper works from the user, server and realm set above.
    open(keyed);
    keeper->start();
    // The keyring answers later through the event loop; publishing before that could find no
    // password.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->passwordInKeyring; }, 5000));
    ui().Prefix->setText(url());
    writeSite({"a.html"});
    // No timer answers questions here, so if the dialog asked for a password the run would hang
    // and the wait would fail.
    clickAndWait(*dialog, ui().Publish);
    EXPECT_EQ(ui().Summary->text(), "1 sent, 0 unchanged, 0 failed, 0 in conflict, 0 deleted");
    EXPECT_EQ(log.filter("Credentials from "),
              QStringList{"Credentials from the keyring for " + QString::fromUtf8(origin)});
}

// A user name known without its password (~/.netrc's login, the remembered user whose password
// the keyring no longer has) stands in the question, the password left empty.
TEST_F(PublishDialogOnLighttpd, AUserNameKnownWithoutItsPasswordIsFilledIn)
{
    const QByteArray origin = server().baseUrl().chopped(1).toUtf8();
    // In the first case the login must come from the netrc file, as the remembered user belongs to
    // port 1. In the second that file is empty and the remembered user belongs to this server.
    const struct
    {
        const char *name;
        QByteArray netrc, rememberedFor;
    } cases[] = {
        {"~/.netrc's login", "machine 127.0.0.1 login alice\n", "http://127.0.0.1:1"},
        {"the remembered user", "", origin},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        keyring.passwords.clear(); // the first case's OK put alice's there
        m_ini.write("netrc", c.netrc);
        QFile::setPermissions(m_ini.file("netrc"), QFile::ReadOwner | QFile::WriteOwner);
        // A different user is remembered in the first case, so a name taken from the store by
        // mistake would show as "carol" and fail.
        store->User = c.netrc.isEmpty() ? "alice" : "carol";
        store->Passwd = "";
        store->remember = true;
        store->Server = ShortString(c.rememberedFor);
        store->Realm = "Upload area";
        open(keyed);
        keeper->start();
        // A new folder for each case: in the same one, the second case would find a.html already
        // published and have nothing to send.
        useArea("private/", "Basic YWxpY2U6czNjcmV0");
        ui().Prefix->setText(url());
        writeSite({"a.html"});
        QString fields;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            TAuthentificationDlg *asking = dialog->credentials().dialog();
            // The recorded fields double as a flag: they hold at least the bar once a question was
            // seen, so just the first question is answered and a second would leave the run
            // waiting until it times out.
            if (!asking || !asking->isVisible() || !fields.isEmpty())
                return;
            fields = asking->findChild<QLineEdit *>("TUser")->text() + '|' +
                     asking->findChild<QLineEdit *>("Tpasswd")->text();
            asking->findChild<QLineEdit *>("Tpasswd")->setText("s3cret");
            asking->findChild<QPushButton *>("OK")->click();
        });
        answer.start(20);
        clickAndWait(*dialog, ui().Publish);
        EXPECT_EQ(fields, "alice|");
        EXPECT_EQ(ui().Summary->text(), "1 sent, 0 unchanged, 0 failed, 0 in conflict, 0 deleted");
    }
}

TEST_F(PublishDialogOnLighttpd, AServerThatCannotBeReachedIsNamedWithTheReason)
{
    writeSite({"a.html", "sub/b.html"});
    ui().Jobs->setValue(1); // a.html is refused before sub/b.html starts
    // A port of this machine where nothing listens, so the connection is refused at once and no
    // time limit has to run out.
    const std::uint16_t port = freeLoopbackPort();
    ui().Prefix->setText(QStringLiteral("http://127.0.0.1:%1/site/").arg(port));
    clickAndWait(*dialog, ui().Publish);
    const QString why =
        QStringLiteral("cannot connect to 127.0.0.1:%1: connection refused").arg(port);
    EXPECT_TRUE(ui().Summary->text().contains("(stopped: ")) << ui().Summary->text().toStdString();
    EXPECT_TRUE(ui().Summary->text().contains(why));
    EXPECT_TRUE(messages().join('\n').contains(why)) << messages().join('\n').toStdString();
    EXPECT_TRUE(log.join('\n').contains(why));
    // What the run never got to says so, the folder as the pages.
    const QString stopped = ui().Summary->text().section("(stopped: ", 1).chopped(1);
    // The two rows differ in kind as well as in path, because planCell() finds a row by both.
    for (const RunAction::Kind kind : {RunAction::Kind::MakeFolder, RunAction::Kind::Send}) {
        const QByteArray path = kind == RunAction::Kind::Send ? "sub/b.html" : "sub";
        EXPECT_EQ(planCell(*dialog, path, PlanTableModel::ActionColumn, kind), "not done");
        EXPECT_EQ(planCell(*dialog, path, PlanTableModel::ReasonColumn, kind), stopped);
    }
    EXPECT_TRUE(ui().Publish->isEnabled());
}

// nginx, with tinyproxy in front of it.
class PublishDialogOnNginx : public PublishDialogTest
{
protected:
    ServerKind kind() const override { return ServerKind::Nginx; }
};

TEST_F(PublishDialogOnNginx, TheEnvironmentsProxyIsSaidOnceInTheLogAndNotAsAProblem)
{
    writeSite({"a.html"});
    // The variable is set just around the run and put back before the checks, so a failed ASSERT
    // below cannot leave the proxy to later tests.
    const QByteArray saved = qgetenv("http_proxy");
    const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(servers->nginx.proxyPort());
    qputenv("http_proxy", proxy);
    clickAndWait(*dialog, ui().Publish);
    saved.isNull() ? qunsetenv("http_proxy") : qputenv("http_proxy", saved);

    EXPECT_EQ(ui().Summary->text(), "1 sent, 0 unchanged, 0 failed, 0 in conflict, 0 deleted");
    QFile proxyLog(servers->nginx.proxyLog());
    ASSERT_TRUE(proxyLog.open(QIODevice::ReadOnly));
    // The summary would read the same without a proxy; the page's path in the proxy's own log
    // proves that the request went through it.
    EXPECT_TRUE(proxyLog.readAll().contains((m_prefix + "a.html").toUtf8()));
    EXPECT_EQ(log.filter("Through the proxy 127.0.0.1:").size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
}

// One input the dialog must refuse. As an empty field here stands for the fixture's value, a blank
// field is written as a single space.
struct Refusal
{
    const char *name;
    QString folder, prefix; // empty: the fixture's
    QString expected;       // how the message starts
};

TEST_F(PublishDialogOnLighttpd, WhatCannotBePublishedIsRefusedWithItsReason)
{
    writeSite({"a.html"});
    const Refusal cases[] = {
        {"no folder", " ", {}, "The Local folder field is empty"},
        {"no prefix", {}, " ", "The URL prefix field is empty"},
        {"another scheme", {}, "ftp://127.0.0.1/site/", "Bad URL: only http:// and https://"},
        {"a query", {}, url() + "?x=1", "Bad URL: a site's URL cannot hold a query"},
        {"a password", {}, "http://me:pw@127.0.0.1/site/", "Bad URL: a user name or password"},
        {"a missing folder", m_site.file("gone"), {}, "The folder " + m_site.file("gone")},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields are set for each case, so a bad value from the case before does not remain
        // and cause the refusal instead.
        ui().Folder->setText(c.folder.isEmpty() ? m_site.path() : c.folder);
        ui().Prefix->setText(c.prefix.isEmpty() ? url() : c.prefix);
        clickAndWait(*dialog, ui().Publish);
        ASSERT_FALSE(messages().isEmpty());
        EXPECT_TRUE(messages().last().startsWith(c.expected)) << messages().last().toStdString();
        EXPECT_EQ(log.last(), messages().last());
        // For the case with a password in the URL: the refusal has to explain itself without
        // repeating the password.
        EXPECT_FALSE(messages().last().contains("pw"));
    }
    // Looked at once after the loop, so it covers the six cases together.
    EXPECT_TRUE(newWrites().isEmpty());
}

TEST_F(PublishDialogOnLighttpd, ADamagedRecordIsRefusedAndLeftAsItIs)
{
    writeSite({"a.html"});
    clickAndWait(*dialog, ui().Publish);
    newRequests();
    // A name before :: is looked up among types and namespaces alone, so this Site is the class
    // and not the list of pages above.
    const QString record = PublishRecord::pathFor(Site::of(m_site.path(), url().toUtf8()));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a record\nat all\n");
    file.close();
    // Checking and publishing both read the record, so both have to refuse it, and neither may
    // start a new one in its place.
    for (QPushButton *button : {ui().Check, ui().Publish}) {
        clickAndWait(*dialog, button);
        ASSERT_FALSE(messages().isEmpty());
        EXPECT_TRUE(messages().last().contains(record)) << messages().last().toStdString();
        EXPECT_EQ(ui().Summary->text(), "Nothing was sent");
    }
    EXPECT_TRUE(newWrites().isEmpty());
    QFile kept(record);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The same bytes as written above: the dialog neither repaired nor replaced the file.
    EXPECT_EQ(kept.readAll(), "not a record\nat all\n");
}

TEST_F(PublishDialogOnLighttpd, OptionsAreRememberedAndTheFieldsFollowTheEquivalence)
{
    writeSite({"a.html"});
    ui().DeleteGone->setChecked(true);
    ui().Atomic->setChecked(true);
    ui().Jobs->setValue(7);
    ui().Force->setChecked(true);
    // A check is enough to store the options; nothing has to be published for that.
    clickAndWait(*dialog, ui().Check);
    // A second store reads the file again, so the values are known to be on disk and not just in
    // the store the dialog uses.
    SettingsStore reloaded(store->iniPath());
    reloaded.LoadSettings();
    EXPECT_TRUE(reloaded.publishDelete);
    EXPECT_TRUE(reloaded.publishAtomic);
    EXPECT_EQ(reloaded.publishJobs, 7);
    dialog.reset(); // it and the keeper keep the store they were given
    keeper.reset();
    store = std::make_unique<SettingsStore>(std::move(reloaded));
    open(source);
    EXPECT_TRUE(ui().DeleteGone->isChecked());
    EXPECT_TRUE(ui().Atomic->isChecked());
    EXPECT_EQ(ui().Jobs->value(), 7);
    // It was ticked before the check, like the others, but is not carried over to the next dialog.
    EXPECT_FALSE(ui().Force->isChecked());

    // A field left as filled follows the equivalence; one the user changed keeps its text.
    ui().Folder->setText("/home/me/other");
    // The store changes under the open dialog, and present() is what makes it look again: Folder
    // was edited and keeps its text, while Prefix takes the new URL.
    store->Absolute = "/home/me/elsewhere/";
    store->EquivalenceURL = "http://127.0.0.1/elsewhere/";
    dialog->present();
    EXPECT_EQ(ui().Folder->text(), "/home/me/other");
    EXPECT_EQ(ui().Prefix->text(), "http://127.0.0.1/elsewhere/");

    // Set up before the click, so that it is in place when the dialog asks for its help topic.
    HelpFile help;
    ui().Help->click();
    EXPECT_EQ(help.topicShown(), "Publish_Site");
}

} // namespace
