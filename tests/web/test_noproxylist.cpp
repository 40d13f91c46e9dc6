// NoProxyList: the entries cut from the setting, and the wildcard walk of a host against them.
#include "web/noproxylist.h"

#include <gtest/gtest.h>

#include <QByteArray>

TEST(NoProxyList, EntriesInOrderAndUntrimmed)
{
    struct Case
    {
        QByteArray text;
        std::vector<QByteArray> entries;
    } cases[] = {
        {"10.0.0.7,*.computer,cl*.fr", {"10.0.0.7", "*.computer", "cl*.fr"}},
        {"a,,b ", {"a", "", "b "}},
        {",", {"", ""}},
        {"single", {"single"}},
        {"", {}},
    };
    for (const Case &c : cases) {
        const NoProxyList list(ShortString(c.text));
        std::vector<QByteArray> entries;
        for (const ShortString &e : list.entries())
            entries.push_back(e.toByteArray());
        EXPECT_EQ(entries, c.entries) << c.text.constData();
    }
}

TEST(NoProxyList, HostsAgainstTheList)
{
    struct Case
    {
        const char *list;
        const char *host;
        bool match;
    } cases[] = {
        {"10.0.0.7,*.computer,cl*.fr", "10.0.0.7", true},
        {"10.0.0.7,*.computer,cl*.fr", "10.0.0.70", true}, // the entry is used up first
        {"10.0.0.7,*.computer,cl*.fr", "10.0.0.8", false},
        {"10.0.0.7,*.computer,cl*.fr", "node.computer", true},
        {"10.0.0.7,*.computer,cl*.fr", "node.computer.lan", true},
        {"10.0.0.7,*.computer,cl*.fr", "node.cs.computer", false}, // no backtracking
        {"10.0.0.7,*.computer,cl*.fr", "client.fr", true},
        {"10.0.0.7,*.computer,cl*.fr", "cl.franc.lan", true},
        {"10.0.0.7,*.computer,cl*.fr", "node.lan", false},
        {"intra*", "intranet.example", true},
        {"a?c", "abc", true},
        {"a?c", "abd", false},
        {"*?b", "xab", false},           // what follows a '*' is looked for as it stands
        {"Web.test", "web.test", false}, // case-sensitive
        {"web.test ", "web.test", true}, // the host is used up first
        {"", "web.test", false},
        {"a,,b", "web.test", true}, // an empty entry matches whatever it meets
    };
    for (const Case &c : cases)
        EXPECT_EQ(NoProxyList(c.list).matches(c.host), c.match) << c.list << " / " << c.host;
}
