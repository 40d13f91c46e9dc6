// The window's progress bar during real transfers: nginx with a known length, a plain server
// without one.
#include "app/sitelarkdlg.h"
#include "windowcontrols.h"

#include "peerssuite.h"
#include "tempdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Drives the real window through whole transfers and watches its progress bar. SetUp builds the
// window and records each value the bar reports; transfer() clicks a button, notes whether the bar
// is visible, then runs the event loop until the window unlocks and the web object is no longer
// busy. The tests then check the bar's last text and the received file. The window is declared
// after the directory, so it is destroyed first.
class WindowProgress : public PeersSuite
{
protected:
    void SetUp() override
    {
        PeersSuite::SetUp();
        // The files have to exist before the window is constructed with a path in the same
        // directory.
        dir.write("sitelark.hlp", "<html></html>");
        dir.write("sitelark.ini", "[Main]\nLog=0\n");
        window = std::make_unique<TSitelarkDlg>(dir.file("sitelark"));
        window->show();
        QTest::qWait(10);
        bar = window->findChild<TransferProgressBar *>(QStringLiteral("Progress"));
        ASSERT_NE(bar, nullptr);
        QObject::connect(bar, &QProgressBar::valueChanged, [this](int v) { values.append(v); });
    }
    // The send button stands for both directions: a download is also taken as running while it is
    // disabled.
    bool locked() { return !controls(*window).SendURL->isEnabled(); }
    // Runs the message loop until `done` holds. QTest::qWaitFor sleeps between its passes,
    // which would hold a transfer to one piece per pass.
    static bool runUntil(const std::function<bool()> &done, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        QTimer wake; // the loop waits for events; this one comes whatever the transfer does
        wake.start(20);
        // The condition is tested before the clock, so a result that arrives just at the deadline
        // still counts as success.
        while (!done()) {
            if (clock.hasExpired(timeoutMs))
                return false;
            // This call blocks until an event arrives, so without the 20 ms timer a stalled
            // transfer would keep the timeout from being checked.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
    // Clicks and notes whether the bar showed before the transfer ended.
    void transfer(QPushButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        // Read before the event loop runs again, so the bar must already be shown by the click
        // handler itself.
        shownAtStart = bar->isVisible();
        ASSERT_TRUE(runUntil([&] { return !locked(); }, 60000));
        // The close that completes the file comes right after the unlocking report.
        ASSERT_TRUE(runUntil([&] { return window->transfers().web()->Status() != MyWebInfo::Busy; },
                             60000));
    }

    TempDir dir;
    std::unique_ptr<TSitelarkDlg> window;
    TransferProgressBar *bar = nullptr;
    QList<int> values;
    bool shownAtStart = false;
};

} // namespace

TEST_F(WindowProgress, KnownLengthReachesAHundredBothWaysAndTheBarGoes)
{
    const QByteArray content(3'000'000, 'x');
    QDir().mkpath(peers->documentRoot() + "/docs");
    QFile served(peers->documentRoot() + "/docs/big.htm");
    ASSERT_TRUE(served.open(QIODevice::WriteOnly));
    served.write(content);
    // Closing writes out buffered data, so the server finds all 3,000,000 bytes.
    served.close();
    dir.write("up.htm", content);

    const struct
    {
        QPushButton *button;
        QString local, path;
    } cases[] = {{controls(*window).ReceiveURL, dir.file("down.htm"), "docs/big.htm"},
                 {controls(*window).SendURL, dir.file("up.htm"), "upload/big.htm"}};
    for (const auto &c : cases) {
        // Dropping the earlier values makes the final 100 belong to this direction.
        values.clear();
        controls(*window).TLocal->setText(c.local);
        controls(*window).TUrl->setText(peers->baseUrl() + c.path);
        transfer(c.button);
        EXPECT_TRUE(shownAtStart) << c.path.toStdString();
        ASSERT_FALSE(values.isEmpty()) << c.path.toStdString();
        EXPECT_EQ(values.last(), 100) << c.path.toStdString();
        EXPECT_EQ(bar->maximum(), 100);
        // Units are decimal: 3,000,000 bytes read as 3.0 MB. The text is still there after the bar
        // has been hidden.
        EXPECT_TRUE(bar->text().startsWith("3.0 MB of 3.0 MB (100%)")) << bar->text().toStdString();
        EXPECT_FALSE(bar->isVisible()) << "gone when the transfer ends";
    }
    EXPECT_EQ(dir.read("down.htm").size(), content.size());
}

TEST_F(WindowProgress, UnknownLengthShowsBytesWithoutPercent)
{
    // A response without a length, its body sent in pieces over a second, then closed.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The server lives in the test's own thread, so it answers only while transfer() runs the
    // event loop.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
            if (!peer->readAll().contains("\r\n\r\n") || peer->property("answered").toBool())
                return;
            // Marks the request as answered, so a later readyRead cannot start a second timer and
            // double the body.
            peer->setProperty("answered", true);
            // With no Content-Length, the closing of the connection is what ends the body.
            peer->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n");
            auto *pieces = new QTimer(peer);
            // Ticks 1 to 10 each write 20,000 bytes and the eleventh closes, which makes 200,000
            // bytes in all.
            QObject::connect(pieces, &QTimer::timeout, peer, [peer, pieces, sent = 0]() mutable {
                if (++sent > 10) {
                    pieces->stop();
                    peer->disconnectFromHost();
                    return;
                }
                peer->write(QByteArray(20'000, 'y'));
            });
            pieces->start(100);
        });
    });
    controls(*window).TLocal->setText(dir.file("stream.htm"));
    controls(*window).TUrl->setText("http://127.0.0.1:" + QString::number(server.serverPort()) +
                                    "/stream.htm");
    QStringList texts;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Samples from before the first body bytes are skipped.
        if (bar->isVisible() && bar->progress().done() > 0) {
            // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator.
            EXPECT_EQ(bar->maximum(), 0) << "a busy bar, no made-up percent";
            texts.append(bar->text());
        }
    });
    // Sampling at twice the rate of the pieces gives several looks at the bar while the body is
    // arriving.
    watch.start(50);
    transfer(controls(*window).ReceiveURL);
    watch.stop();
    EXPECT_TRUE(shownAtStart);
    // Without at least one sample the loop below would pass without checking anything.
    ASSERT_FALSE(texts.isEmpty());
    for (const QString &text : texts)
        EXPECT_FALSE(text.contains('%')) << text.toStdString();
    EXPECT_TRUE(bar->text().startsWith("200.0 kB")) << bar->text().toStdString();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(dir.read("stream.htm").size(), 200'000);
}
