// The main window driven like a user against real nginx and tinyproxy: send, receive, abort,
// time-out and the checks before a transfer.
#include "app/sitelarkdlg.h"
#include "credentialsanswerer.h"
#include "dialogs/authentificationdlg.h"
#include "platform/core/errortext.h"
#include "windowcontrols.h"

#include "answeringserver.h"
#include "filesizelimit.h"
#include "heldresolver.h"
#include "input.h"
#include "loopback.h"
#include "modal.h"
#include "peerssuite.h"
#include "readonlyfile.h"
#include "scriptedserver.h"
#include "tempdir.h"

#include "platform/net/weburl.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

namespace {

template <bool Tls> class WindowTransfersOf : public PeersSuiteOf<Tls>
{
protected:
    using PeersSuiteOf<Tls>::peers;

    // A program folder, its settings file, and the window started on it.
    TSitelarkDlg &open(const QByteArray &ini = "[Main]\nLog=1\n")
    {
        dir.write("sitelark.hlp", "<html></html>");
        dir.write("sitelark.ini", ini);
        window = std::make_unique<TSitelarkDlg>(dir.file("sitelark"));
        window->show();
        QTest::qWait(10);
        return *window;
    }
    WindowControls ui() { return controls(*window); }
    bool locked() { return !ui().SendURL->isEnabled(); }
    void names(const QString &local, const QString &path)
    {
        ui().TLocal->setText(local);
        QString base = peers->baseUrl();
        if (base.endsWith('/') && path.startsWith('/'))
            base.chop(1);
        ui().TUrl->setText(base + path);
    }
    // Clicks a transfer button and waits until the buttons unlock.
    void transfer(QPushButton *button, int timeoutMs = 60000)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !locked(); }, timeoutMs));
        // "File Transfert Done" unlocks; the close that completes the file comes right after.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->transfers().web()->Status() != MyWebInfo::Busy; }, timeoutMs));
        window->log().flush();
    }
    QByteArray served(const QString &path) const
    {
        QFile file(peers->documentRoot() + path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void serve(const QString &path, const QByteArray &content) const
    {
        QDir().mkpath(QFileInfo(peers->documentRoot() + path).absolutePath());
        QFile file(peers->documentRoot() + path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
    }

    TempDir dir;
    std::unique_ptr<TSitelarkDlg> window;
};

using WindowTransfers = WindowTransfersOf<false>;
using SecureWindowTransfers = WindowTransfersOf<true>;

} // namespace

TEST_F(WindowTransfers, ReceiveIntoANewNestedDirectory)
{
    open("[Main]\nLog=0\n");
    serve("/docs/page.htm", "<html><body>Hello</body></html>\n");
    const QString local = dir.file("site/a/b/page.htm");
    names(local, "/docs/page.htm");
    transfer(ui().ReceiveURL);
    EXPECT_EQ(dir.read("site/a/b/page.htm"), QByteArray("<html><body>Hello</body></html>\n"));
    EXPECT_EQ(ui().Status->text(), QStringLiteral("Operation successful  OK Code200"));
    EXPECT_FALSE(ui().Busy->isVisible());
}

TEST_F(WindowTransfers, ReceiveOverAnExistingFileAnsweredNoDoesNothing)
{
    open();
    serve("/docs/page.htm", "new");
    dir.write("site/page.htm", "mine");
    names(dir.file("site/page.htm"), "/docs/page.htm");
    window->log().add("before");
    ModalAnswerer answer(ModalAnswerer::pressButton(QMessageBox::No));
    QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(answer.text(), "File " + dir.file("site/page.htm") + " already exist\n\rRemplace? ");
    EXPECT_EQ(answer.title(), QStringLiteral("Information"));
    EXPECT_FALSE(locked());
    EXPECT_EQ(window->log().lines(), QStringList({"before"}));
    EXPECT_EQ(dir.read("site/page.htm"), QByteArray("mine"));
}

TEST_F(WindowTransfers, SendCreatesThenOverwritesAndReceivesBackIdentical)
{
    open();
    QByteArray page;
    for (int i = 0; i < 400; ++i)
        page += "<p>line " + QByteArray::number(i) + " \x01\x02 binary too</p>\n";
    dir.write("site/up.htm", page);
    names(dir.file("site/up.htm"), "/upload/new/up.htm");

    transfer(ui().SendURL);
    EXPECT_EQ(served("/upload/new/up.htm"), page);
    EXPECT_EQ(window->log().lastLine(), QStringLiteral("Created "));

    transfer(ui().SendURL);
    EXPECT_EQ(window->log().lastLine(),
              QStringLiteral("No Content : the server replaced its copy of the page"));

    ui().TLocal->setText(dir.file("back/up.htm"));
    transfer(ui().ReceiveURL);
    EXPECT_EQ(dir.read("back/up.htm"), page);
}

// The log shows a page received as its own lines, with the answer's head traced once before it,
// not cut into the page at every piece.
TEST_F(WindowTransfers, TheLogShowsThePageAsItsLinesAndTheHeadOnce)
{
    open("[Main]\nLog=1\n");
    QByteArray page = "<html><head><title>Hello</title></head>\n<body>\n";
    QStringList pageLines = {"<html><head><title>Hello</title></head>", "<body>"};
    for (int i = 0; i < 30; ++i) {
        const QByteArray line = "<p>Paragraph " + QByteArray::number(i) + " of the page.</p>";
        page += line + "\r\n";
        pageLines << QString::fromLatin1(line);
    }
    page += "</body></html>";
    pageLines << "</body></html>";
    serve("/docs/lines.htm", page);
    names(dir.file("lines.htm"), "/docs/lines.htm");
    transfer(ui().ReceiveURL);
    ASSERT_EQ(dir.read("lines.htm"), page);
    const QStringList lines = window->log().lines();
    EXPECT_EQ(lines.count("Reason:  OK"), 1) << lines.join('|').toStdString();
    const qsizetype first = lines.indexOf(pageLines.first());
    ASSERT_GE(first, 0) << lines.join('|').toStdString();
    EXPECT_LT(lines.indexOf("Reason:  OK"), first);
    EXPECT_EQ(lines.mid(first, pageLines.size()), pageLines);
}

TEST_F(WindowTransfers, ThroughTheProxy)
{
    open("[Main]\nLog=1\n[Proxy Configuration]\nUseProxy=1\nProxyHost=127.0.0.1\nPort=" +
         QByteArray::number(peers->proxyPort()) + "\nNoProxyFor=10.0.0.7\n");
    serve("/docs/proxied.htm", "via proxy");
    names(dir.file("proxied.htm"), "/docs/proxied.htm");
    transfer(ui().ReceiveURL);
    EXPECT_EQ(dir.read("proxied.htm"), QByteArray("via proxy"));
    QFile log(peers->proxyLog());
    log.open(QIODevice::ReadOnly);
    EXPECT_TRUE(log.readAll().contains("/docs/proxied.htm"));
    EXPECT_TRUE(window->log().lines().contains(
        "Connect to Port : " + QString::number(peers->proxyPort()) + " Host: 127.0.0.1"));
}

TEST_F(WindowTransfers, MissingFileToSendIsReportedInItsBox)
{
    open();
    window->log().add("before");
    names(dir.file("missing.htm"), "/upload/missing.htm");
    ModalAnswerer answer(ModalAnswerer::pressButton(QMessageBox::Yes));
    QTest::mouseClick(ui().SendURL, Qt::LeftButton);
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(answer.text(), "File " + dir.file("missing.htm") + " don't exist (So quit)");
    EXPECT_FALSE(locked());
    EXPECT_EQ(window->log().lines(), QStringList({"before"}));
}

TEST_F(WindowTransfers, AbortAndTimeOutUnlockAServerThatNeverAnswers)
{
    QTcpServer silent; // accepts and says nothing
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    open("[Main]\nLog=0\n");
    ui().TLocal->setText(dir.file("never.htm"));
    ui().TUrl->setText("http://127.0.0.1:" + QString::number(silent.serverPort()) + "/never.htm");

    QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
    QTest::qWait(200);
    EXPECT_TRUE(locked());
    EXPECT_TRUE(ui().Busy->isVisible());
    EXPECT_TRUE(ui().BComputeURL->isEnabled()) << "name commands stay usable";
    const QStringList lines = window->log().lines();
    QTest::mouseClick(ui().Busy, Qt::LeftButton);
    EXPECT_FALSE(locked());
    EXPECT_FALSE(ui().Busy->isVisible());
    QTest::qWait(100); // the failed connect the abort causes shows nothing
    EXPECT_EQ(window->log().lines(), lines + QStringList{"Transfer aborted"});
    EXPECT_EQ(ui().Status->text(), "Transfer aborted");

    // The time-out, shortened: silence after the connection unlocks with a message saying so,
    // and the next transfer works.
    window->setTimeoutPeriod(300);
    QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
    QTest::qWait(150);
    ASSERT_TRUE(locked());
    const QStringList before = window->log().lines();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !locked(); }, 5000));
    const QString timedOut = QStringLiteral("No answer from the server for 300 ms: transfer ended");
    EXPECT_EQ(window->log().lines(), before + QStringList{timedOut});
    EXPECT_EQ(ui().Status->text(), timedOut);

    serve("/docs/after.htm", "after the time-out");
    names(dir.file("after.htm"), "/docs/after.htm");
    transfer(ui().ReceiveURL);
    EXPECT_EQ(dir.read("after.htm"), QByteArray("after the time-out"));
}

