// PublishSettings: the prefixes refused and why, and the typed prefix as sent.
#include "publishing/publishsettings.h"
#include "settings/settingsstore.h"

#include <gtest/gtest.h>

namespace {

TEST(PublishSettingsTest, APrefixIsRefusedWhenItsPagesCouldNotBeAddressedBelowIt)
{
    const struct
    {
        QString typed, refusal; // the start of the refusal; empty for none
    } cases[] = {
        {"http://127.0.0.1:8080/site/", ""},
        {"  HTTPS://www.example.org/my site/ ", ""}, // blanks around dropped, one inside encoded
        {"http://127.0.0.1/site/#top", ""},          // a fragment names a place, and is dropped
        {"ftp://127.0.0.1/site/", "Bad URL: only http:// and https:// are supported"},
        {"http://127.0.0.1", "Bad URL: a path must follow the host"},
        {"http://alice:s3cret@127.0.0.1/site/", "Bad URL: a user name or password cannot"},
        {"http://127.0.0.1:99999/site/", "Bad URL: the port \"99999\" is not a number"},
        {"http://127.0.0.1/site/?page=", "Bad URL: a site's URL cannot hold a query"},
        {"http://127.0.0.1/si\nte/", "The URL holds a line break or another control character"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const QString refusal = PublishSettings::prefixRefusal(c.typed);
        if (c.refusal.isEmpty())
            EXPECT_EQ(refusal, "");
        else
            EXPECT_TRUE(refusal.startsWith(c.refusal)) << refusal.toStdString();
        EXPECT_FALSE(refusal.contains("s3cret"));
    }
}

TEST(PublishSettingsTest, TheSiteTakesThePrefixAsATypedUrlIsSent)
{
    const Site site = PublishSettings::site("/home/me/site/./", "  http://h/my café ");
    EXPECT_EQ(site.folder, "/home/me/site");
    EXPECT_EQ(site.urlPrefix, "http://h/my%20caf%C3%A9/");
}

} // namespace
