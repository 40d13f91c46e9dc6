// Which URLs the program can use, and how a typed one is taken.
#include "transfer/urlcheck.h"


#include <gtest/gtest.h>

TEST(UrlCheck, TheSchemeIsTakenInAnyCaseAndTheBlanksAroundAreDropped)
{
    const std::pair<QString, QString> cases[] = {
        {"HTTP://Host/Page.htm", "http://Host/Page.htm"},
        {"Https://h/", "https://h/"},
        {"  http://h/a  ", "http://h/a"},
        {"hTtP://h/HTTP://x", "http://h/HTTP://x"},
        {"ftp://h/", "ftp://h/"},
        {"", ""},
    };
    for (const auto &[typed, taken] : cases)
        EXPECT_EQ(UrlCheck::normalized(typed), taken) << typed.toStdString();
}

TEST(UrlCheck, UsableURLsHaveNoProblem)
{
    for (const char *url :
         {"http://h/", "https://h:443/p?q=1", "http://h:0/", "http://10.0.0.1:65535/a",
          "http://h/a%20b.htm", "https://h/?to=http://x/"})
        EXPECT_EQ(UrlCheck::problem(url), QString()) << url;
}

TEST(UrlCheck, EachProblemIsNamed)
{
    // The messages quote the port digits as typed, even for 99999999999, which does not fit in 32
    // bits. A blank before the port is reported as a blank, not as a bad port.
    const std::pair<QString, QString> cases[] = {
        {"HTTP://h/", "only http:// and https:// are supported"}, // not normalized
        {"mailto:a@h", "only http:// and https:// are supported"},
        {"http://a@h/", "a user name or password cannot be given in the URL: remove the part up "
                        "to \"@\"; the program asks for them when the server wants them"},
        {"http://h/@x", ""}, // an "@" in the path is the server's business
        {"https://h:8443", "a path must follow the host: add \"/\" after h:8443"},
        {"http://:80/", "the URL names no host"},
        {"http://h:99999/", "the port \"99999\" is not a number from 1 to 65535"},
        {"http://h:000080/", ""},
        {"http://h:99999999999/", "the port \"99999999999\" is not a number from 1 to 65535"},
        {"http://h: 80/", "a URL cannot hold blanks: write each as %20"},
    };
    for (const auto &[url, problem] : cases)
        EXPECT_EQ(UrlCheck::problem(url), problem) << url.toStdString();
}