// Escape is Abort while a transfer runs, and nothing otherwise.
TEST_F(WindowTransfers, EscapeAbortsARunningTransferOnly)
{
    ScriptedServer silent([](ScriptedConnection &c) { c.readFor(3000); });
    open("[Main]\nLog=1\n");
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->log().add("idle");
    QTest::keyClick(ui().TUrl, Qt::Key_Escape);
    window->log().flush();
    EXPECT_EQ(window->log().lastLine(), "idle");

    ui().TLocal->setText(dir.file("never.htm"));
    ui().TUrl->setText(QString::fromLatin1(silent.url("/never.htm")));
    QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window->log().flush();
            return window->log().lastLine() == "Server Connect .... ";
        },
        5000));
    QTest::keyClick(ui().TUrl, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !locked(); }, 1000));
    window->log().flush();
    EXPECT_EQ(window->log().lastLine(), "Transfer aborted");
}

TEST_F(WindowTransfers, RememberedPasswordAnswersTheFirstRefusalWithoutAsking)
{
    const QByteArray stored = PasswordCipher().EncipherPassword("s3cret").toByteArray();
    open("[Main]\nLog=1\n[Authentification]\nUser=alice\nremember=1\nPasswd=" + stored +
         "\nServer=" + WebUrl::originOf(peers->baseUrl().toUtf8()) + "\n");
    dir.write("site/secret.htm", "for alice only");
    names(dir.file("site/secret.htm"), "/private/secret.htm");
    ModalAnswerer noDialog(ModalAnswerer::reject(), 3000);
    // The refused attempt unlocks before the retry: wait for the answer to the retry.
    QTest::mouseClick(ui().SendURL, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->log().lastLine() == QStringLiteral("Created "); }, 20000))
        << window->log().lines().join("|").toStdString();
    EXPECT_FALSE(noDialog.answered());
    EXPECT_EQ(served("/private/secret.htm"), QByteArray("for alice only"))
        << window->log().lines().join("|").toStdString();
    EXPECT_EQ(window->log().lastLine(), QStringLiteral("Created "));
    EXPECT_EQ(window->authAttempts(), 1);

    ui().TLocal->setText(dir.file("back/secret.htm"));
    QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dir.read("back/secret.htm") == QByteArray("for alice only"); }, 20000))
        << dir.read("back/secret.htm").toStdString();
}

// nginx refuses at once and would then wait two minutes for the body it refused: the retry with
// the remembered password follows the refusal without waiting for that.
TEST_F(WindowTransfers, RefusedUploadIsRetriedWithoutWaitingForTheServersClose)
{
    const QByteArray stored = PasswordCipher().EncipherPassword("s3cret").toByteArray();
    open("[Main]\nLog=1\n[Authentification]\nUser=alice\nremember=1\nPasswd=" + stored +
         "\nServer=" + WebUrl::originOf(peers->baseUrl().toUtf8()) + "\n");
    ModalAnswerer noDialog(ModalAnswerer::reject(), 3000);
    dir.write("site/held.htm", "held for alice");
    names(dir.file("site/held.htm"), "/held/held.htm");
    QTest::mouseClick(ui().SendURL, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->log().lastLine() == QStringLiteral("Created "); }, 30000))
        << window->log().lines().join("|").toStdString();
    EXPECT_EQ(served("/held/held.htm"), QByteArray("held for alice"));
    const QStringList lines = window->log().lines();
    const qsizetype refused = lines.indexOf(QStringLiteral("Not access allowed "));
    ASSERT_GE(refused, 0) << lines.join("|").toStdString();
    EXPECT_LT(refused, lines.lastIndexOf(QStringLiteral("Created ")));
    EXPECT_EQ(window->authAttempts(), 1);
    EXPECT_FALSE(noDialog.answered()) << "the remembered password answers";
}

namespace {

int requestsFor(const QString &accessLog, const QByteArray &path)
{
    QFile log(accessLog);
    log.open(QIODevice::ReadOnly);
    return int(log.readAll().count(" " + path + " "));
}

} // namespace

TEST_F(WindowTransfers, RefusalWithNoStoredPasswordAsksWithTheServerAndPath)
{
    open("[Main]\nLog=1\n");
    serve("/private/asked.htm", "asked for");
    names(dir.file("site/asked.htm"), "/private/asked.htm");
    CredentialsAnswerer answer("alice", "s3cret");
    // The refused attempt ends (and unlocks) before the retry asks: wait for the page itself.
    QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dir.read("site/asked.htm") == QByteArray("asked for"); }, 20000))
        << dir.read("site/asked.htm").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !locked(); }, 20000));
    EXPECT_EQ(answer.prompts.join("|").toStdString(),
              "Please enter account and Password for 127.0.0.1 /private/asked.htm");
    EXPECT_EQ(answer.notices, QStringList({"Realm: \"Upload area\""}));
    EXPECT_EQ(window->authAttempts(), 1);
    EXPECT_FALSE(dir.read("sitelark.ini")
                     .contains(PasswordCipher().EncipherPassword("s3cret").toByteArray()))
        << "Remember was cleared";
}

