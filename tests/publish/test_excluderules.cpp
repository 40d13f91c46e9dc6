// Which names a site walk leaves out.
#include "publish/excluderules.h"

#include <gtest/gtest.h>

namespace {

// Checks ExcludeRules from both ends: excludes() on paths against lists of patterns, and
// fromSetting(), which turns the text of a setting into such a list or refuses it. A pattern
// without a slash is matched against the last name of a path, one with a slash against the whole
// path from the root.
TEST(ExcludeRules, MatchesNamesAtAnyDepthAndPathsFromTheRoot)
{
    const struct
    {
        QList<QByteArray> patterns;
        // Has no leading slash, though a pattern may: "/private" matches "private" but not
        // "a/private".
        QByteArray path;
        bool excluded;
    } cases[] = {
        {ExcludeRules::defaultPatterns(), "index.html", false},
        {ExcludeRules::defaultPatterns(), ".htaccess", true},
        {ExcludeRules::defaultPatterns(), "a/b/.git", true},
        {ExcludeRules::defaultPatterns(), "page.html~", true},
        {ExcludeRules::defaultPatterns(), "a/page.html~", true},
        {ExcludeRules::defaultPatterns(), "a.b/page.html", false},
        {ExcludeRules::defaultPatterns(), "tilde~dir/page.html", false}, // only the last name
        {{"*.psd"}, "art/big.psd", true},
        {{"*.psd"}, "art/big.psd.html", false},
        {{"drafts/*"}, "drafts/a.html", true},
        {{"drafts/*"}, "old/drafts/a.html", false},
        {{"drafts/*"}, "drafts/sub/a.html", false}, // '*' stops at '/'
        {{"/private"}, "private", true},
        {{"/private"}, "a/private", false},
        {{"*/cache"}, "a/cache", true},
        {{"*/cache"}, "a/b/cache", false},
        {{}, ".htaccess", false},
        {{"[Tt]humbs.db"}, "img/Thumbs.db", true},
        {{"caf\xc3\xa9*"}, "caf\xc3\xa9-menu.html", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExcludeRules(c.patterns).excludes(c.path), c.excluded)
            << c.path.toStdString() << " with " << c.patterns.join(';').toStdString();
}

TEST(ExcludeRules, ReadsTheSettingsList)
{
    // Blanks around a pattern and empty parts between semicolons are dropped, so the fourth text
    // gives three patterns.
    const struct
    {
        QString text;
        // Tells a missing setting from an empty one: the same empty text gives the default
        // patterns if false and no pattern if true.
        bool present;
        QList<QByteArray> patterns;
    } cases[] = {
        {"", false, ExcludeRules::defaultPatterns()},
        {"", true, {}},
        {"*~", true, {"*~"}}, // hidden names, .htaccess included, are published
        {" *.psd ; drafts/* ;; *.bak", true, {"*.psd", "drafts/*", "*.bak"}},
        {QString(254, 'x'), true, {QByteArray(254, 'x')}},
    };
    for (const auto &c : cases) {
        QString error;
        const auto rules = ExcludeRules::fromSetting(c.text, c.present, &error);
        // Stops here on a refusal, since rules is dereferenced next.
        ASSERT_TRUE(rules) << c.text.toStdString();
        EXPECT_EQ(rules->patterns(), c.patterns) << c.text.toStdString();
        EXPECT_TRUE(error.isEmpty());
    }
}

TEST(ExcludeRules, RefusesAListThatMayHaveBeenCut)
{
    QString error;
    // 250 + 5 = 255, one more than the 254 accepted in the test above.
    const QString cut = QString(250, 'x') + QStringLiteral(";*.ps"); // 255 bytes: "*.psd" cut?
    EXPECT_FALSE(ExcludeRules::fromSetting(cut, true, &error));
    EXPECT_TRUE(error.contains("[Publish] Exclude")) << error.toStdString();
}

} // namespace
