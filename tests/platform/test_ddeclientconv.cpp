// DdeClientConv: the link's four operations against a service registered in the process.
#include "platform/ddeclientconv.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
struct Recording : DdeConversation
{
    explicit Recording(std::vector<std::string> *log)
        : log(log)
    {}
    bool execute(const ShortString &command) override
    {
        log->emplace_back(command.view());
        return command.view() != "[Refused()]";
    }
    std::vector<std::string> *log;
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
    conv.CloseLink();
    EXPECT_FALSE(conv.ExecuteMacro("[AfterClose()]", false));
    EXPECT_EQ(log, (std::vector<std::string>{"[CreateGroup(G)]", "[Refused()]"}));

    DdeClientConv::registerService("Recorder", {});
    ASSERT_TRUE(conv.SetLink("Recorder", ""));
    EXPECT_FALSE(conv.OpenLink());
}

TEST(DdeClientConv, ServiceThatRefusesOrIsMissingFailsTheOpen)
{
    const auto previous =
        DdeClientConv::registerService("progman", [](const ShortString &) { return nullptr; });
    ASSERT_TRUE(previous); // Program Manager is there by default
    DdeClientConv conv;
    ASSERT_TRUE(conv.SetLink("progman", ""));
    EXPECT_FALSE(conv.OpenLink());
    DdeClientConv::registerService("progman", previous);

    EXPECT_FALSE(conv.SetLink("", ""));
    ASSERT_TRUE(conv.SetLink("nosuchservice", ""));
    EXPECT_FALSE(conv.OpenLink());
}
