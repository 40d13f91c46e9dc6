// TerminalCredentials: the question on the program's terminal (a pseudo-terminal of the test's),
// the password never echoed, never printed, and the terminal given back as it was.
#include "peerssuite.h"
#include "sitelarkprogram.h"
#include "tempdir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using Exchange = SitelarkProgram::Exchange;
using Outcome = SitelarkProgram::Outcome;

std::string said(const Outcome &outcome)
{
    return ("exit " + QByteArray::number(outcome.exitCode) + ", signal " +
            QByteArray::number(outcome.signal) + "\nterminal: " + outcome.terminal +
            "\nstderr: " + outcome.err + "\nstdout: " + outcome.out)
        .toStdString();
}

class TerminalCredentials : public PeersSuite
{
protected:
    static void SetUpTestSuite()
    {
        PeersSuite::SetUpTestSuite();
        program = new SitelarkProgram(QStringLiteral(SITELARK_PROGRAM));
        QFile page(peers->documentRoot() + QStringLiteral("/private/asked.htm"));
        QDir().mkpath(peers->documentRoot() + QStringLiteral("/private"));
        if (page.open(QIODevice::WriteOnly))
            page.write("<p>asked</p>\n");
    }
    static void TearDownTestSuite()
    {
        delete program;
        program = nullptr;
        PeersSuite::TearDownTestSuite();
    }
    void SetUp() override
    {
        PeersSuite::SetUp();
        ASSERT_TRUE(program->ok());
        QFile::remove(program->settingsPath());
    }

    Outcome get(const QList<Exchange> &exchanges) const
    {
        return program->runOnTerminal({QStringLiteral("get"),
                                       peers->baseUrl() + QStringLiteral("private/asked.htm"),
                                       local.file(QStringLiteral("asked.htm"))},
                                      exchanges);
    }
    // Neither the terminal, nor standard output or error ever shows `secret`.
    static void neverShown(const Outcome &outcome, const QByteArray &secret)
    {
        EXPECT_FALSE(outcome.terminal.contains(secret)) << said(outcome);
        EXPECT_FALSE(outcome.err.contains(secret));
        EXPECT_FALSE(outcome.out.contains(secret));
    }

    static inline SitelarkProgram *program = nullptr;
    TempDir local;
};

} // namespace

TEST_F(TerminalCredentials, AsksTheUserNameAndThePasswordWithoutEcho)
{
    const Outcome outcome = get({{"User name: ", "alice\n"}, {"Password: ", "s3cret\n"}});
    EXPECT_EQ(outcome.exitCode, 0) << said(outcome);
    EXPECT_EQ(local.read(QStringLiteral("asked.htm")), "<p>asked</p>\n");
    EXPECT_TRUE(outcome.terminal.contains(
        "127.0.0.1 /private/asked.htm asks for a user name and password (realm \"Upload area\")"))
        << said(outcome);
    EXPECT_TRUE(outcome.terminal.contains("User name: alice")) << "the name is echoed";
    neverShown(outcome, "s3cret");
    EXPECT_TRUE(outcome.echoAfter);
    EXPECT_TRUE(outcome.err.startsWith("Operation successful ")) << said(outcome);
}

// A remembered user name is not asked again; a refusal asks both again, the name proposed.
TEST_F(TerminalCredentials, AsksAgainAfterARefusalAndGivesUpAfterThree)
{
    program->writeSettings("[Authentification]\nUser=alice\n");
    Outcome outcome = get({{"Password: ", "wrong1\n"},
                           {"The server refused this user name or password.", ""},
                           {"User name [alice]: ", "\n"},
                           {"Password: ", "s3cret\n"}});
    EXPECT_EQ(outcome.exitCode, 0) << said(outcome);
    EXPECT_EQ(outcome.terminal.count("User name"), 1) << said(outcome);
    neverShown(outcome, "wrong1");
    neverShown(outcome, "s3cret");

    QFile::remove(local.file(QStringLiteral("asked.htm")));
    outcome = get({{"Password: ", "wrong1\n"},
                   {"User name [alice]: ", "\n"},
                   {"Password: ", "wrong2\n"},
                   {"User name [alice]: ", "bob\n"},
                   {"Password: ", "wrong3\n"}});
    EXPECT_EQ(outcome.exitCode, 1) << said(outcome);
    EXPECT_EQ(outcome.err, "Not access allowed \n") << said(outcome);
    for (const char *typed : {"wrong1", "wrong2", "wrong3"})
        neverShown(outcome, typed);
    EXPECT_FALSE(local.exists(QStringLiteral("asked.htm")));
}

// The end of input, or Ctrl+C, at the password: nothing is sent, and the terminal echoes again.
TEST_F(TerminalCredentials, NoAnswerEndsTheTransferAndGivesTheTerminalBack)
{
    Outcome outcome = get({{"User name: ", "alice\n"}, {"Password: ", "\x04"}});
    EXPECT_EQ(outcome.exitCode, 1) << said(outcome);
    EXPECT_TRUE(outcome.err.contains("Nothing was typed")) << said(outcome);
    EXPECT_TRUE(outcome.echoAfter);

    outcome = get({{"User name: ", "alice\n"}, {"Password: ", "s3c\x03"}});
    EXPECT_EQ(outcome.signal, SIGINT) << said(outcome);
    EXPECT_TRUE(outcome.echoAfter) << "echo is back after an interrupted question";
    neverShown(outcome, "s3c");
    EXPECT_FALSE(local.exists(QStringLiteral("asked.htm")));
}
