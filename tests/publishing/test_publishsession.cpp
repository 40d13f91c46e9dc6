// PublishSession without a server: a check beside a run that holds the site, a run refused while
// another holds it, and an Abort while the folder is still being read.
#include "publishing/publishsession.h"

#include "loopback.h"
#include "tempdir.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class PublishSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
        for (int i = 0; i < 200; ++i)
            m_site.write(QStringLiteral("p%1.html").arg(i), QByteArray(4096, 'x'));
        // Nothing listens there: a run that got as far as a request would be refused.
        m_job.site =
            Site::of(m_site.path(),
                     QStringLiteral("http://127.0.0.1:%1/site/").arg(freeLoopbackPort()).toUtf8());
        QObject::connect(&m_session, &PublishSession::message,
                         [this](const QString &text) { m_messages << text; });
        QObject::connect(&m_session, &PublishSession::planned,
                         [this](const PublishPlan &plan, bool checkOnly) {
                             m_planned = int(plan.items().size());
                             m_checkOnly = checkOnly;
                         });
    }
    void TearDown() override
    {
        m_savedState.isNull() ? qunsetenv("XDG_STATE_HOME")
                              : qputenv("XDG_STATE_HOME", m_savedState);
    }
    void waitIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_session.busy(); }, 30000));
    }

    TempDir m_site, m_state;
    QByteArray m_savedState;
    PublishJob m_job;
    PublishSession m_session{nullptr};
    QStringList m_messages;
    int m_planned = -1;
    bool m_checkOnly = false;
};

TEST_F(PublishSessionTest, ACheckNeedsNoLockAndARunWaitsForTheOneHoldingTheSite)
{
    PublishRecord other(m_job.site);
    ASSERT_TRUE(other.open(PublishRecord::Mode::Write));

    m_session.check(m_job);
    EXPECT_EQ(m_session.phase(), PublishSession::Phase::Planning);
    waitIdle();
    EXPECT_EQ(m_planned, 200);
    EXPECT_TRUE(m_checkOnly);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();

    m_planned = -1;
    m_session.publish(m_job);
    waitIdle();
    EXPECT_EQ(m_planned, -1);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains("in use by another publishing run of this site"))
        << m_messages[0].toStdString();
}

TEST_F(PublishSessionTest, AnAbortWhileReadingTheFolderSendsNothingAndLetsTheSiteGo)
{
    bool ran = false;
    QObject::connect(&m_session, &PublishSession::actionStarted, [&] { ran = true; });
    m_session.publish(m_job);
    m_session.abort();
    EXPECT_FALSE(m_session.busy());
    EXPECT_EQ(m_messages, QStringList{"Aborted before anything was sent"});
    // The walk's result, should it come, is dropped, and the record's lock goes with it.
    QString error;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            PublishRecord next(m_job.site);
            const bool opened = next.open(PublishRecord::Mode::Write);
            error = next.error();
            return opened;
        },
        30000))
        << error.toStdString();
    QTest::qWait(50);
    EXPECT_EQ(m_planned, -1);
    EXPECT_FALSE(ran);
}

} // namespace