TEST_F(WindowTransfers, FourRefusalsEndTheTransferAndCancelEndsItAtOnce)
{
    struct
    {
        const char *name;
        bool cancel;
        int dialogs, requests;
    } const cases[] = {
        {"wrong", false, 3, 4},
        {"cancel", true, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open("[Main]\nLog=1\n");
        const QByteArray path = QByteArray("/private/") + c.name + ".htm";
        serve(QString::fromLatin1(path), "never yours");
        names(dir.file(QStringLiteral("site/%1.htm").arg(c.name)), QString::fromLatin1(path));
        CredentialsAnswerer answer("alice", "wrong", c.cancel);
        QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.prompts.size() == c.dialogs; }, 20000))
            << answer.prompts.size();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return requestsFor(peers->nginxAccessLog(), path) == c.requests; }, 20000))
            << requestsFor(peers->nginxAccessLog(), path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !locked(); }, 20000));
        // A further request or dialog would follow within moments.
        QTest::qWait(500);
        EXPECT_EQ(answer.prompts.size(), c.dialogs);
        EXPECT_EQ(requestsFor(peers->nginxAccessLog(), path), c.requests);
        EXPECT_FALSE(locked());
        EXPECT_FALSE(ui().Busy->isVisible());
        window->log().flush();
        EXPECT_EQ(window->log().lastLine(), QStringLiteral("Not access allowed "));
        // The end of the refused answer does not read as a transfer that worked.
        const QStringList done = window->log().lines().filter("File Transfert Done");
        ASSERT_FALSE(done.isEmpty());
        for (const QString &line : done)
            EXPECT_EQ(line, "File Transfert Done  FSelection: the server answered with status 401, "
                            "so no page was saved");
    }
}

TEST_F(WindowTransfers, UploadRefusedAndClosedWithinItsPauseIsRetriedOnce)
{
    // Refuses at once and closes, well inside the upload's pause, unless the request carries
    // credentials; then takes the body and answers 201.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QList<QByteArray> requests;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *peer = server.nextPendingConnection();
        auto received = std::make_shared<QByteArray>();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [&requests, peer, received] {
            *received += peer->readAll();
            const qsizetype end = received->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            if (!received->contains("Authorization: Basic ")) {
                requests.append(*received);
                peer->write("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                            "Content-Length: 0\r\n\r\n");
                peer->disconnectFromHost();
                return;
            }
            if (received->size() < end + 4 + 4) // the body, "page"
                return;
            requests.append(*received);
            peer->write("HTTP/1.0 201 Created\r\nContent-Length: 0\r\n\r\n");
            peer->disconnectFromHost();
        });
        QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
    });

    const QByteArray stored = PasswordCipher().EncipherPassword("s3cret").toByteArray();
    const QByteArray url =
        "http://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/page.htm";
    open("[Main]\nLog=1\n[Authentification]\nUser=alice\nremember=1\nPasswd=" + stored +
         "\nServer=" + WebUrl::originOf(url) + "\n");
    dir.write("page.htm", "page");
    ui().TLocal->setText(dir.file("page.htm"));
    ui().TUrl->setText(QString::fromLatin1(url));
    QTest::mouseClick(ui().SendURL, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == 2; }, 20000)) << requests.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !locked(); }, 20000));
    QTest::qWait(500);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[1].endsWith("\r\n\r\npage")) << requests[1].toStdString();
    window->log().flush();
    EXPECT_EQ(window->log().lastLine(), QStringLiteral("Created "))
        << window->log().lines().join("|").toStdString();
    EXPECT_EQ(window->authAttempts(), 1);
    EXPECT_EQ(window->transfers().web()->Status(), MyWebInfo::Available);
}

TEST_F(WindowTransfers, TimeOutWatchesForSilenceNotForTheWholeTransfer)
{
    // Sends a response in pieces 100 ms apart, ten pieces in all, or stops after the header.
    struct
    {
        const char *name;
        int pieces;
        bool completes;
    } const cases[] = {{"trickle longer than the period", 10, true},
                       {"stall after the header", 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> peers;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            QTcpSocket *peer = server.nextPendingConnection();
            peers.append(peer);
            peer->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n");
            auto sent = std::make_shared<int>(0);
            auto *tick = new QTimer(peer);
            QObject::connect(tick, &QTimer::timeout, peer, [peer, sent, tick, pieces = c.pieces] {
                if (*sent == pieces) {
                    tick->stop();
                    if (pieces > 0)
                        peer->disconnectFromHost();
                    return;
                }
                peer->write(QByteArray::number((*sent)++));
            });
            tick->start(100);
        });
        open("[Main]\nLog=1\n");
        window->setTimeoutPeriod(300);
        ui().TLocal->setText(dir.file(QStringLiteral("%1.htm").arg(c.pieces)));
        ui().TUrl->setText("http://127.0.0.1:" + QString::number(server.serverPort()) + "/x.htm");
        QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !locked(); }, 10000));
        if (c.completes) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return window->transfers().web()->Status() != MyWebInfo::Busy; }, 5000));
            EXPECT_EQ(dir.read(QStringLiteral("%1.htm").arg(c.pieces)), "0123456789");
        } else {
            ASSERT_EQ(peers.size(), 1);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return peers[0]->state() == QAbstractSocket::UnconnectedState; }, 5000))
                << "the time-out closes the connection";
        }
    }
}

namespace {

// A server that reads the request and sends `answer`.
ScriptedServer::Script answering(QByteArray answer)
{
    return [answer](ScriptedConnection &c) {
        c.readUntil("\r\n\r\n");
        c.readFor(200); // an upload's body
        c.send(answer);
    };
}

} // namespace

