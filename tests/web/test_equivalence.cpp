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
        web.setLocalEquivalence(root);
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

// Prefixes and names come whole from the settings and the fields. A prefix over 255 bytes is
// refused with its own notice, in either direction, rather than cut into another folder or URL;
// a long name is converted whole, so its result names the same page.
TEST_F(EquivalenceTest, LongPrefixesAreRefusedAndLongNamesConvertedWhole)
{
    const QByteArray longFolder = root + QByteArray(260, 'd') + '/';
    const QByteArray longUrl = "http://srv/" + QByteArray(260, 'd') + '/';
    const QString urlRefused = "The equivalence URL is longer than 255 bytes: refused";
    const QString folderRefused = "The equivalence directory is longer than 255 bytes: refused";
    struct Case
    {
        Equivalence pair;
        bool toLocal;
        QByteArray name, result;
        QString notice;
    } cases[] = {
        {{longUrl, root}, true, longUrl + "a.htm", "", urlRefused},
        {{longUrl, root}, false, root + "a.htm", "", urlRefused},
        {{"http://srv/docs/", longFolder}, true, "http://srv/docs/a.htm", "", folderRefused},
        {{"http://srv/docs/", longFolder}, false, longFolder + "a.htm", "", folderRefused},
        // 300 bytes in the field, 275 of them below the prefix: the result is whole and fits.
        {{"http://srv/" + QByteArray(200, 'p') + '/', "/s/"},
         true,
         "http://srv/" + QByteArray(200, 'p') + '/' + QByteArray(88, 'n'),
         "/s/" + QByteArray(88, 'n'),
         ""},
        {{"http://srv/x/", "/home/" + QByteArray(200, 'p') + '/'},
         false,
         "/home/" + QByteArray(200, 'p') + '/' + QByteArray(94, 'n'),
         "http://srv/x/" + QByteArray(94, 'n'),
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.left(40).constData());
        const EquivalenceResult result =
            c.toLocal ? c.pair.localFromURL(c.name) : c.pair.urlFromLocal(c.name);
        EXPECT_EQ(result.name.toByteArray(), c.result);
        EXPECT_EQ(texts(result.notices),
                  c.notice.isEmpty() ? QStringList() : QStringList{c.notice});
        if (!c.notice.isEmpty()) {
            EXPECT_TRUE(result.directory.isEmpty()) << "no directory for a refused name";
        }
    }
}

// A prefix matches whole segments only, written with or without its trailing slash, in both
// directions: "/home/me/site" is not the folder of "/home/me/site-old/a.html".
TEST_F(EquivalenceTest, PrefixesMatchWholeSegments)
{
    const QByteArray folder = dir.path().toUtf8() + "/site";
    struct Case
    {
        QByteArray urlPrefix, localPrefix;
        bool toLocal;
        QByteArray name, result; // result empty: "No Equivalence it's seem"
    } cases[] = {
        {"http://srv/docs/", folder + "/", true, "http://srv/docs/a.htm", folder + "/a.htm"},
        {"http://srv/docs", folder, true, "http://srv/docs/a.htm", folder + "/a.htm"},
        {"http://srv/docs", folder + "/", true, "http://srv/docs-old/a.htm", ""},
        {"http://srv/docs/", folder, true, "http://srv/docsx", ""},
        {"http://srv/docs/", folder, true, "http://srv/docs", folder},
        {"http://srv", folder, true, "http://srv.evil.example/a.htm", ""},
        {"http://srv/", folder, true, "http://srv/a.htm", folder + "/a.htm"},
        {"http://srv/docs/", folder, false, folder + "/a.htm", "http://srv/docs/a.htm"},
        {"http://srv/docs", folder + "/", false, folder + "/a.htm", "http://srv/docs/a.htm"},
        {"http://srv/docs/", folder, false, folder + "-old/a.html", ""},
        {"http://srv/docs/", folder + "/", false, folder + "x/a.html", ""},
        {"http://srv/docs/", folder + "/", false, folder, "http://srv/docs"},
        {"http://srv/", "/", false, "/etc/a.htm", "http://srv/etc/a.htm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.urlPrefix + " " + c.localPrefix + " " + c.name).constData());
        web.setURLEquivalence(c.urlPrefix);
        web.setLocalEquivalence(c.localPrefix);
        const EquivalenceResult result = c.toLocal ? web.LocalFromURL(ShortString(c.name))
                                                   : web.URLFromLocal(ShortString(c.name));
        EXPECT_EQ(result.name.toByteArray(), c.result);
        EXPECT_EQ(texts(result.notices),
                  c.result.isEmpty() ? QStringList({"No Equivalence it's seem"}) : QStringList());
    }
}

// A URL computed from a local name is percent-encoded (UTF-8); a local name computed from a URL
// is decoded, whether the URL was typed with blanks or encoded.
TEST_F(EquivalenceTest, NamesArePercentEncodedAndDecoded)
{
    web.setURLEquivalence("http://srv/my docs/");
    const struct
    {
        QByteArray url, local; // local relative to the equivalence directory
    } cases[] = {
        {"http://srv/my%20docs/my%20page%20%C3%A9.html", "my page \xc3\xa9.html"},
        {"http://srv/my%20docs/100%25.htm", "100%.htm"},
        {"http://srv/my%20docs/a%3Fb%23c.htm", "a?b#c.htm"},
        {"http://srv/my%20docs/x/%5Bv1%5D+.htm", "x/[v1]+.htm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.constData());
        const EquivalenceResult url = web.URLFromLocal(ShortString(root + c.local));
        EXPECT_EQ(url.name.toByteArray(), c.url);
        const EquivalenceResult local = web.LocalFromURL(url.name);
        EXPECT_EQ(local.name.toByteArray(), root + c.local);
    }
    // Typed as a user may type it: blanks and letters as they are, a fragment after the page.
    const struct
    {
        QByteArray url, local;
    } typed[] = {
        {"http://srv/my docs/my page \xc3\xa9.html", "my page \xc3\xa9.html"},
        {"http://srv/my%20docs/a.htm#part", "a.htm"},
        {"http://srv/my%20docs/d.html?x=1", "d.html?x=1"},
        {"http://srv/my docs/%c3%a9.htm", "\xc3\xa9.htm"},
    };
    for (const auto &c : typed) {
        SCOPED_TRACE(c.url.constData());
        EXPECT_EQ(web.LocalFromURL(ShortString(c.url)).name.toByteArray(), root + c.local);
    }
}

TEST_F(EquivalenceTest, DecodedNamesThatNoFileShouldHaveAreRefused)
{
    const QString leaves = "The name leaves the equivalence directory: refused";
    const QString unfit = "The URL's name decodes to a control character or to bytes that are not "
                          "UTF-8: refused";
    const struct
    {
        QByteArray url;
        QString box;
    } cases[] = {
        {"http://srv/docs/%2E%2E/outside.htm", leaves},
        {"http://srv/docs/a%2F..%2F..%2Foutside.htm", leaves},
        {"http://srv/docs/a%00.htm", unfit},
        {"http://srv/docs/a%0D%0A.htm", unfit},
        {"http://srv/docs/caf%E9.htm", unfit},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.constData());
        const EquivalenceResult result = web.LocalFromURL(ShortString(c.url));
        EXPECT_TRUE(result.name.isEmpty());
        EXPECT_TRUE(result.directory.isEmpty());
        EXPECT_EQ(texts(result.notices), QStringList({c.box}));
    }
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
