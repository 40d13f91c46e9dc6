// DdeClientConv: the link's four operations against a service registered in the process.
#include "platform/desktop/ddeclientconv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {
// Registers a recording service in the process and drives it through SetLink, OpenLink,
// ExecuteMacro and CloseLink. The recorder appends each command to a log that belongs to the test,
// so the log is declared before the link and outlives the conversation. Registrations outlast a
// single link, so the tests remove or put back theirs when done.
struct Recording : DdeConversation
{
    explicit Recording(std::vector<std::string> *log, bool *ended = nullptr)
        : log(log)
        , ended(ended)
    {}
    bool execute(const QByteArray &command) override
    {
        log->push_back(command.toStdString());
        return command != "[Refused()]";
    }
    // The service completes the conversation unless it was asked to refuse something.
    bool end() override
    {
        // Null when the test does not ask whether the conversation was ended.
        if (ended)
            *ended = true;
        // One refused command anywhere in the log makes the whole conversation end as failed,
        // which CloseLink then returns.
        return std::find(log->begin(), log->end(), "[Refused()]") == log->end();
    }
    std::vector<std::string> *log;
    bool *ended;
};
} // namespace

TEST(DdeClientConv, ConversationReachesTheNamedServiceOnlyWhileOpen)
{
    std::vector<std::string> log;
    std::string topic = "unset";
    const auto previous = DdeClientConv::registerService("Recorder", [&](const ShortString &t) {
        topic = std::string(t.view());
        return std::make_unique<Recording>(&log);
    });
    EXPECT_FALSE(previous);

    DdeClientConv conv;
    EXPECT_FALSE(conv.ExecuteMacro("[Early()]", false));
    ASSERT_TRUE(conv.SetLink("recorder", "")); // service names ignore case
    EXPECT_FALSE(conv.ExecuteMacro("[BeforeOpen()]", false));
    ASSERT_TRUE(conv.OpenLink());
    EXPECT_EQ(topic, "");
    EXPECT_TRUE(conv.ExecuteMacro("[CreateGroup(G)]", true));
    EXPECT_FALSE(conv.ExecuteMacro("[Refused()]", false));
    EXPECT_FALSE(conv.CloseLink()); // the service could not complete it
    EXPECT_FALSE(conv.ExecuteMacro("[AfterClose()]", false));
    // Commands sent before OpenLink or after CloseLink never reach the service. The refused one
    // does, since the service itself turned it down.
    EXPECT_EQ(log, (std::vector<std::string>{"[CreateGroup(G)]", "[Refused()]"}));

    // An empty factory removes the service. SetLink still accepts the name, and only OpenLink
    // finds nobody there.
    DdeClientConv::registerService("Recorder", {});
    ASSERT_TRUE(conv.SetLink("Recorder", ""));
    EXPECT_FALSE(conv.OpenLink());
}

TEST(DdeClientConv, CommandsGoWholeAndClosingEndsTheConversation)
{
    std::vector<std::string> log;
    bool ended = false;
    const auto previous = DdeClientConv::registerService(
        "Recorder", [&](const ShortString &) { return std::make_unique<Recording>(&log, &ended); });
    DdeClientConv conv;
    EXPECT_TRUE(conv.CloseLink()); // nothing open: nothing to complete
    ASSERT_TRUE(conv.SetLink("Recorder", ""));
    ASSERT_TRUE(conv.OpenLink());
    // 10 + 600 + 20 = 630 bytes, so a command cut at 255 would not match the log.
    const QByteArray longCommand = "[AddItem(/" + QByteArray(600, 'd') + "/sitelark,SiteLark)]";
    EXPECT_TRUE(conv.ExecuteMacro(longCommand, false));
    EXPECT_FALSE(ended);
    EXPECT_TRUE(conv.CloseLink());
    EXPECT_TRUE(ended);
    EXPECT_EQ(log, std::vector<std::string>{longCommand.toStdString()});
    DdeClientConv::registerService("Recorder", previous);
}

TEST(DdeClientConv, ServiceThatRefusesOrIsMissingFailsTheOpen)
{
    // A factory that returns null stands for a service that declines the conversation.
    const auto previous =
        DdeClientConv::registerService("progman", [](const ShortString &) { return nullptr; });
    ASSERT_TRUE(previous); // Program Manager is there by default
    DdeClientConv conv;
    ASSERT_TRUE(conv.SetLink("progman", ""));
    EXPECT_FALSE(conv.OpenLink());
    DdeClientConv::registerService("progman", previous);

    // An empty service name is refused at once, while an unknown one is only noticed on opening.
    EXPECT_FALSE(conv.SetLink("", ""));
    ASSERT_TRUE(conv.SetLink("nosuchservice", ""));
    EXPECT_FALSE(conv.OpenLink());
}