namespace {

// A failure a user meets, from the buttons to the last line. In `lastLine`, "{port}" stands for
// the server's port (the scripted one, else nginx's) and "{local}" for the local file's name.
struct FailureCase
{
    const char *name;
    bool send;
    ScriptedServer::Script script; // empty: nginx
    QString path;                  // on nginx, or the scripted URL's path
    QByteArray settings;           // [Proxy Configuration] lines
    QString lastLine;              // also the status line
    QByteArray replacedBy = {};    // empty: the file keeps its bytes
    rlim_t sizeLimit = RLIM_INFINITY;
    bool readOnly = false;
};

const QByteArray OldPage = "<html>my own page</html>";
const QByteArray Body(3000, 'b');

// Failures a server answers with.
std::vector<FailureCase> answeredFailures()
{
    return {
        {"404 over an existing file (nginx)", false, {}, "/no/such.htm", "", "URL no found "},
        {"401 answered with Cancel (nginx)",
         false,
         {},
         "/private/p.htm",
         "",
         "Not access allowed "},
        {"409 on PUT (nginx)",
         true,
         {},
         "/upload/dir/",
         "",
         "Request refused by the server  Conflict Code409"},
        {"early close", false,
         answering("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + Body.left(1000)), "/x.htm",
         "",
         "Error is  occure during Reading : the connection to 127.0.0.1:{port} ended before the "
         "whole answer came (Body cut short: 1000 of 100000 bytes)"},
        {"reset within the body", false,
         [](ScriptedConnection &c) {
             c.readUntil("\r\n\r\n\r\n");
             c.send("HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n" + Body.left(1500));
             c.pause(100);
             c.reset();
         },
         "/x.htm", "",
         "Error is  occure during Reading : the connection to 127.0.0.1:{port} ended before the "
         "whole answer came"},
        {"405 on PUT", true, answering("HTTP/1.0 405 Method Not Allowed\r\n\r\nno"), "/x.htm", "",
         "Request refused by the server  Method Not Allowed Code405"},
        {"202", false, answering("HTTP/1.0 202 Accepted\r\n\r\n" + Body), "/x.htm", "",
         "Operation successful  Accepted Code202", Body},
        {"full disk",
         false,
         answering("HTTP/1.0 200 OK\r\n\r\n" + QByteArray(200000, 'f')),
         "/x.htm",
         "",
         "Error during Writing File {local}: file too large",
         {},
         64 * 1024},
        {"read-only target",
         false,
         answering("HTTP/1.0 200 OK\r\n\r\n" + Body),
         "/x.htm",
         "",
         "Error during openning File  /x.htm: {local} cannot be opened for writing: {refusal}",
         {},
         RLIM_INFINITY,
         true},
        {"empty answer", false, answering(""), "/x.htm", "",
         "Protocol Error is occure : no HTTP answer from 127.0.0.1:{port}"},
        {"a banner", false, answering("SSH-2.0-OpenSSH_9.2\r\n"), "/x.htm", "",
         "Protocol Error is occure : no HTTP answer from 127.0.0.1:{port}"},
        {"bare line feeds", false, answering("HTTP/1.0 200 OK\nContent-type: text/html\n\nbody"),
         "/x.htm", "", "Protocol Error is occure : no HTTP answer from 127.0.0.1:{port}"},
    };
}

// Failures of the connection, the name lookup, the proxy setting and the time-out; `closed` is a
// port nobody listens on. Names are looked up by the tests' resolver, which knows only localhost.
std::vector<FailureCase> connectionFailures(std::uint16_t closed)
{
    const QString port = QString::number(closed);
    return {
        {"refused port",
         false,
         {},
         "http://127.0.0.1:" + port + "/x.htm",
         "",
         "Socket Error : connection refused by 127.0.0.1:" + port},
        {"refused port, sent",
         true,
         {},
         "http://localhost:" + port + "/x.htm",
         "",
         "Socket Error : connection refused by localhost:" + port},
        {"proxy port with no listener",
         false,
         {},
         "/x.htm",
         "UseProxy=1\nProxyHost=127.0.0.1\nPort=" + port.toLatin1() + "\n",
         "Socket Error : connection refused by the proxy 127.0.0.1:" + port +
             " (check Options, Proxies)"},
        {"unknown host",
         false,
         {},
         "http://nosuch.invalid/x.htm",
         "",
         "  Invalid Name Server : the host name nosuch.invalid cannot be found"},
        {"unknown proxy host",
         false,
         {},
         "/x.htm",
         "UseProxy=1\nProxyHost=proxy.invalid\nPort=3128\n",
         "  Invalid Name Server : the proxy's host name proxy.invalid cannot be found (check "
         "Options, Proxies)"},
        {"proxy port not a number",
         false,
         {},
         "/x.htm",
         "UseProxy=1\nProxyHost=127.0.0.1\nPort=8o8o\n",
         "The proxy port \"8o8o\" is not a number: correct it in Options, Proxies"},
        {"server that never answers", false, [](ScriptedConnection &c) { c.readFor(3000); },
         "/x.htm", "", "No answer from the server for 400 ms: transfer ended"},
        {"header at a byte per 100 ms", false,
         [](ScriptedConnection &c) {
             c.readUntil("\r\n\r\n\r\n");
             for (const char byte : QByteArray("HTTP/1.0 200 OK\r\n\r\n")) {
                 c.send(QByteArray(1, byte));
                 c.pause(100);
             }
             c.send("slow");
         },
         "/x.htm", "", "Operation successful  OK Code200", "slow"},
    };
}

// The user's own page.htm before the transfer, read-only (held by `readOnly`) where asked.
void putLocalPage(const TempDir &dir, bool makeReadOnly, std::optional<ReadOnlyFile> &readOnly)
{
    QFile::remove(dir.file("page.htm"));
    dir.write("page.htm", OldPage);
    if (makeReadOnly) {
        QFile::remove(dir.file("page.htm"));
        readOnly.emplace(dir.file("page.htm"), OldPage);
        ASSERT_TRUE(readOnly->refusesWrites());
    }
}

// Every name in the folder, hidden ones included.
std::string listing(const TempDir &dir)
{
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System)
        .join("|")
        .toStdString();
}

// The case's last line with the port, the local file's name and, for a file that refuses
// writes, why the system refuses them (root is refused only a running program's file).
QString expectedLine(const FailureCase &c, std::uint16_t port, const QString &local)
{
    QString line = c.lastLine;
    line.replace("{port}", QString::number(port));
    if (line.contains("{refusal}")) {
        const int fd = ::open(QFile::encodeName(local).constData(), O_RDWR);
        const int refusal = errno;
        if (fd >= 0)
            ::close(fd);
        line.replace("{refusal}", errorText(refusal));
    }
    return line.replace("{local}", local);
}

// A transfer that ended says so in its last log line and the status line, and the window is
// usable again.
void expectEndedVisibly(TSitelarkDlg &window, const QString &lastLine)
{
    const WindowControls ui = controls(window);
    window.log().flush();
    EXPECT_EQ(window.log().lastLine(), lastLine);
    EXPECT_EQ(ui.Status->text(), lastLine);
    EXPECT_TRUE(ui.SendURL->isEnabled());
    EXPECT_FALSE(ui.Busy->isVisible());
}

} // namespace

