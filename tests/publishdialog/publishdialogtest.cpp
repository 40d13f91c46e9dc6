// The servers, the site fixture and the controls of the publishing tests.
#include "publishdialogtest.h"

#include "platform/net/starsock.h"

#include <QFile>
#include <QTest>

// Runs the servers once for a test suite, gives a test its own folder on them, and reads back what
// the dialog and the server show. SetUp stops at a server that failed to start, redirects
// XDG_STATE_HOME and calls useArea(), which sets the m_prefix and m_seen that url(), served() and
// the request helpers work from. clickAndWait() then drives a run, and planCell() and
// rowsWithAction() read its table.
QString PublishServers::error() const
{
    for (const QString &e : {nginx.error(), lighttpd.error()})
        if (!e.isEmpty())
            return e;
    return {};
}

TestServer PublishServers::server(ServerKind kind) const
{
    // The TestServer is handed a pointer to a member, so it must not be used after this object is
    // gone.
    return kind == ServerKind::Nginx ? TestServer(kind, &nginx, nullptr)
                                     : TestServer(kind, nullptr, &lighttpd);
}

namespace {

template <typename T> T *named(QWidget &dialog, const char *name)
{
    T *control = dialog.findChild<T *>(QString::fromLatin1(name));
    if (!control) {
        ADD_FAILURE() << "no control " << name;
        // ASSERT_TRUE needs a function returning void, so a missing control is reported by hand
        // and ends the program before a null pointer is used.
        std::abort(); // the script cannot go on
    }
    return control;
}

} // namespace

PublishControls publishControls(QWidget &dialog)
{
    // The order must match the fields of PublishControls: two swapped buttons would still compile,
    // and the tests would click the wrong one.
    return {named<QLineEdit>(dialog, "Folder"),
            named<QLineEdit>(dialog, "Prefix"),
            named<QPushButton>(dialog, "BrowseFolder"),
            named<QPushButton>(dialog, "HotList"),
            named<QPushButton>(dialog, "Check"),
            named<QPushButton>(dialog, "Publish"),
            named<QPushButton>(dialog, "Abort"),
            named<QPushButton>(dialog, "Close"),
            named<QPushButton>(dialog, "Help"),
            named<QCheckBox>(dialog, "DeleteGone"),
            named<QCheckBox>(dialog, "Force"),
            named<QCheckBox>(dialog, "Atomic"),
            named<QSpinBox>(dialog, "Jobs"),
            named<QTableView>(dialog, "Plan"),
            named<QProgressBar>(dialog, "Progress"),
            named<QLabel>(dialog, "Summary"),
            named<QPlainTextEdit>(dialog, "Messages")};
}

void PublishFixture::SetUpTestSuite()
{
    TStarSock::setResolver(LocalOnlyResolver);
    servers = new PublishServers;
}

void PublishFixture::TearDownTestSuite()
{
    delete servers;
    servers = nullptr;
    TStarSock::setResolver({});
}

void PublishFixture::SetUp()
{
    ASSERT_TRUE(servers->error().isEmpty()) << servers->error().toStdString();
    m_savedState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    useArea(QString());
}

void PublishFixture::TearDown()
{
    // A null value means the variable was unset before, which is not the same as set but empty.
    m_savedState.isNull() ? qunsetenv("XDG_STATE_HOME") : qputenv("XDG_STATE_HOME", m_savedState);
}

void PublishFixture::useArea(const QString &area, const QByteArray &authorization)
{
    // The counter is shared by the suite, so names do not repeat: with sites at 4, "private/"
    // gives "private/site5/".
    m_prefix = area + QStringLiteral("site%1/").arg(++sites);
    ASSERT_TRUE(server().makeFolder(m_prefix.chopped(1), authorization));
    // Taken after makeFolder, so that making the folder does not count as the dialog's request.
    m_seen = server().requests().size();
}

QString PublishFixture::url() const
{
    return server().baseUrl() + m_prefix;
}

QStringList PublishFixture::newRequests()
{
    return server().requestsBelow(m_prefix, m_seen);
}

QStringList PublishFixture::newWrites()
{
    QStringList writes;
    for (const QString &request : newRequests())
        for (const char *method : {"PUT ", "MKCOL ", "MOVE ", "DELETE "})
            if (request.startsWith(QLatin1String(method)))
                writes.push_back(request);
    return writes;
}

void PublishFixture::writeSite(const QStringList &paths)
{
    for (const QString &path : paths)
        m_site.write(path, "<p>" + path.toUtf8() + "</p>\n");
}

void clickAndWait(PublishDialog &dialog, QPushButton *button, int timeoutMs)
{
    // A failed ASSERT here leaves this helper but not the test that called it.
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.session().busy(); }, timeoutMs));
}

QString planCell(PublishDialog &dialog, const QByteArray &path, int column, RunAction::Kind kind)
{
    PlanTableModel &model = dialog.planModel();
    const int row = model.rowOf(kind, path);
    // The text stands in for a missing row, so a comparison fails with a readable reason.
    return row < 0 ? QStringLiteral("(no row)") : model.index(row, column).data().toString();
}

int rowsWithAction(PublishDialog &dialog, const QString &action)
{
    PlanTableModel &model = dialog.planModel();
    int rows = 0;
    for (int row = 0; row < model.rowCount(); ++row)
        rows += model.index(row, PlanTableModel::ActionColumn).data().toString() == action;
    return rows;
}
