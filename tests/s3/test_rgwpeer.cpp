// RgwPeer and tests/support/rgwpeer.sh: a store started on 127.0.0.1 that takes its keys, and
// that leaves no daemon and no folder behind, when stopped and when its owner dies unstopped.
#include "httpclient.h"
#include "loopback.h"
#include "peers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Whether a process that is not ours still runs (a zombie does not).
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
}

bool anyRunning(const QList<qint64> &pids)
{
    return std::any_of(pids.begin(), pids.end(), running);
}

TEST(RgwPeer, AnswersOnLoopbackAndStopsWithoutATrace)
{
    RgwPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
    EXPECT_EQ(peer.endpoint(), QStringLiteral("http://127.0.0.1:%1").arg(peer.port()));
    EXPECT_TRUE(peer.secretKey().contains('/') && peer.secretKey().contains('+'));
    const QList<qint64> daemons = peer.daemons();
    ASSERT_EQ(daemons.size(), 3);
    EXPECT_TRUE(anyRunning(daemons));
    // Unsigned, the store says who it is and refuses.
    const HttpAnswer anonymous = httpRequest(peer.port(), "GET", "/site/");
    EXPECT_EQ(anonymous.status, 404) << anonymous.body.toStdString();
    EXPECT_TRUE(anonymous.body.contains("<Code>NoSuchBucket</Code>"))
        << anonymous.body.toStdString();
    EXPECT_TRUE(peer.stop());
    EXPECT_FALSE(anyRunning(daemons));
    EXPECT_FALSE(QFileInfo::exists(peer.folder()));
}

TEST(RgwPeer, DiesWithAnOwnerThatEndsWithoutStoppingIt)
{
    QProcess owner;
    owner.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(owner.waitForStarted());
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("cluster"));
    QProcess script;
    script.start(RgwPeer::script(),
                 {QStringLiteral("start"), folder, QString::number(freeLoopbackPort()),
                  QString::number(freeLoopbackPort()), QString::number(owner.processId())});
    ASSERT_TRUE(script.waitForFinished(90000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    QList<qint64> daemons;
    for (const char *name : {"mon.a", "osd.0", "client.rgw"}) {
        QFile file(folder + QStringLiteral("/run/") + QLatin1String(name) + QStringLiteral(".pid"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        daemons.push_back(file.readAll().trimmed().toLongLong());
    }
    ASSERT_TRUE(anyRunning(daemons));
    owner.kill(); // a test program killed, or crashed
    owner.waitForFinished();
    QElapsedTimer clock;
    clock.start();
    while ((anyRunning(daemons) || QFileInfo::exists(folder)) && clock.elapsed() < 10000)
        QThread::msleep(50);
    EXPECT_FALSE(anyRunning(daemons));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

} // namespace