// The failures a user meets, each from the buttons to the last line: the local file keeps every
// byte, the last log line and the status line say what happened, and the window is usable.
TEST_F(WindowTransfers, FailuresEndVisiblyAndKeepTheLocalFile)
{
    std::vector<FailureCase> cases = answeredFailures();
    const RefusingPort refusing;
    for (FailureCase &c : connectionFailures(refusing.port()))
        cases.push_back(std::move(c));
    open("[Main]\nLog=0\n");
    window->setTimeoutPeriod(400);
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ScriptedServer> server;
        if (c.script)
            server = std::make_unique<ScriptedServer>(c.script);
        window->settings().UseProxy = false;
        if (!c.settings.isEmpty()) {
            dir.write("sitelark.ini", "[Main]\nLog=0\n[Proxy Configuration]\n" + c.settings);
            window->settings().LoadSettings();
        }
        std::optional<ReadOnlyFile> readOnly;
        ASSERT_NO_FATAL_FAILURE(putLocalPage(dir, c.readOnly, readOnly));
        const QByteArray before = dir.read("page.htm");
        ui().TLocal->setText(dir.file("page.htm"));
        if (server)
            ui().TUrl->setText(QString::fromLatin1(server->url(c.path.toLatin1())));
        else if (c.path.startsWith("http://"))
            ui().TUrl->setText(c.path);
        else
            names(dir.file("page.htm"), c.path);
        const QString lastLine =
            expectedLine(c, server ? server->port() : peers->webPort(), dir.file("page.htm"));
        ModalAnswerer replace(ModalAnswerer::pressButton(QMessageBox::Yes));
        CredentialsAnswerer cancel("", "", true);
        std::optional<FileSizeLimit> full;
        if (c.sizeLimit != RLIM_INFINITY)
            full.emplace(c.sizeLimit);
        QTest::mouseClick(c.send ? ui().SendURL : ui().ReceiveURL, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                window->log().flush();
                return !locked() && window->log().lastLine() == lastLine;
            },
            20000))
            << listing(dir);
        QTest::qWait(100); // nothing more comes after the last line
        full.reset();
        expectEndedVisibly(*window, lastLine);
        EXPECT_TRUE(dir.read("page.htm") == (c.replacedBy.isEmpty() ? before : c.replacedBy));
        EXPECT_EQ(QDir(dir.path()).entryList({".page.htm*"}, QDir::Hidden | QDir::Files),
                  QStringList());
    }
}

namespace {

QByteArray notFound(const QByteArray &)
{
    return "HTTP/1.0 404 Not Found\r\n\r\n";
}

} // namespace

// A retry waiting for the refused upload's connection to end never answers the next transfer:
// the next server sees one request, without credentials.
TEST_F(WindowTransfers, PendingRetryDiesWithItsTransfer)
{
    struct
    {
        const char *name;
        bool resetAfterRefusal; // the server ends the refused connection with a reset
        bool abort;             // else the time-out ends it
    } const cases[] = {
        {"abort", false, true},
        {"time-out", false, false},
        {"reset, then a new transfer", true, false},
    };
    const QByteArray stored = PasswordCipher().EncipherPassword("s3cret").toByteArray();
    open("[Main]\nLog=1\n[Authentification]\nUser=alice\nremember=1\nPasswd=" + stored + "\n");
    dir.write("up.htm", "page");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window->setTimeoutPeriod(c.abort ? 60000 : 500);
        ScriptedServer refusing([&](ScriptedConnection &conn) {
            conn.readUntil("\r\n\r\n");
            conn.send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"a\"\r\n\r\n");
            if (c.resetAfterRefusal) {
                conn.pause(300);
                conn.reset();
                return;
            }
            conn.readFor(2000); // the refused connection stays open
        });
        window->settings().Server = ShortString(WebUrl::originOf(refusing.url("/")));
        ui().TLocal->setText(dir.file("up.htm"));
        ui().TUrl->setText(QString::fromLatin1(refusing.url("/up.htm")));
        QTest::mouseClick(ui().SendURL, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                window->log().flush();
                return window->log().lines().contains("Not access allowed ");
            },
            10000));
        if (c.abort)
            QTest::mouseClick(ui().Busy, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !locked(); }, 10000));

        AnsweringServer next(notFound);
        window->setTimeoutPeriod(60000);
        ui().TLocal->setText(dir.file("b.htm"));
        ui().TUrl->setText(QString::fromLatin1(next.url("/b.htm")));
        QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return next.requests.size() >= 1 && !locked(); }, 10000));
        QTest::qWait(300); // a retry would come within moments
        ASSERT_EQ(next.requests.size(), 1);
        EXPECT_FALSE(next.requests[0].contains("Authorization")) << next.requests[0].toStdString();
        refusing.join();
    }
}

namespace {

struct RefusalCase
{
    const char *name;
    bool send;
    QString local, url, message;
};

// `url` is a server's page, `deep` a local name too long, `fresh` one whose folder a receive would
// make, `file` a file where a receive would make a folder.
std::vector<RefusalCase> refusalCases(const QString &url, const QString &deep, const QString &fresh,
                                      const QString &file)
{
    const QString host = url.section('/', 2, 2); // 127.0.0.1:PORT
    const QString badUrl = "Bad URL: ";
    return {
        {"empty local field", false, "", url,
         "The Local field is empty: type the local file's name, or choose it with Browse"},
        {"empty local field, sent", true, "", url,
         "The Local field is empty: type the local file's name, or choose it with Browse"},
        {"empty URL field", false, fresh, "",
         "The URL field is empty: type the URL, or choose one with HotList"},
        {"blank URL field, sent", true, fresh, "  ",
         "The URL field is empty: type the URL, or choose one with HotList"},
        {"URL over 255 bytes", false, fresh, url + "?" + QString(260, 'q'),
         "The URL is longer than 255 bytes: nothing was sent"},
        {"local name over 255 bytes", false, deep, url,
         "The local name is longer than 255 bytes: nothing was sent"},
        {"local name over 255 bytes, sent", true, deep, url,
         "The local name is longer than 255 bytes: nothing was sent"},
        {"URL with a line break", false, fresh, url + "\r\nX-Forged: 1",
         "The URL holds a line break or another control character: nothing was sent"},
        {"ftp scheme", false, fresh, "ftp://" + host + "/b.htm",
         badUrl + "only http:// and https:// are supported"},
        {"no scheme", false, fresh, host + "/b.htm",
         badUrl + "only http:// and https:// are supported"},
        {"http:// further in", false, fresh, "ftp://" + host + "/?from=http://" + host + "/",
         badUrl + "only http:// and https:// are supported"},
        {"credentials in the URL", false, fresh, "http://alice:s3cret@" + host + "/b.htm",
         badUrl + "a user name or password cannot be given in the URL: remove the part up to "
                  "\"@\"; the program asks for them when the server wants them"},
        {"no path", false, fresh, "http://" + host,
         badUrl + "a path must follow the host: add \"/\" after " + host},
        {"no host", false, fresh, "http:///b.htm", badUrl + "the URL names no host"},
        {"port too large", false, fresh, "http://127.0.0.1:65536/b.htm",
         badUrl + "the port \"65536\" is not a number from 1 to 65535"},
        {"port not a number", false, fresh, "https://127.0.0.1:-80/b.htm",
         badUrl + "the port \"-80\" is not a number from 1 to 65535"},
        {"port missing", true, fresh, "http://127.0.0.1:/b.htm",
         badUrl + "the port after \":\" is missing"},
        {"blank in the host", false, fresh, "http://127.0.0.1 :" + url.section(':', 2),
         badUrl + "a URL cannot hold blanks: write each as %20"},
        {"local folder that cannot be made", false, file + "/new/b.htm", url,
         "Unable to create directory " + file + ": " +
             QString::fromLocal8Bit(std::strerror(EEXIST))},
    };
}

} // namespace

