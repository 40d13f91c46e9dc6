// The URL and local name equivalence of TMyWeb, with its information boxes and directory creation.
#include "web/myweb.h"

#include "modal.h"
#include "tempdir.h"

#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

class EquivalenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = TMyWeb::MessageBoxHook;
        TMyWeb::MessageBoxHook = [this](const ShortString &text) {
            boxes << text.toQString();
        };
        root = dir.path().toUtf8() + "/site/";
        web.setURLEquivalence("http://srv/docs/");
        web.setLocalEquivalence(ShortString(root));
    }
    void TearDown() override { TMyWeb::MessageBoxHook = saved; }

    std::function<void(const ShortString &)> saved;
    QStringList boxes;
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
    } cases[] = {
        {"http://srv/docs/a/b.html", "a/b.htm", {"Extension changed to .htm"}},
        {"http://srv/docs/a/b.htm", "a/b.htm", {}},
        {"http://srv/docs/c.HTML", "c.HTML", {}},
        {"http://srv/docs/d.html?x=1", "d.htm", {"Extension changed to .htm"}},
        {"http://srv/docs/deep/er/e.txt", "deep/er/e.txt", {}},
        {"http://other/docs/a.html", "-", {"No Equivalence it's seem"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.constData());
        boxes.clear();
        const QByteArray result = web.LocalFromURL(ShortString(c.url)).toByteArray();
        EXPECT_EQ(result, c.local == "-" ? QByteArray() : root + c.local);
        EXPECT_EQ(boxes, c.boxes);
    }
    EXPECT_TRUE(dir.exists("site/a"));
    EXPECT_TRUE(dir.exists("site/deep/er"));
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
        boxes.clear();
        EXPECT_EQ(web.URLFromLocal(ShortString(c.local)).toByteArray(), c.url)
            << c.local.constData();
        EXPECT_EQ(boxes, c.boxes);
    }
    EXPECT_FALSE(dir.exists("site/a")); // no directory is made this way
}

// The equivalence is a prefix: a name that holds it elsewhere, climbs out of it or would be cut
// is refused in both directions, and no directory is made for it.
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
        boxes.clear();
        const ShortString result = c.toLocal ? web.LocalFromURL(ShortString(c.name))
                                             : web.URLFromLocal(ShortString(c.name));
        EXPECT_TRUE(result.isEmpty());
        EXPECT_EQ(boxes, QStringList({c.box}));
    }
    EXPECT_FALSE(dir.exists("outside"));
    EXPECT_FALSE(dir.exists("site")) << "no directory for a refused name";
    // Climbing down and up again stays inside.
    EXPECT_EQ(web.LocalFromURL("http://srv/docs/a/../b.htm").toByteArray(), root + "a/../b.htm");
}

TEST_F(EquivalenceTest, EmptyEquivalenceNeverMatches)
{
    web.setURLEquivalence("");
    web.setLocalEquivalence("");
    EXPECT_TRUE(web.LocalFromURL("http://srv/docs/a.htm").isEmpty());
    EXPECT_TRUE(web.URLFromLocal(ShortString(root + "a.htm")).isEmpty());
    EXPECT_EQ(boxes, QStringList({"No Equivalence it's seem", "No Equivalence it's seem"}));
}

// The default box is a modal message box with OK, showing the text unchanged.
TEST_F(EquivalenceTest, DefaultMessageBox)
{
    TMyWeb::MessageBoxHook = saved;
    ModalAnswerer answerer(ModalAnswerer::pressButton(QMessageBox::Ok));
    EXPECT_TRUE(web.URLFromLocal("/nowhere").isEmpty());
    EXPECT_TRUE(answerer.answered());
    EXPECT_EQ(answerer.text(), "No Equivalence it's seem");
    EXPECT_EQ(answerer.title(), "Sitelark") << "the application's title";
}
