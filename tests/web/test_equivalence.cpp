// The URL and local name equivalence: the names, the information texts and the directory a local
// name needs, all as text; nothing is shown or created.
#include "web/myweb.h"

#include "tempdir.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

QStringList texts(const std::vector<ShortString> &notices)
{
    QStringList all;
    for (const ShortString &notice : notices)
        all << notice.toQString();
    return all;
}

class EquivalenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = dir.path().toUtf8() + "/site/";
        web.setURLEquivalence("http://srv/docs/");
        web.setLocalEquivalence(ShortString(root));
    }

    TempDir dir;
    QByteArray root;
    TMyWeb web;
};

} // namespace

TEST_F(EquivalenceTest, LocalFromURL)
{
    struct Case
    {
        QByteArray url, local; // local relative to the equivalence directory; "-" for none
        QStringList boxes;
        QByteArray directory; // relative to the equivalence directory; "-" for none
    } cases[] = {
        {"http://srv/docs/a/b.html", "a/b.html", {}, "a/"},
        {"http://srv/docs/a/b.htm", "a/b.htm", {}, "a/"},
        {"http://srv/docs/c.HTML", "c.HTML", {}, ""},
        {"http://srv/docs/d.html?x=1", "d.html?x=1", {}, ""},
        {"http://srv/docs/deep/er/e.txt", "deep/er/e.txt", {}, "deep/er/"},
        {"http://other/docs/a.html", "-", {"No Equivalence it's seem"}, "-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.constData());
        const EquivalenceResult result = web.LocalFromURL(ShortString(c.url));
        EXPECT_EQ(result.name.toByteArray(), c.local == "-" ? QByteArray() : root + c.local);
        EXPECT_EQ(texts(result.notices), c.boxes);
        EXPECT_EQ(result.directory.toByteArray(),
                  c.directory == "-" ? QByteArray() : root + c.directory);
    }
    EXPECT_FALSE(dir.exists("site")) << "the owner creates the directory";
}

TEST_F(EquivalenceTest, URLFromLocal)
{
    struct Case
    {
        QByteArray local, url;
        QStringList boxes;
    } cases[] = {
        {root + "a/b.htm", "http://srv/docs/a/b.htm", {}},
        {root + "a/b.html", "http://srv/docs/a/b.html", {}},
        {"/elsewhere/x.html", "", {"No Equivalence it's seem"}},
    };
    for (const Case &c : cases) {
        const EquivalenceResult result = web.URLFromLocal(ShortString(c.local));
        EXPECT_EQ(result.name.toByteArray(), c.url) << c.local.constData();
        EXPECT_EQ(texts(result.notices), c.boxes);
        EXPECT_TRUE(result.directory.isEmpty()); // no directory is needed this way
    }
}

// The equivalence is a prefix: a name that holds it elsewhere, climbs out of it or would be cut
// is refused in both directions, and no directory is asked for it.
TEST_F(EquivalenceTest, NamesStayInsideTheEquivalence)
{
    const QString leaves = "The name leaves the equivalence directory: refused";
    const QString tooLong = "The name would be longer than 255 bytes: refused";
    struct Case
    {
        bool toLocal;
        QByteArray name;
        QString box;
    } cases[] = {
        {true, "http://srv/docs/../outside/x.htm", leaves},
        {true, "http://srv/docs/a/../../outside/y.htm", leaves},
        {true, "http://srv/docs/./../z.htm", leaves},
        {true, "http://evil/?http://srv/docs/w.htm", "No Equivalence it's seem"},
        {true, "http://srv/docs/" + QByteArray(250, 'l'), tooLong},
        {false, root + "../outside/x.htm", leaves},
        {false, "/x" + root + "p.htm", "No Equivalence it's seem"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.constData());
        const EquivalenceResult result = c.toLocal ? web.LocalFromURL(ShortString(c.name))
                                                   : web.URLFromLocal(ShortString(c.name));
        EXPECT_TRUE(result.name.isEmpty());
        EXPECT_TRUE(result.directory.isEmpty()) << "no directory for a refused name";
        EXPECT_EQ(texts(result.notices), QStringList({c.box}));
    }
    // Climbing down and up again stays inside.
    EXPECT_EQ(web.LocalFromURL("http://srv/docs/a/../b.htm").name.toByteArray(),
              root + "a/../b.htm");
}

TEST_F(EquivalenceTest, SecurePrefixBothWays)
{
    web.setURLEquivalence("https://srv/docs/");
    const EquivalenceResult local = web.LocalFromURL("https://srv/docs/a/p.htm");
    EXPECT_EQ(local.name.toByteArray(), root + "a/p.htm");
    const EquivalenceResult url = web.URLFromLocal(local.name);
    EXPECT_EQ(url.name.toByteArray(), "https://srv/docs/a/p.htm");
    EXPECT_TRUE(local.notices.empty() && url.notices.empty());
}

TEST_F(EquivalenceTest, EmptyEquivalenceNeverMatches)
{
    web.setURLEquivalence("");
    web.setLocalEquivalence("");
    const EquivalenceResult local = web.LocalFromURL("http://srv/docs/a.htm");
    const EquivalenceResult url = web.URLFromLocal(ShortString(root + "a.htm"));
    EXPECT_TRUE(local.name.isEmpty());
    EXPECT_TRUE(url.name.isEmpty());
    EXPECT_EQ(texts(local.notices) + texts(url.notices),
              QStringList({"No Equivalence it's seem", "No Equivalence it's seem"}));
}