// An empty field, names that would be cut at 255 bytes, a URL with a line break, a URL the
// component cannot use and a local folder that cannot be made are refused before anything is
// sent or asked, with a line saying why.
TEST_F(WindowTransfers, EmptyFieldsAndNamesThatCannotBeSentAreRefusedWithTheReason)
{
    AnsweringServer server(notFound);
    const QString deep = dir.file(QString(250, 'd') + "/page.htm");
    const QString fresh = dir.file("new/a.htm");
    const std::vector<RefusalCase> cases =
        refusalCases(QString::fromLatin1(server.url("/b.htm")), deep, fresh, dir.file("a.htm"));
    open("[Main]\nLog=0\n");
    dir.write("a.htm", "to send");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ui().TLocal->setText(c.send && c.local == fresh ? dir.file("a.htm") : c.local);
        ui().TUrl->setText(c.url);
        const QStringList before = window->log().lines();
        ModalAnswerer noQuestion(ModalAnswerer::reject(), 300);
        QTest::mouseClick(c.send ? ui().SendURL : ui().ReceiveURL, Qt::LeftButton);
        QTest::qWait(200);
        EXPECT_FALSE(noQuestion.answered());
        EXPECT_FALSE(locked());
        window->log().flush();
        EXPECT_EQ(window->log().lines(), before + QStringList{c.message});
        EXPECT_EQ(ui().Status->text(), c.message);
        EXPECT_FALSE(c.message.contains("s3cret")) << "a password is never shown";
    }
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(deep).path())) << "no directory was made";
    EXPECT_FALSE(dir.exists("new"));
}

// A receive into a name that is a folder says which name and why, not the URL's path alone.
TEST_F(WindowTransfers, ReceiveIntoAFolderSaysWhichNameAndWhy)
{
    open("[Main]\nLog=0\n");
    serve("/docs/x.htm", "page");
    dir.write("site/inside.htm", "a folder's file");
    names(dir.file("site"), "/docs/x.htm");
    transfer(ui().ReceiveURL);
    expectEndedVisibly(*window, "Error during openning File  /docs/x.htm: the local name " +
                                    dir.file("site") + " is a folder, not a file");
    EXPECT_EQ(dir.read("site/inside.htm"), QByteArray("a folder's file"));
}

// A scheme typed in capitals, and blanks around the URL, reach the server as the scheme and the
// path it names.
TEST_F(WindowTransfers, SchemeInCapitalsAndBlanksAroundTheURLAreAccepted)
{
    open();
    serve("/docs/caps.htm", "in capitals");
    ui().TLocal->setText(dir.file("caps.htm"));
    ui().TUrl->setText(" HTTP://127.0.0.1:" + QString::number(peers->webPort()) +
                       "/docs/caps.htm ");
    transfer(ui().ReceiveURL);
    EXPECT_EQ(dir.read("caps.htm"), QByteArray("in capitals"));
    EXPECT_EQ(window->log().lastLine(), QStringLiteral("Operation successful  OK Code200"));
}

namespace {

struct AbortCase
{
    const char *name;
    bool send;
    ScriptedServer::Script script; // empty: a name whose lookup is held
    bool abort;                    // else the server's own doing ends it
    QString lastLine;              // "{port}" is the server's port
};

// A server that takes the header and a little of the body, then stops reading (or resets).
ScriptedServer::Script stopsReading(bool reset)
{
    return [reset](ScriptedConnection &c) {
        c.readUntil("\r\n\r\n");
        c.readCount(c.received().size() + 1000);
        if (reset) {
            c.reset();
            return;
        }
        c.readFor(3000);
    };
}

std::vector<AbortCase> abortCases()
{
    return {
        {"during the lookup", false, {}, true, "Transfer aborted"},
        {"during the upload's body", true, stopsReading(false), true, "Transfer aborted"},
        {"during the download's body", false,
         [](ScriptedConnection &c) {
             c.readUntil("\r\n\r\n\r\n");
             c.send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + QByteArray(1000, 'f'));
             c.readFor(3000);
         },
         true, "Transfer aborted"},
        {"server gone during the upload", true, stopsReading(true), false,
         "Error is  occure during Writing : the connection to 127.0.0.1:{port} was lost while "
         "sending"},
    };
}

// The lookup and the upload wait in loops of their own: Abort is pressed from there, once the
// body moves (with a server) or the lookup waits.
class AbortPresser
{
public:
    AbortPresser(TSitelarkDlg &window, bool withServer)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, &window, withServer] {
            const WindowControls ui = controls(window);
            const TMyWeb &web = *window.transfers().web();
            if (!pressed && !ui.SendURL->isEnabled() &&
                (withServer ? web.BytesTransferred() > 0 : web.BlockingCall())) {
                pressed = true;
                QTest::mouseClick(ui.Busy, Qt::LeftButton);
            }
        });
        m_poll.start(20);
    }
    bool pressed = false;

private:
    QTimer m_poll;
};

} // namespace

// Abort ends the transfer with one line, whatever it was doing, and nothing the component still
// reports of it follows; a server that goes away during an upload is told apart from it.
TEST_F(WindowTransfers, AbortSaysSoWhateverTheTransferWasDoing)
{
    HeldResolver held;
    TStarSock::setResolver(held.resolver());
    open("[Main]\nLog=0\n");
    dir.write("big.htm", QByteArray(4 * 1024 * 1024, 'u'));
    for (const AbortCase &c : abortCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ScriptedServer> server;
        if (c.script)
            server = std::make_unique<ScriptedServer>(c.script, 4096);
        ui().TLocal->setText(dir.file(c.send ? "big.htm" : "got.htm"));
        ui().TUrl->setText(server ? QString::fromLatin1(server->url("/x.htm"))
                                  : QStringLiteral("http://held.example/x.htm"));
        std::optional<AbortPresser> presser;
        if (c.abort)
            presser.emplace(*window, bool(server));
        QTest::mouseClick(c.send ? ui().SendURL : ui().ReceiveURL, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !locked(); }, 10000));
        EXPECT_EQ(presser && presser->pressed, c.abort);
        QTest::qWait(300); // what the component still reports comes within moments
        const QString lastLine =
            QString(c.lastLine).replace("{port}", server ? QString::number(server->port()) : "");
        expectEndedVisibly(*window, lastLine);
        EXPECT_EQ(window->log().lines().count(lastLine), 1);
        EXPECT_FALSE(dir.exists("got.htm"));
    }
    TStarSock::setResolver(LocalOnlyResolver);
}

namespace {

QByteArray refusedAsOther(const QByteArray &)
{
    return "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Other\"\r\n"
           "Content-Length: 0\r\n\r\n";
}

const QByteArray StoredPassword = PasswordCipher().EncipherPassword("s3cret").toByteArray();

} // namespace

