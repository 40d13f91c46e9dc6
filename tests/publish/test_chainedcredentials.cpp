// A run's questions: the first of a realm answered from the credentials source (a keyring in
// memory, a ~/.netrc of the test's own), the others and the ones it has nothing for by the next
// provider; a withdrawn question answered by nobody.
#include "publish/chainedcredentials.h"

#include "fakekeyring.h"
#include "tempdir.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

const CredentialKey Server{"http", "127.0.0.1", 8080, "Upload area"};

// Answers every question with its own credentials from the event loop, keeping the questions.
class Recorder : public CredentialsProvider
{
public:
    void askCredentials(const CredentialsQuestion &question, CredentialsReply reply) override
    {
        questions.push_back(question);
        QTimer::singleShot(0, [reply] { reply.give({"typed", "typed-pw"}); });
    }
    void withdrawCredentials(int id) override { withdrawn.push_back(id); }
    std::vector<CredentialsQuestion> questions;
    std::vector<int> withdrawn;
};

CredentialsQuestion question(int attempt, const QByteArray &origin = "http://127.0.0.1:8080")
{
    return {attempt, origin, "Upload area", origin + "/a.html", attempt, attempt > 1, {}};
}

class ChainedCredentialsTest : public ::testing::Test
{
protected:
    ChainedCredentialsTest()
    {
        source.setNetrcPath(home.file(".netrc"));
        QObject::connect(&chain, &ChainedCredentials::said,
                         [this](const QString &line) { said.push_back(line); });
    }
    // Asks and runs the event loop until the answer comes; nullopt for none (refused or late).
    std::optional<Credentials> ask(const CredentialsQuestion &q)
    {
        std::optional<Credentials> given;
        QEventLoop loop;
        auto answer =
            std::make_shared<CredentialsReply::Answer>([&](std::optional<Credentials> credentials) {
                given = credentials;
                loop.quit();
            });
        chain.askCredentials(q, CredentialsReply(answer));
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        return given;
    }

    TempDir home;
    FakeKeyring keyring;
    CredentialsSource source{&keyring};
    Recorder next;
    ChainedCredentials chain{source, next};
    QStringList said;
};

QString shown(const std::optional<Credentials> &c)
{
    return c ? c->user + ':' + c->password : QStringLiteral("none");
}

struct SourceCase
{
    const char *name;
    bool inKeyring; // and remembered for Server
    QByteArray netrc;
    CredentialsQuestion question;
    QString given;
    int asked;       // questions the next provider got
    QByteArray user; // the user name its question proposed
    QString line;
};
const SourceCase SourceCases[] = {
    {"the keyring's",
     true,
     {},
     question(1),
     "alice:kept",
     0,
     {},
     "Credentials from the keyring for http://127.0.0.1:8080"},
    {"~/.netrc's",
     false,
     "machine 127.0.0.1 login bob password netrc-pw\n",
     question(1),
     "bob:netrc-pw",
     0,
     {},
     "Credentials from ~/.netrc for http://127.0.0.1:8080"},
    {"nothing known", false, {}, question(1), "typed:typed-pw", 1, {}, {}},
    {"~/.netrc's login without a password",
     false,
     "machine 127.0.0.1 login bob\n",
     question(1),
     "typed:typed-pw",
     1,
     "bob",
     {}},
    {"after a refusal",
     true,
     "machine 127.0.0.1 login bob password netrc-pw\n",
     question(2),
     "typed:typed-pw",
     1,
     {},
     {}},
    {"another server", true, {}, question(1, "http://127.0.0.1:9090"), "typed:typed-pw", 1, {}, {}},
};

} // namespace

TEST_F(ChainedCredentialsTest, TheFirstQuestionOfARealmGoesToTheSourceFirst)
{
    for (const auto &c : SourceCases) {
        SCOPED_TRACE(c.name);
        keyring.passwords.clear();
        source.setRemembered(std::nullopt);
        if (c.inKeyring) {
            keyring.passwords[FakeKeyring::slot(Server, "alice")] = "kept";
            source.setRemembered(CredentialsSource::Remembered{Server, "alice", {}});
        }
        home.write(".netrc", c.netrc);
        QFile::setPermissions(home.file(".netrc"), QFile::ReadOwner | QFile::WriteOwner);
        next.questions.clear();
        said.clear();
        EXPECT_EQ(shown(ask(c.question)), c.given);
        ASSERT_EQ(int(next.questions.size()), c.asked);
        if (c.asked == 1) {
            EXPECT_EQ(next.questions[0].user, c.user);
        }
        EXPECT_EQ(said, c.line.isEmpty() ? QStringList() : QStringList{c.line});
    }
}

// The remembered user whose password the keyring no longer has is proposed.
TEST_F(ChainedCredentialsTest, AUserNameKnownWithoutItsPasswordIsProposed)
{
    source.setRemembered(CredentialsSource::Remembered{Server, "alice", {}});
    EXPECT_EQ(shown(ask(question(1))), "typed:typed-pw");
    ASSERT_EQ(next.questions.size(), 1u);
    EXPECT_EQ(next.questions[0].user, "alice");
}

// Withdrawn while the source looks: nobody answers and nobody is asked; a question the next
// provider has is withdrawn there.
TEST_F(ChainedCredentialsTest, AWithdrawnQuestionIsAnsweredByNobody)
{
    source.setRemembered(CredentialsSource::Remembered{Server, "alice", {}});
    bool answered = false;
    auto answer = std::make_shared<CredentialsReply::Answer>(
        [&](std::optional<Credentials>) { answered = true; });
    chain.askCredentials(question(1), CredentialsReply(answer));
    chain.withdrawCredentials(1);
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(next.questions.empty());
    EXPECT_TRUE(next.withdrawn.empty());
    chain.withdrawCredentials(7);
    EXPECT_EQ(next.withdrawn, std::vector<int>{7});
}
