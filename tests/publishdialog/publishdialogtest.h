// What the tests of the Publish Site dialog and of the window's publishing share: the servers,
// a site folder with its own record folder, and the dialog's controls by name.
#pragma once

#include "publishsite.h"
#include "tempdir.h"

#include "publishdialog/publishdialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTableView>

#include <gtest/gtest.h>

// nginx (with tinyproxy) and lighttpd, started once for a test program.
struct PublishServers
{
    Peers nginx;
    DavPeer lighttpd{DavPeer::Kind::Lighttpd};

    QString error() const;
    TestServer server(ServerKind kind) const;
};

// The dialog's controls found by their names, as a user's script reaches them.
struct PublishControls
{
    QLineEdit *Folder, *Prefix;
    QPushButton *BrowseFolder, *HotList, *Check, *Publish, *Abort, *Close, *Help;
    QCheckBox *DeleteGone, *Force, *Atomic;
    QSpinBox *Jobs;
    QTableView *Plan;
    QProgressBar *Progress;
    QLabel *Summary;
    QPlainTextEdit *Messages;
};
PublishControls publishControls(QWidget &dialog);

// A site folder, its record in a state folder of its own ($XDG_STATE_HOME while it lives), and
// a folder of its own below the server's root.
class PublishFixture : public ::testing::TestWithParam<ServerKind>
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    virtual ServerKind kind() const { return GetParam(); }
    TestServer server() const { return servers->server(kind()); }
    // "http://127.0.0.1:PORT/siteN/" (or below `area`, "private/" say).
    QString url() const;
    QByteArray served(const QString &path) const { return server().served(m_prefix + path); }
    // The requests for this test's site since the last call.
    QStringList newRequests();
    // The writing requests among them: PUT, MKCOL, MOVE, DELETE.
    QStringList newWrites();
    // A site folder below the server's root: made there (with `authorization` in a protected
    // area), as a site's own folder must exist.
    void useArea(const QString &area, const QByteArray &authorization = {});
    void writeSite(const QStringList &paths);

    static inline PublishServers *servers = nullptr;
    static inline int sites = 0;
    TempDir m_site, m_state;
    QString m_prefix;
    QByteArray m_savedState;
    qsizetype m_seen = 0;
};

// Clicks a button of the dialog and waits until its check or run has ended.
void clickAndWait(PublishDialog &dialog, QPushButton *button, int timeoutMs = 60000);
// The plan table's cell of the file (or folder, or delete) `path`.
QString planCell(PublishDialog &dialog, const QByteArray &path, int column,
                 RunAction::Kind kind = RunAction::Kind::Send);
// The rows of the table whose action is `action`.
int rowsWithAction(PublishDialog &dialog, const QString &action);