// Credentials remembered for one server are never sent to another that asks: it gets the
// question, with the user name filled and the password empty. Their own server still gets them
// unasked.
TEST_F(WindowTransfers, RememberedCredentialsGoOnlyToTheirServer)
{
    const QByteArray nginx = WebUrl::originOf(peers->baseUrl().toUtf8());
    open("[Main]\nLog=1\n[Authentification]\nUser=alice\nremember=1\nPasswd=" + StoredPassword +
         "\nServer=" + nginx + "\n");
    AnsweringServer other(refusedAsOther);
    {
        CredentialsAnswerer answer("alice", "", true);
        ui().TLocal->setText(dir.file("other.htm"));
        ui().TUrl->setText(QString::fromLatin1(other.url("/other.htm")));
        QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return answer.prompts.size() == 1 && !locked(); }, 20000));
        QTest::qWait(300); // a further request would follow within moments
        EXPECT_EQ(answer.prompts,
                  QStringList({"Please enter account and Password for 127.0.0.1 /other.htm"}));
        EXPECT_EQ(answer.notices, QStringList({"Realm: \"Other\""}));
        EXPECT_EQ(answer.fields, QStringList({"alice|"})) << "the user name, never the password";
        ASSERT_EQ(other.requests.size(), 1);
        EXPECT_FALSE(other.requests[0].contains("Authorization"));
    }
    serve("/private/own.htm", "for alice only");
    names(dir.file("own.htm"), "/private/own.htm");
    ModalAnswerer noDialog(ModalAnswerer::reject(), 3000);
    QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dir.read("own.htm") == "for alice only"; }, 20000));
    EXPECT_FALSE(noDialog.answered());
    EXPECT_TRUE(dir.read("sitelark.ini").contains("\nServer=" + nginx + "\n"))
        << "the cancelled question changed nothing";
}

// A settings file from before the server was recorded: its credentials belong to the server of
// its saved URL, or, with none saved, to the first server the user confirms them for.
TEST_F(WindowTransfers, OlderSettingsFileBindsTheCredentialsToTheSavedURLsServer)
{
    const QByteArray nginx = WebUrl::originOf(peers->baseUrl().toUtf8());
    const struct
    {
        const char *name;
        QByteArray main;
        QStringList fields; // what the dialogs showed; none opens when empty
    } cases[] = {
        {"URL saved", "URL=" + peers->baseUrl().toUtf8() + "private/old.htm\n", {}},
        {"no URL saved", "", {"alice|s3cret"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open("[Main]\nLog=1\n" + c.main +
             "[Authentification]\nUser=alice\nremember=1\nPasswd=" + StoredPassword + "\n");
        serve("/private/old.htm", "an old friend");
        names(dir.file(QStringLiteral("%1.htm").arg(c.fields.size())), "/private/old.htm");
        CredentialsAnswerer confirm("", "", false, true); // OK as the dialog is filled
        QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return dir.read(QStringLiteral("%1.htm").arg(c.fields.size())) == "an old friend";
            },
            20000));
        EXPECT_EQ(confirm.fields, c.fields);
        window->close();
        window.reset();
        EXPECT_TRUE(dir.read("sitelark.ini").contains("\nServer=" + nginx + "\n"));
    }
}

// Through the proxy, the question names the URL's host and path, not the proxy; after a refused
// password it says so, with the realm.
TEST_F(WindowTransfers, QuestionNamesTheServerBehindTheProxyAndARefusal)
{
    open("[Main]\nLog=1\n[Proxy Configuration]\nUseProxy=1\nProxyHost=127.0.0.1\nPort=" +
         QByteArray::number(peers->proxyPort()) + "\n");
    serve("/private/behind.htm", "behind the proxy");
    ui().TLocal->setText(dir.file("behind.htm"));
    ui().TUrl->setText(
        QStringLiteral("http://localhost:%1/private/behind.htm").arg(peers->webPort()));
    CredentialsAnswerer answer("alice", QStringList({"wrong", "s3cret"}));
    QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dir.read("behind.htm") == "behind the proxy"; }, 20000))
        << answer.prompts.join("|").toStdString();
    const QString prompt = "Please enter account and Password for localhost /private/behind.htm";
    EXPECT_EQ(answer.prompts, QStringList({prompt, prompt}));
    EXPECT_EQ(
        answer.notices,
        QStringList({"Realm: \"Upload area\"",
                     "The server refused this user name or password\nRealm: \"Upload area\""}));
    QFile log(peers->proxyLog());
    log.open(QIODevice::ReadOnly);
    EXPECT_TRUE(log.readAll().contains("/private/behind.htm"));
}

// A name over 255 bytes in the settings file is shown whole and refused at the transfer as a
// typed one is: nothing is sent, written or made, and the file keeps the name whole.
TEST_F(WindowTransfers, LongNamesFromTheSettingsAreShownWholeAndRefused)
{
    AnsweringServer server(notFound);
    const QByteArray url = server.url("/b.htm");
    const QByteArray deep = dir.file("deep/" + QString(280, 'd') + "/page.htm").toUtf8();
    const struct
    {
        const char *name;
        QByteArray url, local;
        QString message;
    } cases[] = {
        {"local name", url, deep, "The local name is longer than 255 bytes: nothing was sent"},
        {"URL", url + "?" + QByteArray(260, 'q'), dir.file("a.htm").toUtf8(),
         "The URL is longer than 255 bytes: nothing was sent"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open("[Main]\nLog=0\nURL=" + c.url + "\nLocal=" + c.local + "\n");
        EXPECT_EQ(ui().TUrl->text().toUtf8(), c.url);
        EXPECT_EQ(ui().TLocal->text().toUtf8(), c.local);
        ModalAnswerer replace(ModalAnswerer::pressButton(QMessageBox::Yes), 1000);
        QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
        QTest::qWait(200);
        EXPECT_FALSE(locked());
        EXPECT_EQ(ui().Status->text(), c.message);
        window->close();
        window.reset();
        EXPECT_TRUE(
            dir.read("sitelark.ini").contains("\nURL=" + c.url + "\nLocal=" + c.local + "\n"));
    }
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_FALSE(dir.exists("deep")) << "no folder was made";
    EXPECT_FALSE(dir.exists("a.htm"));
}

// Names with blanks, letters beyond ASCII or a lone '%' go to nginx percent-encoded and arrive
// under the same name, whether the URL was computed from the local name or typed.
TEST_F(WindowTransfers, NamesWithBlanksAndLettersArriveUnderTheSameName)
{
    const QString base = peers->baseUrl();
    open("[Main]\nLog=1\n[Equivalence]\nAbsolute=" + dir.file("site/").toUtf8() +
         "\nURL=" + base.toUtf8() + "docs/\n");
    const struct
    {
        const char *name;
        QString local, typed, sentAs, served; // typed empty: computed from the local name
    } cases[] = {
        {"computed", "my page \u00e9.html", "", base + "docs/my%20page%20%C3%A9.html",
         "/docs/my page \u00e9.html"},
        {"typed", "typed.html", base + "docs/typed \u00e9.html", "", "/docs/typed \u00e9.html"},
        {"typed %20 kept", "kept.html", base + "docs/kept%20as%20typed.html", "",
         "/docs/kept as typed.html"},
        {"typed % alone", "percent.html", base + "docs/100%.html", "", "/docs/100%.html"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray page = QByteArray("page ") + c.name;
        ui().TLocal->setText(dir.write("site/" + c.local, page));
        if (c.typed.isEmpty()) {
            QTest::mouseClick(ui().BComputeURL, Qt::LeftButton);
            EXPECT_EQ(ui().TUrl->text(), c.sentAs);
        } else {
            ui().TUrl->setText(c.typed);
        }
        transfer(ui().SendURL);
        EXPECT_EQ(served(c.served), page) << window->log().lastLine().toStdString();
        ui().TLocal->setText(dir.file("back/" + c.local));
        transfer(ui().ReceiveURL);
        EXPECT_EQ(dir.read("back/" + c.local), page);
    }
}

// Abort or closing the window while the body arrives leaves no fragment: the old page stays.
TEST_F(WindowTransfers, AbortOrCloseWithinTheBodyKeepsTheLocalFile)
{
    for (const bool closeWindow : {false, true}) {
        SCOPED_TRACE(closeWindow ? "window closed" : "abort");
        ScriptedServer stalling([](ScriptedConnection &c) {
            c.readUntil("\r\n\r\n\r\n");
            c.send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + QByteArray(1000, 'f'));
            c.readFor(3000);
        });
        open("[Main]\nLog=1\n");
        dir.write("page.htm", "my page");
        ui().TLocal->setText(dir.file("page.htm"));
        ui().TUrl->setText(QString::fromLatin1(stalling.url("/page.htm")));
        const auto names = [&] {
            return QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        ModalAnswerer replace(ModalAnswerer::pressButton(QMessageBox::Yes));
        QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                window->log().flush();
                return window->log().lastLine().startsWith("ffff");
            },
            10000));
        if (closeWindow) {
            window->close();
            QCoreApplication::processEvents();
        } else {
            QTest::mouseClick(ui().Busy, Qt::LeftButton);
            EXPECT_FALSE(locked());
        }
        EXPECT_EQ(names(), QStringList({"page.htm", "sitelark.hlp", "sitelark.ini"}));
        EXPECT_EQ(dir.read("page.htm"), QByteArray("my page"));
        window.reset();
    }
}

// An https:// page sent and fetched back with the company CA of the settings file; a server whose
// certificate has expired is refused with the reason in the log.
TEST_F(SecureWindowTransfers, SendAndReceiveOverTlsAndARefusedCertificate)
{
    open("[Main]\nLog=1\n[TLS]\nCAFile=" + QFile::encodeName(peers->caFile()) + "\n");
    const QByteArray page = "<html><body>over TLS</body></html>\n";
    dir.write("site/tls.htm", page);
    ui().TLocal->setText(dir.file("site/tls.htm"));
    ui().TUrl->setText(peers->secureUrl() + "secure/tls.htm");
    transfer(ui().SendURL);
    EXPECT_EQ(served("/secure/tls.htm"), page);
    EXPECT_EQ(window->log().lastLine(), QStringLiteral("Created "));

    ui().TLocal->setText(dir.file("back/tls.htm"));
    transfer(ui().ReceiveURL);
    EXPECT_EQ(dir.read("back/tls.htm"), page);

    ui().TUrl->setText(peers->secureUrl(TestCertificates::Expired) + "secure/tls.htm");
    ui().TLocal->setText(dir.file("site/tls.htm"));
    transfer(ui().SendURL);
    EXPECT_EQ(window->log().lastLine(),
              QStringLiteral("Secure connection failed: the certificate of 127.0.0.1 has expired"));
    EXPECT_FALSE(window->transfers().web()->Connected());
}

// A server signed by a company's own CA is refused with where to trust it; named in Options,
// Secure Connections, the CA is trusted at the next transfer, and the setting stays for the next
// run. A certificate for another host is said whole on the status line.
TEST_F(SecureWindowTransfers, TheCAFileSetInItsDialogIsTrustedAtTheNextTransfer)
{
    open("[Main]\nLog=0\n");
    serve("/docs/tls.htm", "over TLS");
    ui().TLocal->setText(dir.file("tls.htm"));
    ui().TUrl->setText(peers->secureUrl() + "docs/tls.htm");
    transfer(ui().ReceiveURL);
    EXPECT_EQ(window->log().lastLine(),
              "Secure connection failed: the certificate of 127.0.0.1 has an unknown issuer (to "
              "trust its issuer, name its CA file in Options, Secure Connections)");
    EXPECT_FALSE(dir.exists("tls.htm"));

    ModalAnswerer answer([&](QWidget *modal) {
        retype(modal->findChild<QLineEdit *>("CAFile"), peers->caFile());
        modal->findChild<QPushButton *>("OKBtn")->click();
    });
    window->findChild<QAction *>("SecureConnections1")->trigger();
    ASSERT_TRUE(answer.answered());
    EXPECT_TRUE(
        dir.read("sitelark.ini").contains("[TLS]\nCAFile=" + QFile::encodeName(peers->caFile())));
    transfer(ui().ReceiveURL);
    EXPECT_EQ(dir.read("tls.htm"), QByteArray("over TLS"));

    ui().TUrl->setText(peers->secureUrl(TestCertificates::OtherName) + "docs/tls.htm");
    ui().TLocal->setText(dir.file("other.htm"));
    transfer(ui().ReceiveURL);
    const QString otherHost =
        "Secure connection failed: the certificate is for another host, not 127.0.0.1";
    QLabel *status = ui().Status;
    EXPECT_EQ(status->text(), otherHost);
    EXPECT_EQ(status->toolTip(), otherHost);
    EXPECT_LE(status->heightForWidth(status->width()), status->height())
        << "the whole line fits the status line at the window's width";
}

// The buttons unlock once the component has ended the transfer: a transfer started at once after
// an answer that came before the connection's end goes through, and a received page is in place
// when they unlock.
TEST_F(WindowTransfers, TheNextTransferStartsCleanlyAsSoonAsTheButtonsUnlock)
{
    open("[Main]\nLog=1\n");
    const QByteArray page(3'000'000, 'p');
    serve("/docs/next.htm", page);
    dir.write("up.htm", "refused page");
    // An upload answered before its body, the server keeping the connection a while.
    ScriptedServer lingering([](ScriptedConnection &c) {
        c.readUntil("\r\n\r\n");
        c.send("HTTP/1.0 405 Method Not Allowed\r\n\r\nno");
        c.readFor(600);
    });
    ui().TLocal->setText(dir.file("up.htm"));
    ui().TUrl->setText(QString::fromLatin1(lingering.url("/up.htm")));
    QTest::mouseClick(ui().SendURL, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !locked(); }, 10000));
    names(dir.file("next.htm"), "/docs/next.htm");
    QTest::mouseClick(ui().ReceiveURL, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !locked(); }, 30000));
    window->log().flush();
    EXPECT_EQ(window->log().lastLine(), "Operation successful  OK Code200");
    EXPECT_FALSE(window->log().lines().contains("Web is Already Busy "));
    EXPECT_TRUE(dir.read("next.htm") == page) << "in place when the buttons unlock";
}
