// TMyWeb against a scripted loopback server: the exact requests, the response reading, the
// failures.
#include "scriptedserver.h"
#include "webprobe.h"

#include "filesizelimit.h"
#include "heldresolver.h"
#include "loopback.h"
#include "platform/core/windowmessage.h"
#include "readonlyfile.h"
#include "tempdir.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A complete 200 header with no content length, so a body appended to it ends when the server
// closes the connection. The table of PiecesCases further down is also built from it at start-up;
// objects of one source file are initialised in their order of definition, so this line has to
// stay above that table.
const QByteArray Ok = "HTTP/1.0 200 Document follows\r\nContent-type: text/html\r\n\r\n";

// The resolver is static state of TStarSock, shared by the whole process, while the folder belongs
// to one test. GoogleTest builds a new fixture for each test, so files never pass from one test to
// the next, but the cases looped over within a test do share the folder.
class MyWebTest : public ::testing::Test
{
protected:
    // LocalOnlyResolver keeps the lookups away from the real network. A test may install a
    // resolver of its own in its body, as HostNamesBeginningWithADigitAreLookedUp does; that is
    // harmless to its successors because TearDown clears whatever is set, and the next SetUp
    // starts over.
    void SetUp() override { TStarSock::setResolver(LocalOnlyResolver); }
    void TearDown() override { TStarSock::setResolver({}); }

    // Runs one download to its end. The ASSERT inside returns from this helper and not from the
    // test that called it, so after a failed run the caller goes on with its own checks and must
    // not rely on there being a report.
    void get(WebProbe &web, const QByteArray &url, const QString &local)
    {
        web.setMyWeb_URL(ShortString(url));
        web.setLocalFile(ShortString::fromQString(local));
        ASSERT_TRUE(web.run(TMyWebAction::Get));
    }

    // The folder's names: a download leaves no temporary file behind.
    QStringList names() const
    {
        // Hidden entries are listed too, so a temporary file whose name begins with a dot would
        // also make the comparison fail.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    TempDir dir;
};

// The line after the request line of every request to `server`.
QByteArray hostLine(const ScriptedServer &server)
{
    // The port is part of the expected line, which fits a server on a port other than 80. For the
    // scheme's own port the header carries the name alone, as HostHeaderNamesTheOrigin checks.
    return "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";
}

// A server that reads the request (up to the end that marks it) and answers with `pieces`, one
// at a time.
ScriptedServer::Script answer(QList<QByteArray> pieces, QByteArray end = "\r\n\r\n\r\n")
{
    // The pieces and the end mark are captured by value because the script runs after this
    // function has returned. The default mark is three line ends: a Get closes its header block
    // with a blank line and adds one more line end. A Request sends no such extra line end, so its
    // tests pass a mark of two.
    return [pieces, end](ScriptedConnection &c) {
        c.readUntil(end, 3000);
        c.sendPieces(pieces);
    };
}

} // namespace

TEST_F(MyWebTest, GetRequestBytesWithAndWithoutCredentials)
{
    // The user code is given already encoded and goes into the line as it stands. An empty one
    // leaves out the whole Authorization line, not just its value.
    struct Case
    {
        QByteArray userCode, expected;
    } cases[] = {
        {"", "User-Agent: SITElark/1.0\r\n\r\n\r\n"},
        {"YWxpY2U6czNjcmV0",
         "Authorization: Basic YWxpY2U6czNjcmV0\r\nUser-Agent: SITElark/1.0\r\n\r\n\r\n"},
    };
    for (const Case &c : cases) {
        ScriptedServer server(answer({Ok + "body"}));
        WebProbe web;
        web.setUserCode(ShortString(c.userCode));
        get(web, server.url("/dir/page.html"), dir.file("page.html"));
        // The comparison covers the whole request, so it fixes the order of the lines as well:
        // Host first, then Authorization if there is one, then User-Agent.
        EXPECT_EQ(server.received(),
                  "GET /dir/page.html HTTP/1.0\r\n" + hostLine(server) + c.expected);
        EXPECT_EQ(web.RemoteFile().toByteArray(), "/dir/page.html");
        EXPECT_EQ(dir.read("page.html"), "body");
        EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
        // The text begins with a blank because the reason is taken from right behind the status
        // code, its separator included; the word Code and the number are then appended.
        EXPECT_EQ(web.last().text, " Document follows Code200");
        EXPECT_EQ(web.Status(), MyWebInfo::Available);
        // Success stays false after a download that went well, whereas the uploads below set it.
        // The result of a Get has to be read from its last report.
        EXPECT_FALSE(web.Success());
    }
}

TEST_F(MyWebTest, PutHeaderBlockAndChunks)
{
    // The sizes sit around the 255 bytes that go out as one chunk. 256 bytes make a chunk of 255
    // and one of 1; 510 bytes make exactly two, with no empty chunk after them; an empty file
    // makes none.
    struct Case
    {
        int size;
        QByteArray userCode;
        std::vector<int> chunks;
    } cases[] = {
        {0, "", {}},
        {255, "", {255}},
        {256, "YWxpY2U6czNjcmV0", {255, 1}},
        {510, "", {255, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        QByteArray content(c.size, '\0');
        // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so a
        // lost, doubled or swapped chunk changes the content. It also puts a zero byte into the
        // body: at i = 219 the sum is 1536, which is 6 times 256.
        for (int i = 0; i < c.size; ++i)
            content[i] = char(i * 7 + 3);
        const QString local = dir.write("up.html", content);
        // An answer within the pause would stop the (empty) body: answer once it is announced,
        // however long the pause takes on a loaded machine.
        std::atomic<bool> sized = false;
        // The script reads the flag while the component's event sets it, hence the atomic. For a
        // body with content, readCount already waits until header and body are complete; with an
        // empty file the header is the entire request, and the loop below does the waiting.
        ScriptedServer server([&](ScriptedConnection &conn) {
            conn.readCount(conn.readUntil("\r\n\r\n").indexOf("\r\n\r\n") + 4 + c.size);
            // The wait has an upper bound, so an upload that never announces its size makes the
            // checks fail instead of hanging the server.
            for (int waited = 0; c.size == 0 && !sized && waited < 15000; waited += 10)
                conn.pause(10);
            conn.send("HTTP/1.1 201 Created\r\n\r\n");
        });
        WebProbe web;
        // The probe's own handler is fetched before it is replaced and then called from the new
        // one. Without that call nothing would be recorded, and the checks on web.reports would
        // have nothing to look at.
        const TMyWebInfoEvent record = web.OnMyWebInfo();
        web.setOnMyWebInfo(
            [&sized, record](QObject *sender, MyWebInfo info, const ShortString &text) {
                record(sender, info, text);
                if (info == MyWebInfo::WebSize)
                    sized = true;
            });
        // Unlike the Get, the upload places Authorization after its content lines, and its header
        // block ends with a single blank line. A further line end here would be counted as the
        // first bytes of the body.
        QByteArray header =
            "PUT /site/up.html HTTP/1.0\r\n" + hostLine(server) +
            "Content-Type: text/html\r\nContent-Length: " + QByteArray::number(c.size) + "\r\n";
        if (!c.userCode.isEmpty())
            header += "Authorization: Basic " + c.userCode + "\r\n";
        header += "User-Agent: SITElark/1.0\r\n\r\n";
        web.setUserCode(ShortString(c.userCode));
        web.setMyWeb_URL(ShortString(server.url("/site/up.html")));
        web.setLocalFile(ShortString::fromQString(local));
        ASSERT_TRUE(web.run(TMyWebAction::Put));
        EXPECT_EQ(server.received(), header + content);
        std::vector<int> chunks; // the traces of the body, before the response's
        // Pieces of the response are traced as TraceOut just like chunks of the upload. The first
        // "Error Code" trace marks the start of the response, so counting stops there.
        for (const Report &r : web.reports) {
            if (r.info == MyWebInfo::TraceIn && r.text.startsWith("Error Code"))
                break;
            if (r.info == MyWebInfo::TraceOut)
                chunks.push_back(int(r.text.size()));
        }
        EXPECT_EQ(chunks, c.chunks);
        // The size is reported for an empty file too, as "0". The server script above depends on
        // that report.
        EXPECT_TRUE(web.has(MyWebInfo::WebSize, QByteArray::number(c.size)));
        EXPECT_TRUE(web.Success());
        EXPECT_EQ(web.BytesTransferred(), c.size);
        EXPECT_EQ(web.last().info, MyWebInfo::Created);
        EXPECT_EQ(web.last().text, " Created Code201");
    }
}

// The socket takes part of a chunk when the peer reads slowly: the rest goes next, in order.
TEST_F(MyWebTest, PartialSendsKeepTheOrder)
{
    // 8 MiB is more than the buffers between the two sides are meant to hold while the server
    // pauses, which is what forces partial sends.
    QByteArray content(8 << 20, '\0');
    // The first term alone would repeat every 256 bytes and hide a block put in the wrong place.
    // The second changes every 512 bytes: byte 0 is 0, while byte 512, whose first term also ends
    // in 0, becomes 1.
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * 31) ^ (i >> 9));
    const QString local = dir.write("big.html", content);
    ScriptedServer server(
        [&](ScriptedConnection &conn) {
            // Only the end of the header is awaited here. Leaving the rest of the body unread
            // during the pause is what makes the client's socket fill up.
            conn.readUntil("\r\n\r\n");
            conn.pause(700); // the client keeps sending until its buffers are full
            // Some of the body may have arrived together with the header, so the target is a
            // total: the position of the blank line, its 4 bytes and the length of the content.
            conn.readCount(conn.received().indexOf("\r\n\r\n") + 4 + content.size());
            conn.send("HTTP/1.0 200 OK\r\n\r\n");
        },
        4096);
    WebProbe web;
    web.setMyWeb_URL(ShortString(server.url("/big.html")));
    web.setLocalFile(ShortString::fromQString(local));
    ASSERT_TRUE(web.run(TMyWebAction::Put, 20000));
    const QByteArray received = server.received();
    EXPECT_EQ(received.mid(received.indexOf("\r\n\r\n") + 4), content);
    EXPECT_TRUE(web.Success());
}

namespace {

// A response in the pieces the server sends it, and what the download makes of it.
struct PiecesCase
{
    // The name labels a failure through SCOPED_TRACE. The remaining fields hold what is sent and,
    // in order, the expected file content, the kind of the last report and its text.
    const char *name;
    QList<QByteArray> pieces;
    QByteArray file;
    MyWebInfo result;
    QByteArray resultText;
};

// The cuts fall inside a header name, between two lines and inside the closing blank line, so the
// end of the header must be searched for in what has been collected and not in the latest piece.
// Code 202 ends as NoError with the file written: a code without an entry of its own is still
// judged by its class.
const PiecesCase PiecesCases[] = {
    {"header and body in one piece",
     {Ok + "<p>hi</p>"},
     "<p>hi</p>",
     MyWebInfo::Accepted,
     " Document follows Code200"},
    {"header without body", {Ok}, "", MyWebInfo::Accepted, " Document follows Code200"},
    {"header in two pieces",
     {"HTTP/1.0 200 Document follows\r\nContent-", "type: text/html\r\n\r\nbody"},
     "body",
     MyWebInfo::Accepted,
     " Document follows Code200"},
    {"header in three pieces, the middle without a status line",
     {"HTTP/1.0 200 Document follows\r\n", "Content-type: text/html\r\nX-Pad: 1\r\n", "\r\nthree"},
     "three",
     MyWebInfo::Accepted,
     " Document follows Code200"},
    {"end of header split between LF and CR LF",
     {"HTTP/1.0 200 Document follows\r\nContent-type: text/html\r\n", "\r\nafter"},
     "after",
     MyWebInfo::Accepted,
     " Document follows Code200"},
    {"end of header split between LF CR and LF",
     {"HTTP/1.0 200 Document follows\r\nContent-type: text/html\r\n\r", "\nafter"},
     "after",
     MyWebInfo::Accepted,
     " Document follows Code200"},
    {"a long header over many pieces",
     {"HTTP/1.0 200 Document follows\r\n" + QByteArray(300, 'x') + "\r\n" +
      "Content-type: text/html\r\n" + QByteArray(600, 'y') + "\r\n\r\n" + QByteArray(700, 'z')},
     QByteArray(700, 'z'),
     MyWebInfo::Accepted,
     " Document follows Code200"},
    {"code 202 is not in the table",
     {"HTTP/1.0 202 Accepted\r\n\r\nqueued"},
     "queued",
     MyWebInfo::NoError,
     " Accepted Code202"},
};

} // namespace

TEST_F(MyWebTest, ResponsePieces)
{
    for (const PiecesCase &c : PiecesCases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(answer(c.pieces));
        WebProbe web;
        // The earlier content is longer than several of the bodies. A download that wrote over its
        // beginning would leave a tail: "body" has 4 bytes, "old content" has 11.
        dir.write("out.html", "old content");
        get(web, server.url("/x.html"), dir.file("out.html"));
        EXPECT_EQ(dir.read("out.html"), c.file);
        EXPECT_EQ(web.last().info, c.result);
        EXPECT_EQ(web.last().text, c.resultText);
        // The count covers the body and leaves out the header, even when both arrive in one piece:
        // for "<p>hi</p>" it is 9.
        EXPECT_EQ(web.BytesTransferred(), c.file.size());
        // The pieces are joined before the search because one case cuts the header name itself in
        // two. The trace expected below has two blanks after the colon: the value keeps the one
        // that separated it in the header.
        const bool hasType = c.pieces.join().contains("Content-type: text/html");
        EXPECT_EQ(web.has(MyWebInfo::TraceIn, "Content-type:  text/html"), hasType);
    }
}

// Every piece after the header parses the stored header again: the traces come per piece.
TEST_F(MyWebTest, HeaderTracesRepeatForEveryBodyPiece)
{
    // The announced length has to match the three body pieces, 3 + 3 + 3 = 9 bytes. With another
    // number the download would end as an error, as the cases of
    // DownloadReplacesTheFileOnlyWhenCompleteAndSuccessful show.
    ScriptedServer server(answer({"HTTP/1.0 200 Document follows\r\nContent-Type: text/html\r\n"
                                  "Content-length: 9\r\n"
                                  "WWW-Authenticate: Basic realm=\"Zone\"\r\n\r\n",
                                  "one", "two", "six"}));
    WebProbe web;
    get(web, server.url("/x"), dir.file("out"));
    EXPECT_EQ(dir.read("out"), "onetwosix");
    // The piece that completes the header, then three body pieces.
    EXPECT_EQ(web.only(MyWebInfo::TraceIn).size(), 2 + 4 * 3);
    EXPECT_TRUE(web.has(MyWebInfo::TraceIn, "Error Code : 200"));
    EXPECT_TRUE(web.has(MyWebInfo::TraceIn, "Reason:  Document follows"));
    EXPECT_TRUE(web.has(MyWebInfo::TraceIn, "Content-length:  9"));
    EXPECT_EQ(web.only(MyWebInfo::TraceOut).size(), 4 + 4); // realm and piece, each time
    // The realm is reported without the quotation marks it has in the header.
    EXPECT_TRUE(web.has(MyWebInfo::TraceOut, "Authenticate:Zone"));
    // "Content-Type: " with a capital T is not the header the component reads.
    for (const Report &r : web.reports)
        EXPECT_FALSE(r.text.startsWith("Content-type:"));
}

TEST_F(MyWebTest, MalformedResponsesAreProtocolErrors)
{
    // Several numbers are picked to catch a careless conversion: 65736 is 65536 + 200 and would
    // pass for 200 if cut to 16 bits, and 99999999999 does not fit into 32 bits. The two differing
    // lengths are spelled with different capitals, so that header must be recognised in either
    // form.
    struct Case
    {
        const char *name;
        QByteArray response;
    } cases[] = {
        {"status code not a number", "HTTP/1.0 2OO OK\r\n\r\nbody"},
        {"no code at all", "HTTP/1.0\r\n\r\nbody"},
        {"content length not a number", "HTTP/1.0 200 OK\r\nContent-length: lots\r\n\r\nbody"},
        {"header without end", "HTTP/1.0 200 OK\r\n" + QByteArray(70000, 'h')},
        {"status wider than three digits", "HTTP/1.0 65736 OK\r\n\r\nbody"},
        {"status of two digits", "HTTP/1.0 20 OK\r\n\r\nbody"},
        {"negative content length", "HTTP/1.0 200 OK\r\nContent-length: -5\r\n\r\nbody"},
        {"content length beyond 32 bits",
         "HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\nbody"},
        {"no status line", "220 mail.example ESMTP\r\n\r\nbody"},
        {"two different content lengths",
         "HTTP/1.0 200 OK\r\nContent-Length: 9\r\ncontent-length: 4\r\n\r\nbody"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(answer({c.response}));
        WebProbe web;
        dir.write("bad.html", "old page");
        get(web, server.url("/x"), dir.file("bad.html"));
        // A failed run inside get() does not end this test, and last() needs at least one report,
        // so the loop stops here if there is none.
        ASSERT_FALSE(web.reports.empty());
        EXPECT_TRUE(web.last().error);
        EXPECT_EQ(web.last().info, MyWebInfo::ProtocolError);
        // A header that is complete but wrong leaves the status at ProtocolError. When instead the
        // connection closes before a header is complete, the status returns to Available, as
        // NoResponseIsAProtocolError checks.
        EXPECT_EQ(web.Status(), MyWebInfo::ProtocolError);
        EXPECT_EQ(dir.read("bad.html"), "old page");
        EXPECT_EQ(names(), QStringList({"bad.html"}));
    }
}

// Whatever ends a download, the local file is either as it was or the complete body of a 2xx.
TEST_F(MyWebTest, DownloadReplacesTheFileOnlyWhenCompleteAndSuccessful)
{
    // The length of the body and the number in the header below belong together; changing one of
    // them alone turns the successful cases into failures.
    const QByteArray body(3000, 'n');
    const QByteArray announced = "HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n";
    // For each ending: whether a page was there before, whether the new body must have taken its
    // place, whether the last report comes as an error, and its kind. A ReadError appears with
    // both values of error: true when the server closes too early, false when it resets the
    // connection.
    struct Case
    {
        const char *name;
        ScriptedServer::Script script;
        bool existed;
        bool replaced;
        bool error;
        MyWebInfo last;
    } cases[] = {
        {"complete by its length", answer({announced + body}), true, true, false,
         MyWebInfo::Accepted},
        {"complete by the close", answer({"HTTP/1.0 200 OK\r\n\r\n" + body}), true, true, false,
         MyWebInfo::Accepted},
        {"a new file", answer({announced + body}), false, true, false, MyWebInfo::Accepted},
        {"202 is a success", answer({"HTTP/1.0 202 Accepted\r\n\r\n" + body}), true, true, false,
         MyWebInfo::NoError},
        {"closed after 1,000 of 100,000 bytes",
         answer({"HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + body.left(1000)}), true,
         false, true, MyWebInfo::ReadError},
        {"reset within the body",
         [&](ScriptedConnection &c) {
             c.readUntil("\r\n\r\n\r\n", 3000);
             c.send(announced + body.left(1500));
             // The pause gives the client time to take in the first 1500 of the 3000 bytes. A
             // reset can discard data the receiver has not read yet, and then the failure would
             // not fall inside the body.
             c.pause(100);
             c.reset();
         },
         true, false, false, MyWebInfo::ReadError},
        {"404 page", answer({"HTTP/1.1 404 Not Found\r\n\r\n<h1>404</h1>"}), true, false, false,
         MyWebInfo::NotFound},
        {"404 page, no file before", answer({"HTTP/1.1 404 Not Found\r\n\r\n<h1>404</h1>"}), false,
         false, false, MyWebInfo::NotFound},
        {"401 page", answer({"HTTP/1.0 401 Unauthorized\r\n\r\nlogin first"}), true, false, false,
         MyWebInfo::Unauthorized},
        {"304", answer({"HTTP/1.0 304 Not Modified\r\n\r\n"}), true, false, false,
         MyWebInfo::NotModified},
        {"longer than its length", answer({announced + body + "extra"}), true, false, true,
         MyWebInfo::ProtocolError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so the page of the previous case is removed first. Otherwise
        // a case that starts without a file would find one.
        QFile::remove(dir.file("page.html"));
        if (c.existed)
            dir.write("page.html", "old page");
        ScriptedServer server(c.script);
        WebProbe web;
        get(web, server.url("/page.html"), dir.file("page.html"));
        EXPECT_EQ(web.last().error, c.error);
        EXPECT_EQ(web.last().info, c.last);
        if (c.replaced) {
            EXPECT_EQ(dir.read("page.html"), body);
        } else if (c.existed) {
            EXPECT_EQ(dir.read("page.html"), "old page");
        }
        // The page is the only name allowed, and for a failed download without an earlier file the
        // folder must be empty. This catches a fragment under the final name as well as a leftover
        // temporary file.
        EXPECT_EQ(names(), c.existed || c.replaced ? QStringList({"page.html"}) : QStringList());
    }
}

TEST_F(MyWebTest, ReplacedFileKeepsItsModeAndANewOneFollowsTheUmask)
{
    // The umask belongs to the whole process. It is fixed at 022 so that the mode of a new file is
    // known in advance, 0666 without 022 giving 0644, and put back after the loop. The loop uses
    // EXPECT throughout; an ASSERT in it could return with the changed mask still in force.
    const mode_t mask = ::umask(022);
    struct Case
    {
        const char *name;
        QFileDevice::Permissions before; // none: no file before
        QFileDevice::Permissions after;
    } cases[] = {
        {"served page",
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
             QFileDevice::ReadOther,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
             QFileDevice::ReadOther},
        {"private file", QFileDevice::ReadOwner | QFileDevice::WriteOwner,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner},
        {"new file",
         {},
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
             QFileDevice::ReadOther},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.file("m.html"));
        // An empty set of permissions converts to false, which selects the case without an earlier
        // file.
        if (c.before) {
            dir.write("m.html", "old");
            QFile::setPermissions(dir.file("m.html"), c.before);
        }
        ScriptedServer server(answer({Ok + "new"}));
        WebProbe web;
        get(web, server.url("/m.html"), dir.file("m.html"));
        EXPECT_EQ(dir.read("m.html"), "new");
        const auto permissions = QFile::permissions(dir.file("m.html"));
        // Qt also reports what the current user may do, and that depends on who runs the test.
        // Those three flags are masked out so that owner, group and others are left to compare.
        EXPECT_EQ(permissions &
                      ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                  c.after);
    }
    ::umask(mask);

    // A link is followed: its target gets the page, the link stays a link.
    dir.write("target.html", "old");
    // Replacing a file by renaming another one over it would replace the link itself. The two
    // checks at the end tell that apart: the link must still be one, and the new page must be
    // found under the target's name.
    QFile::link(dir.file("target.html"), dir.file("link.html"));
    ScriptedServer server(answer({Ok + "through the link"}));
    WebProbe web;
    get(web, server.url("/l.html"), dir.file("link.html"));
    EXPECT_TRUE(QFileInfo(dir.file("link.html")).isSymLink());
    EXPECT_EQ(dir.read("target.html"), "through the link");
}

// A target that cannot be opened for writing is refused once, before anything is written.
TEST_F(MyWebTest, ReadOnlyTargetIsRefusedOnce)
{
    ReadOnlyFile target(dir.file("ro.html"), "read only page");
    // A user with enough rights can write to a file marked read-only. Asserting the refusal first
    // keeps the test from judging the component on a file it could in fact open.
    ASSERT_TRUE(target.refusesWrites());
    // The body comes in two pieces after the header, so a component that tried the file again for
    // each piece would report FileOpen more than once.
    ScriptedServer server(answer({Ok, QByteArray(300, 'a'), QByteArray(300, 'b')}));
    WebProbe web;
    get(web, server.url("/ro.html"), dir.file("ro.html"));
    EXPECT_EQ(web.only(MyWebInfo::FileOpen).size(), 1u);
    EXPECT_TRUE(web.last().error);
    EXPECT_EQ(web.last().info, MyWebInfo::FileOpen);
    EXPECT_EQ(dir.read("ro.html"), target.content());
    EXPECT_EQ(names(), QStringList({"ro.html"}));
}

// Nothing that reads as an HTTP response: a protocol failure, never a result.
TEST_F(MyWebTest, NoResponseIsAProtocolError)
{
    // None of these answers contains a blank line made of CR LF pairs, so the header never counts
    // as finished. That includes the last one, which would look complete to a reader that accepted
    // bare line feeds.
    struct Case
    {
        const char *name;
        QByteArray answer;
    } cases[] = {
        {"empty answer", ""},
        {"a banner", "SSH-2.0-OpenSSH_9.2\r\n"},
        {"closed inside the header", "HTTP/1.0 200 OK\r\nContent-type: text/html\r\n"},
        {"bare line feeds", "HTTP/1.0 200 OK\nContent-type: text/html\n\nbody"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("none.html", "old page");
        ScriptedServer server([&](ScriptedConnection &conn) {
            conn.readUntil("\r\n\r\n\r\n");
            conn.send(c.answer);
        });
        WebProbe web;
        get(web, server.url("/x"), dir.file("none.html"));
        // The disconnection is still reported, with an empty text, and the protocol error follows
        // it as the last report.
        EXPECT_TRUE(web.has(MyWebInfo::DoDisconnected, ""));
        EXPECT_TRUE(web.last().error);
        EXPECT_EQ(web.last().info, MyWebInfo::ProtocolError);
        EXPECT_TRUE(web.only(MyWebInfo::NoError).empty());
        EXPECT_EQ(dir.read("none.html"), "old page");
        EXPECT_EQ(names(), QStringList({"none.html"}));
        EXPECT_EQ(web.Status(), MyWebInfo::Available);
    }
}

// A refused connection ends at once with a socket error: nothing was connected.
TEST_F(MyWebTest, RefusedConnectionIsASocketError)
{
    // Declared outside the loop so that one object holds the port for both passes.
    const RefusingPort refusing;
    const std::uint16_t port = refusing.port();
    for (const bool viaProxy : {false, true}) {
        SCOPED_TRACE(viaProxy ? "proxy port with no listener" : "server port with no listener");
        WebProbe web;
        // In the proxy pass the URL names a different host and no port. The refusal can then come
        // only from the proxy's address, which is the one that must be connected.
        web.setMyWeb_URL(viaProxy
                             ? ShortString("http://localhost/x")
                             : ShortString("http://127.0.0.1:" + QByteArray::number(port) + "/x"));
        // The proxy's address and port are set in both passes; this switch alone decides whether
        // they are used.
        web.setUseProxy(viaProxy);
        web.setProxy("127.0.0.1");
        web.setProxyPort(ShortString::number(port));
        web.setLocalFile(ShortString::fromQString(dir.file("x")));
        ASSERT_TRUE(web.run(TMyWebAction::Get, 5000)) << "no waiting for a time-out";
        EXPECT_TRUE(web.only(MyWebInfo::ServerConnected).empty());
        EXPECT_TRUE(web.only(MyWebInfo::WriteError).empty());
        EXPECT_TRUE(web.last().error);
        EXPECT_EQ(web.last().info, MyWebInfo::SocketError);
        // The text is a blank and the address that was tried. For a failed lookup there is no
        // address, and only the blank remains, as LookupFailuresAreInvalidServer expects.
        EXPECT_EQ(web.last().text, " 127.0.0.1");
        EXPECT_FALSE(dir.exists("x"));
    }
}

TEST_F(MyWebTest, LookupFailuresAreInvalidServer)
{
    WebProbe web;
    // The top-level name "invalid" is reserved and belongs to no real host, so the lookup has
    // nothing to find.
    web.setMyWeb_URL("http://nowhere.invalid/x");
    ASSERT_TRUE(web.run(TMyWebAction::Get));
    EXPECT_TRUE(web.last().error);
    EXPECT_EQ(web.last().info, MyWebInfo::InvalidServer);
    EXPECT_EQ(web.last().text, " ");

    // A lookup held for half a minute, cancelled from the message loop it keeps running: the
    // transfer ends while it is still held.
    HeldResolver held;
    TStarSock::setResolver(held.resolver());
    // The timer can fire only if the message loop runs while the lookup is held. Should the
    // component block instead, the cancel would come too late and returned() below would be true.
    QTimer::singleShot(30, [&] { web.setAction(TMyWebAction::Cancel); });
    ASSERT_TRUE(web.run(TMyWebAction::Get));
    EXPECT_FALSE(held.returned()) << "the transfer waited for the lookup";
    EXPECT_EQ(web.last().info, MyWebInfo::InvalidServer);
    // The component must not still count itself as inside a blocking call once the cancelled
    // transfer has ended.
    EXPECT_FALSE(web.BlockingCall());
}

TEST_F(MyWebTest, UnauthorizedDuringThePauseSendsNoBody)
{
    const QString local = dir.write("secret.html", QByteArray(1000, 'b'));
    ScriptedServer server([](ScriptedConnection &c) {
        c.readUntil("\r\n\r\n");
        // The refusal goes out as soon as the header block has been read. An upload pauses between
        // header and body, and this answer has to arrive within that pause.
        c.send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Upload area\"\r\n\r\n"
               "<html>401</html>");
        c.readFor(600); // long enough for a body to show up
    });
    WebProbe web;
    web.setMyWeb_URL(ShortString(server.url("/private/secret.html")));
    web.setLocalFile(ShortString::fromQString(local));
    ASSERT_TRUE(web.run(TMyWebAction::Put));
    // The refusal is reported twice, and the second report may come after run() has returned, so
    // it is waited for. What the server received is looked at only afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.only(MyWebInfo::Unauthorized).size() == 2; }));
    const QByteArray received = server.received();
    EXPECT_TRUE(received.endsWith("User-Agent: SITElark/1.0\r\n\r\n")) << received.constData();
    EXPECT_TRUE(web.has(MyWebInfo::TraceOut, "Authenticate:Upload area"));
    EXPECT_TRUE(web.has(MyWebInfo::Unauthorized, " Unauthorized Code401"));
    // The size is announced right before the body, so its absence shows that the body was never
    // started.
    EXPECT_TRUE(web.only(MyWebInfo::WebSize).empty());
    EXPECT_FALSE(web.Success());
}

// A full disk ends the download at the piece that did not fit, or at the last write; the old
// file stays.
TEST_F(MyWebTest, FullDiskKeepsTheOldFile)
{
    // The limit is the largest size a file may grow to. 200000 bytes pass 65536 while the body is
    // still coming in; the 5 bytes of "small" fit into a buffer, so a limit of 0 shows up only
    // when that buffer is written out.
    struct Case
    {
        const char *name;
        QByteArray body;
        rlim_t limit;
    } cases[] = {{"full within the body", QByteArray(200000, 'f'), 64 * 1024},
                 {"full at the last write", "small", 0}};
    const QByteArray old(100000, 'o');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("full.html", old);
        ScriptedServer server(answer({Ok + c.body}));
        WebProbe web;
        {
            // The limit is confined to this block and lifted at its end. The old file is written
            // before it starts, since its 100000 bytes would exceed either limit.
            FileSizeLimit full(c.limit);
            get(web, server.url("/x"), dir.file("full.html"));
        }
        EXPECT_EQ(web.only(MyWebInfo::FileWrite).size(), 1u);
        EXPECT_EQ(web.last().info, MyWebInfo::FileWrite);
        EXPECT_EQ(web.last().text, dir.file("full.html").toUtf8() + ": file too large")
            << "the file and the system's reason";
        EXPECT_TRUE(web.only(MyWebInfo::Accepted).empty());
        // Comparing inside EXPECT_TRUE keeps 100000 bytes out of the message if the check fails.
        EXPECT_TRUE(dir.read("full.html") == old);
        EXPECT_EQ(names(), QStringList({"full.html"}));
    }
}

// A cancelled download leaves nothing open that the next download could write into.
TEST_F(MyWebTest, CancelledDownloadDoesNotLeakItsFile)
{
    // Sends the header and part of a body, then holds the connection open, so the download is
    // still unfinished when the cancel comes.
    ScriptedServer stalled([](ScriptedConnection &c) {
        c.readUntil("\r\n\r\n\r\n");
        c.send(Ok + "partial");
        c.readFor(500);
    });
    WebProbe web;
    web.setMyWeb_URL(ShortString(stalled.url("/a")));
    web.setLocalFile(ShortString::fromQString(dir.file("a.html")));
    web.setAction(TMyWebAction::Get);
    // Waiting for the trace of the body makes sure the download has begun to take in content;
    // cancelling earlier would leave no file to clean up and test nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.has(MyWebInfo::TraceOut, "partial"); }));
    web.setAction(TMyWebAction::Cancel);

    // Checked directly after the cancel, without running the message loop, so the clean-up has to
    // be done by the time setAction returns.
    EXPECT_FALSE(dir.exists("a.html")) << "a fragment is never left";

    ScriptedServer next(answer({Ok + "second"}));
    get(web, next.url("/b"), dir.file("b.html"));
    EXPECT_EQ(dir.read("b.html"), "second");
    EXPECT_EQ(names(), QStringList({"b.html"}));
}

namespace {
// While set, a sync of a file waits (at most two seconds) until it is cleared: a sync as slow as
// a large file's on a slow disk.
std::atomic<bool> holdFileSyncs{false};
// Lets the watcher in the test tell that a sync is really being held, as opposed to the hold
// merely being switched on.
std::atomic<int> fileSyncsHeld{0}; // syncs waiting now
} // namespace

// Stands in for the C library's fsync to hold the syncs of files.
extern "C" int fsync(int fd)
{
    // RTLD_NEXT asks for the next definition after this one, which is the library's. Calling fsync
    // by name here would call this function again without end. The static makes the search happen
    // once.
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat info
    {
    };
    // The flag is tested first, so outside the one test that sets it the call passes straight
    // through. The check for a regular file lets the sync of a folder go on unhindered.
    if (holdFileSyncs && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        ++fileSyncsHeld;
        // 2000 steps of 1000 microseconds make the limit of two seconds. If the sync ran on the
        // thread of the message loop, the timer that clears the flag could not fire, and without
        // the limit the program would hang.
        for (int waited = 0; holdFileSyncs && waited < 2000; ++waited)
            ::usleep(1000);
        --fileSyncsHeld;
    }
    return real(fd);
}

// The sync of a finished download lets the message loop run; an abort meanwhile leaves the old
// file as it was and reports nothing more, and the next download works.
TEST_F(MyWebTest, DownloadSyncLetsTheLoopRunAndAnAbortKeepsTheOldFile)
{
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "aborted during the sync" : "left to finish");
        dir.write("held.html", "old");
        ScriptedServer server(answer({Ok + "new content"}));
        WebProbe web;
        web.setMyWeb_URL(ShortString(server.url("/x")));
        web.setLocalFile(ShortString::fromQString(dir.file("held.html")));
        bool committingDuringSync = false;
        QTimer watcher;
        watcher.setInterval(1);
        // Each tick returns until a sync is held. The first one that finds it notes the state,
        // cancels if this pass asks for it, and only then releases the sync, so the abort falls
        // inside the sync. Once the flag is cleared, later ticks do nothing.
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (fileSyncsHeld == 0 || !holdFileSyncs)
                return; // the timer only runs during a sync if the loop does
            committingDuringSync = web.State() == TransferState::Committing;
            if (abort)
                web.setAction(TMyWebAction::Cancel);
            holdFileSyncs = false;
        });
        watcher.start();
        // The hold is set before the download starts; otherwise a quick download could finish its
        // sync before the watcher had anything to see.
        holdFileSyncs = true;
        web.setAction(TMyWebAction::Get);
        const bool released = QTest::qWaitFor(
            [&] { return !holdFileSyncs && web.State() == TransferState::Idle; }, 5000);
        // If the wait ran out, the flag is still set. It is cleared before the ASSERT can leave
        // the test, so that syncs in later tests are not held.
        holdFileSyncs = false;
        ASSERT_TRUE(released) << "no timer ran while the file was synced";
        EXPECT_TRUE(committingDuringSync);
        if (abort) {
            EXPECT_EQ(dir.read("held.html"), "old");
            EXPECT_TRUE(web.only(MyWebInfo::DoDisconnected).empty());
            EXPECT_TRUE(web.only(MyWebInfo::Accepted).empty());
            EXPECT_EQ(names(), QStringList({"held.html"}));
            // The same component is used again for the same local file, which shows that the abort
            // left neither a busy state nor a blocked file behind.
            ScriptedServer next(answer({Ok + "second"}));
            get(web, next.url("/y"), dir.file("held.html"));
        }
        EXPECT_EQ(dir.read("held.html"), abort ? "second" : "new content");
        EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
        EXPECT_EQ(names(), QStringList({"held.html"}));
    }
}

TEST_F(MyWebTest, UnassignedEventsAreSkipped)
{
    ScriptedServer server(answer({Ok + "quiet"}));
    // With false the probe assigns no event handlers, so there are no reports to wait for and
    // run() is not used. The test watches the file and the status instead.
    WebProbe web(false);
    web.setMyWeb_URL(ShortString(server.url("/q")));
    web.setLocalFile(ShortString::fromQString(dir.file("sub/dir/q.html")));
    web.setAction(TMyWebAction::Get);
    // The status is Available before the start as well, so it proves nothing by itself; the
    // content of the file shows that the download took place.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return dir.read("sub/dir/q.html") == "quiet" && web.Status() == MyWebInfo::Available;
    }));
}

// A start while a transfer runs is refused and leaves that transfer alone.
TEST_F(MyWebTest, StartWhileBusy)
{
    ScriptedServer server([](ScriptedConnection &c) {
        c.readUntil("\r\n\r\n\r\n");
        // The interval between the two pieces keeps the transfer open long enough for the second
        // command to meet a busy component.
        c.sendPieces({"HTTP/1.0 200 Document follows\r\n", "\r\nrest"}, 300);
    });
    WebProbe web;
    web.setMyWeb_URL(ShortString(server.url("/busy")));
    web.setLocalFile(ShortString::fromQString(dir.file("busy.html")));
    web.setAction(TMyWebAction::Get);
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.Status() == MyWebInfo::Busy; }));
    web.setAction(TMyWebAction::Put);
    EXPECT_TRUE(web.has(MyWebInfo::AlreadyBusy, " 127.0.0.1", true));
    // The refused Put must not overwrite the current action, which still belongs to the running
    // download.
    EXPECT_EQ(web.Action(), TMyWebAction::Get);
    // Emptied so that the wait below is judged by what the running transfer reports after the
    // refusal.
    web.reports.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.finished(); }));
    EXPECT_EQ(dir.read("busy.html"), "rest");
    EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
}

TEST_F(MyWebTest, UploadFailuresBeforeSending)
{
    const QString exists = dir.write("e.html", "x");
    // In each case the report names the remote path, not the local file that could not be opened.
    // The server only listens, so one stray byte of a request would show up in received().
    struct Case
    {
        const char *name;
        QByteArray url;
        QString local;
        MyWebInfo info;
        QByteArray text;
    } cases[] = {
        {"no local file", "/u.html", QString(), MyWebInfo::FileOpen, " /u.html"},
        {"missing local file", "/u.html", dir.file("missing.html"), MyWebInfo::FileOpen,
         " /u.html"},
        {"local file is a folder", "/u.html", dir.mkdir("folder"), MyWebInfo::FileOpen, " /u.html"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([](ScriptedConnection &conn) { conn.readFor(300); });
        WebProbe web;
        web.setMyWeb_URL(ShortString(server.url(c.url)));
        web.setLocalFile(ShortString::fromQString(c.local));
        ASSERT_TRUE(web.run(TMyWebAction::Put));
        EXPECT_EQ(web.last().info, c.info);
        EXPECT_EQ(web.last().text, c.text);
        EXPECT_TRUE(server.received().isEmpty());
    }
}

// A file that cannot be opened for writing is refused, although the upload only reads it.
TEST_F(MyWebTest, ReadOnlyFileIsRefused)
{
    QString local = dir.write("ro.html", "read only");
    QFile::setPermissions(local, QFileDevice::ReadOwner);
    // Opening the file for reading and writing tests the refusal itself instead of who the user
    // is. If the open succeeds, the running executable takes the file's place, since Linux refuses
    // to open a program for writing while it runs.
    if (QFile probe(local); probe.open(QIODevice::ReadWrite)) {
        // As root permissions do not stop a write; a running program's image does.
        local = QCoreApplication::applicationFilePath();
        if (QFile image(local); image.open(QIODevice::ReadWrite))
            GTEST_SKIP() << "no file here refuses a write";
    }
    ScriptedServer server([](ScriptedConnection &conn) { conn.readFor(300); });
    WebProbe web;
    web.setMyWeb_URL(ShortString(server.url("/ro.html")));
    web.setLocalFile(ShortString::fromQString(local));
    ASSERT_TRUE(web.run(TMyWebAction::Put));
    EXPECT_TRUE(web.has(MyWebInfo::FileOpen, " /ro.html", true));
    EXPECT_TRUE(server.received().isEmpty());
}

TEST_F(MyWebTest, ServerChoice)
{
    // The test names have no address in the local resolver, so a valid URL gets as far as the
    // choice of server and then ends as InvalidServer, with nothing sent. Port 0 is traced as
    // written but stored as the scheme's own, 80 or 443. An address without a slash after the
    // host, or with its scheme in capitals, is a BadURL.
    struct Case
    {
        QByteArray url;
        bool useProxy;
        QByteArray proxyPort, noProxy;
        // The endpoint trace, then what the choice left in the component; an empty trace: the
        // start ended before it.
        QByteArray trace, server, remote;
        std::uint16_t port;
        MyWebInfo error;
    } cases[] = {
        {"http://web.test/", false, "", "", "Connect to Port : 80 Host: web.test", "web.test", "/",
         80, MyWebInfo::InvalidServer},
        {"http://web.test:81/a/b.html", false, "", "", "Connect to Port : 81 Host: web.test",
         "web.test", "/a/b.html", 81, MyWebInfo::InvalidServer},
        {"http://web.test:0/x", false, "", "", "Connect to Port : 0 Host: web.test", "web.test",
         "/x", 80, MyWebInfo::InvalidServer},
        {"http://web.test:81/a", true, "8080", "", "Connect to Port : 8080 Host: proxy.test",
         "proxy.test", "http://web.test:81/a", 8080, MyWebInfo::InvalidServer},
        {"http://web.test/a", true, "8080", "other,web.*", "Connect to Port : 80 Host: web.test",
         "web.test", "/a", 80, MyWebInfo::InvalidServer},
        {"http://web.test", false, "", "", "", "", "", 80, MyWebInfo::BadURL},
        {"HTTP://web.test/", true, "8080", "", "", "", "", 80, MyWebInfo::BadURL},
        {"ftp://web.test/", false, "", "", "", "", "", 80, MyWebInfo::BadURL},
        {"https://web.test/", false, "", "", "Connect to Port : 443 Host: web.test", "web.test",
         "/", 443, MyWebInfo::InvalidServer},
        {"https://web.test:0/x", false, "", "", "Connect to Port : 0 Host: web.test", "web.test",
         "/x", 443, MyWebInfo::InvalidServer},
        // Through the proxy's tunnel the server itself is asked for the path.
        {"https://web.test:8443/a", true, "8080", "", "Connect to Port : 8080 Host: proxy.test",
         "proxy.test", "/a", 8080, MyWebInfo::InvalidServer},
        {"https://web.test/a", true, "8080", "web.*", "Connect to Port : 443 Host: web.test",
         "web.test", "/a", 443, MyWebInfo::InvalidServer},
        {"https://web.test", false, "", "", "", "", "", 80, MyWebInfo::BadURL},
        {"HTTPS://web.test/", false, "", "", "", "", "", 80, MyWebInfo::BadURL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.constData());
        WebProbe web;
        web.setMyWeb_URL(ShortString(c.url));
        web.setUseProxy(c.useProxy);
        web.setProxy("proxy.test");
        web.setProxyPort(ShortString(c.proxyPort));
        web.setNoProxyfor(ShortString(c.noProxy));
        ASSERT_TRUE(web.run(TMyWebAction::Get));
        EXPECT_EQ(web.reports.front().text, "Connect Server Socket");
        // An empty expected trace is matched against no report, so the same line also checks that
        // the endpoint trace is missing when the URL was refused.
        EXPECT_EQ(web.has(MyWebInfo::TraceIn, c.trace), !c.trace.isEmpty());
        EXPECT_EQ(web.last().info, c.error);
        // A refused URL ends the start before a server is chosen, so there are no server, path and
        // port to compare.
        if (c.error == MyWebInfo::BadURL) {
            EXPECT_EQ(web.last().text, " " + c.url);
            continue;
        }
        EXPECT_EQ(web.MyWebServer().toByteArray(), c.server);
        EXPECT_EQ(web.RemoteFile().toByteArray(), c.remote);
        EXPECT_EQ(web.MyWebPort(), c.port);
    }
}

// A port that is not a number ends the start with a report naming it.
TEST_F(MyWebTest, PortTextNotANumber)
{
    WebProbe web;
    web.setMyWeb_URL("http://web.test/a");
    web.setUseProxy(true);
    web.setProxy("proxy.test");
    web.setProxyPort("8o8o");
    // The start fails inside setAction, so the reports can be counted at once, without running the
    // message loop.
    web.setAction(TMyWebAction::Get);
    ASSERT_EQ(web.reports.size(), 3u);
    EXPECT_EQ(web.reports[1].text, "Connect to Port : 8o8o Host: proxy.test");
    EXPECT_TRUE(web.has(MyWebInfo::BadURL, " Proxy port 8o8o", true));
    web.reports.clear();
    web.setUseProxy(false);
    web.setMyWeb_URL("http://web.test:8o/a");
    web.setAction(TMyWebAction::Get);
    // One report fewer than with the proxy: the bad port is found while the URL is being read,
    // before the endpoint is traced, and the message names the whole URL.
    ASSERT_EQ(web.reports.size(), 2u);
    EXPECT_TRUE(web.has(MyWebInfo::BadURL, " http://web.test:8o/a", true));
}

TEST_F(MyWebTest, CreationAndPlainCommands)
{
    WebProbe web;
    EXPECT_EQ(web.Status(), MyWebInfo::Available);
    EXPECT_EQ(web.MyWebPort(), 80);
    EXPECT_EQ(web.Action(), TMyWebAction::None);
    const ShortString version = web.Version();
    EXPECT_FALSE(version.isEmpty());
    // The setters for version, byte count and transfer time accept a value and drop it: the
    // getters return the same as before.
    web.setVersion("something else");
    EXPECT_EQ(web.Version(), version);
    web.setBytesTransferred(5);
    web.setTransferTime(5);
    EXPECT_EQ(web.BytesTransferred(), 0);
    EXPECT_EQ(web.TransferTime(), 0);
    web.setAction(TMyWebAction::None);
    EXPECT_EQ(web.Action(), TMyWebAction::None);
    web.setAction(TMyWebAction::Cancel); // nothing open: nothing happens
    EXPECT_TRUE(web.reports.empty());
    EXPECT_EQ(web.Status(), MyWebInfo::Available);
    // Messages 1026 to 1044 reaching the component report Available.
    postMessage(&web, 1030);
    // 1025 lies just below the range and must be ignored, so the two messages lead to a single
    // report. Posted messages arrive only once the event loop runs, hence the call that follows.
    postMessage(&web, 1025);
    QCoreApplication::processEvents();
    ASSERT_EQ(web.reports.size(), 1u);
    EXPECT_EQ(web.reports[0].info, MyWebInfo::Available);
}

// The ways a request or an upload's body can fail on the way out: each ends the transfer with
// its report and without success.
TEST_F(MyWebTest, SendFailures)
{
    const QString small = dir.write("small.html", "page");
    // 4 MiB cannot have left the client by the time the server has read 20000 bytes of the body,
    // so the reset meets an upload that is still going on.
    const QString large = dir.write("large.html", QByteArray(4 << 20, 'L'));
    const QString shrinking = dir.write("shrinking.html", QByteArray(100000, 's'));
    struct Case
    {
        const char *name;
        TMyWebAction action;
        QString local;
        // Closes the client's own socket from inside the ServerConnected report, which makes the
        // very first send fail. For the cases without it, the server's script causes the failure.
        bool closeAtConnect;
        ScriptedServer::Script script;
        bool error;
        MyWebInfo last;
        QByteArray lastText;
    } cases[] = {
        {"request of a download", TMyWebAction::Get, dir.file("get.html"), true,
         [](ScriptedConnection &c) { c.readFor(300); }, false, MyWebInfo::WriteError,
         "Send Query Get File Error"},
        {"header block of an upload", TMyWebAction::Put, small, true,
         [](ScriptedConnection &c) { c.readFor(300); }, false, MyWebInfo::WriteError,
         " Write error during Query Put File"},
        {"a chunk of the body", TMyWebAction::Put, large, false,
         [](ScriptedConnection &c) {
             c.readCount(c.readUntil("\r\n\r\n").indexOf("\r\n\r\n") + 4 + 20000);
             c.reset();
         },
         true, MyWebInfo::WriteError, " /large.html"},
        {"the file shrinks while it is sent", TMyWebAction::Put, shrinking, false,
         [&](ScriptedConnection &c) {
             c.readUntil("\r\n\r\n");
             // The header has already promised 100000 bytes when the file is cut to 1000. The
             // upload pauses before its body, which leaves time for the change, and reading then
             // comes up short.
             QFile(shrinking).resize(1000);
             c.readFor(1500);
         },
         false, MyWebInfo::FileRead, "Error read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        WebProbe web;
        const TMyWebInfoEvent record = web.OnMyWebInfo();
        // As in PutHeaderBlockAndChunks, the probe's recorder is kept and called first, so the
        // connection is on record before it is closed.
        web.setOnMyWebInfo([&, record](QObject *sender, MyWebInfo info, const ShortString &text) {
            record(sender, info, text);
            if (c.closeAtConnect && info == MyWebInfo::ServerConnected)
                web.Close(); // as Abort would, just before the request goes out
        });
        const QString name = QFileInfo(c.local).fileName();
        web.setMyWeb_URL(ShortString(server.url("/" + name.toUtf8())));
        web.setLocalFile(ShortString::fromQString(c.local));
        ASSERT_TRUE(web.run(c.action, 20000));
        EXPECT_EQ(web.last().error, c.error);
        EXPECT_EQ(web.last().info, c.last);
        EXPECT_EQ(web.last().text, c.lastText);
        EXPECT_FALSE(web.Success());
        EXPECT_TRUE(web.only(MyWebInfo::Created).empty());
        EXPECT_FALSE(web.Connected());
    }
    EXPECT_FALSE(dir.exists("get.html"));
}

namespace {

// Connects as the socket base would, with a send buffer of a few kilobytes: the body soon waits
// for the socket's write notification.
int connectWithASmallSendBuffer(std::uint32_t address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The buffer size is set before connecting, so it is in force when the first byte is sent.
    const int size = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    // On a non-blocking socket a connection usually cannot complete at once, and EINPROGRESS says
    // it is under way. Treating that as a failure would reject nearly every connection.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// A server gone while the body waits for room: the reset makes the socket readable and writable
// at once, and whichever the component hears first, the connection was lost while sending.
TEST_F(MyWebTest, AConnectionLostWhileTheBodyWaitsIsAWriteError)
{
    const QString large = dir.write("large.html", QByteArray(1 << 20, 'L'));
    TStarSock::setConnector(connectWithASmallSendBuffer);
    // The connector is static like the resolver, but TearDown does not clear it. The guard does so
    // even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([] { TStarSock::setConnector({}); });
    ScriptedServer server(
        [](ScriptedConnection &c) {
            c.readCount(c.readUntil("\r\n\r\n").indexOf("\r\n\r\n") + 4 + 1000);
            c.pause(300); // the client fills both buffers and waits
            c.reset();
        },
        4096);
    WebProbe web;
    web.setMyWeb_URL(ShortString(server.url("/large.html")));
    web.setLocalFile(ShortString::fromQString(large));
    ASSERT_TRUE(web.run(TMyWebAction::Put, 20000));
    // Shows that the connection was lost in mid-body: had all 1048576 bytes been handed over, the
    // failure would have come while waiting for the answer.
    EXPECT_LT(web.BytesTransferred(), 1 << 20);
    EXPECT_TRUE(web.only(MyWebInfo::ReadError).empty());
    EXPECT_TRUE(web.last().error);
    EXPECT_EQ(web.last().info, MyWebInfo::WriteError);
    EXPECT_EQ(web.last().text, " /large.html");
}

// A request is sent whole whatever its length: path and credentials are never cut into the
// header block or the body.
TEST_F(MyWebTest, LongRequestsAreSentWhole)
{
    const QByteArray path = "/" + QByteArray(220, 'p'); // the URL stays within 255 bytes
    const QByteArray code = QByteArray(120, 'c');
    const QString local = dir.write("long.html", "page");
    struct Case
    {
        TMyWebAction action;
        QByteArray requestLine, rest;
    } cases[] = {
        {TMyWebAction::Get, "GET " + path + " HTTP/1.0\r\n",
         "Authorization: Basic " + code + "\r\nUser-Agent: SITElark/1.0\r\n\r\n\r\n"},
        {TMyWebAction::Put, "PUT " + path + " HTTP/1.0\r\n",
         "Content-Type: text/html\r\nContent-Length: 4\r\nAuthorization: Basic " + code +
             "\r\nUser-Agent: SITElark/1.0\r\n\r\npage"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.action));
        ScriptedServer server([&](ScriptedConnection &conn) {
            // The header block, then the GET's extra line end or the PUT's body.
            const qsizetype end = conn.readUntil("\r\n\r\n").indexOf("\r\n\r\n") + 4;
            // The last bytes are the 2 of the Get's extra line end or the 4 of "page". Waiting for
            // them before answering makes sure the comparison below sees the complete request.
            conn.readCount(end + (c.action == TMyWebAction::Get ? 2 : 4));
            conn.send("HTTP/1.0 201 Created\r\n\r\n");
        });
        WebProbe web;
        web.setUserCode(ShortString(code));
        web.setMyWeb_URL(ShortString(server.url(path)));
        web.setLocalFile(
            ShortString::fromQString(c.action == TMyWebAction::Put ? local : dir.file("got.html")));
        ASSERT_TRUE(web.run(c.action));
        EXPECT_EQ(server.received(), c.requestLine + hostLine(server) + c.rest);
        EXPECT_EQ(web.last().info, MyWebInfo::Created);
    }
}

// The publisher's requests: a method and header lines of its own, Host: always; the answer's body
// goes to the sink and is traced, never into the local file.
TEST_F(MyWebTest, RequestsWithAMethodAndHeadersOfTheirOwn)
{
    const QString local = dir.write("local.html", "mine");
    // The MOVE case fixes that header lines keep the order in which they were given. The DELETE
    // case has a tab inside its value, which is allowed, whereas line breaks are refused in
    // UnsendableHeadersAndMethodsAreRefused.
    struct Case
    {
        QByteArray method;
        TMyWeb::Headers headers;
        QByteArray lines; // between Host: and User-Agent:
    } cases[] = {
        {"HEAD", {}, ""},
        {"MKCOL", {}, ""},
        {"MOVE",
         {{"Destination", "http://127.0.0.1/a.html"}, {"Overwrite", "T"}},
         "Destination: http://127.0.0.1/a.html\r\nOverwrite: T\r\n"},
        {"DELETE", {{"If-Match", "\"x\t1\""}}, "If-Match: \"x\t1\"\r\n"},
        {"GET",
         {{"Authorization", "Basic YWxpY2U6czNjcmV0"}},
         "Authorization: Basic YWxpY2U6czNjcmV0\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method.constData());
        ScriptedServer server(
            answer({"HTTP/1.0 207 Multi-Status\r\nETag: \"t\"\r\n\r\n<body/>"}, "\r\n\r\n"));
        WebProbe web;
        QByteArray sunk;
        web.setBodySink([&sunk](const ShortString &piece) { sunk += piece.toByteArray(); });
        web.setMyWeb_URL(ShortString(server.url("/dir/page.html")));
        web.setLocalFile(ShortString::fromQString(local));
        web.setRequestMethod(c.method);
        web.setRequestHeaders(c.headers);
        ASSERT_TRUE(web.run(TMyWebAction::Request));
        EXPECT_EQ(server.received(), c.method + " /dir/page.html HTTP/1.0\r\nHost: 127.0.0.1:" +
                                         QByteArray::number(server.port()) + "\r\n" + c.lines +
                                         "User-Agent: SITElark/1.0\r\n\r\n");
        EXPECT_EQ(sunk, "<body/>");
        EXPECT_EQ(web.body(), "<body/>");
        EXPECT_EQ(dir.read("local.html"), "mine");
        // 207 has no entry of its own among the results, so it is reported as NoError like the 202
        // above. The exact number is available from the response header.
        EXPECT_EQ(web.last().info, MyWebInfo::NoError);
        EXPECT_EQ(web.last().text, " Multi-Status Code207");
        EXPECT_EQ(web.ResponseHeader().statusCode(), 207);
        EXPECT_EQ(web.ResponseHeader().etag(), "\"t\"");
    }
}

// Header lines of its own go last, before User-Agent:, in a PUT as in any request; the body may
// come from a device the owner opened (a read-only file, say) in place of the local name.
TEST_F(MyWebTest, PutWithHeadersOfItsOwnAndABodyFromADevice)
{
    const QString local = dir.write("page.html", "from the device");
    // Read-only on purpose: an upload that opened this file by name would be refused, as
    // ReadOnlyFileIsRefused shows. The device was opened for reading by the test and is handed
    // over together with its ownership.
    ASSERT_TRUE(QFile::setPermissions(local, QFileDevice::ReadOwner));
    auto source = std::make_unique<QFile>(local);
    ASSERT_TRUE(source->open(QIODevice::ReadOnly));
    ScriptedServer server([&](ScriptedConnection &conn) {
        conn.readUntil("from the device");
        conn.send("HTTP/1.0 204 No Content\r\n\r\n");
    });
    WebProbe web;
    web.setMyWeb_URL(ShortString(server.url("/p.png")));
    web.setRequestHeaders({{"If-Match", "\"abc\""}});
    // The name given tells the type, not the device's own.
    web.setUploadSource(std::move(source), dir.file("picture.png"));
    ASSERT_TRUE(web.run(TMyWebAction::Put));
    // Three names are in play: page.html of the device, p.png of the URL and picture.png given
    // with the source. The length is that of "from the device", 15 bytes.
    EXPECT_EQ(server.received(), "PUT /p.png HTTP/1.0\r\n" + hostLine(server) +
                                     "Content-Type: image/png\r\nContent-Length: 15\r\n"
                                     "If-Match: \"abc\"\r\nUser-Agent: SITElark/1.0\r\n\r\n"
                                     "from the device");
    EXPECT_EQ(web.last().info, MyWebInfo::NoContent);
    EXPECT_TRUE(web.Success());
}

// A header or method that could not be sent as it stands ends the start: nothing is sent.
TEST_F(MyWebTest, UnsendableHeadersAndMethodsAreRefused)
{
    // The report names the header but does not repeat its value, so a forged line cannot slip into
    // the text either. A missing name or method leaves the text ending in a blank.
    struct Case
    {
        const char *name;
        QByteArray method;
        TMyWeb::Headers headers;
        QByteArray text;
    } cases[] = {
        {"a line break in a value",
         "HEAD",
         {{"If-Match", "\"a\"\r\nX-Forged: 1"}},
         " Request header If-Match"},
        {"a bare line feed in a value",
         "HEAD",
         {{"Destination", "/a\nb"}},
         " Request header Destination"},
        {"a name with a colon", "HEAD", {{"If-Match:", "\"a\""}}, " Request header If-Match:"},
        {"an empty name", "HEAD", {{"", "x"}}, " Request header "},
        {"a method with a blank", "GET /x", {}, " Request method GET /x"},
        {"no method", "", {}, " Request method "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([](ScriptedConnection &conn) { conn.readFor(300); });
        WebProbe web;
        web.setMyWeb_URL(ShortString(server.url("/a.html")));
        web.setRequestMethod(c.method);
        web.setRequestHeaders(c.headers);
        ASSERT_TRUE(web.run(TMyWebAction::Request));
        EXPECT_TRUE(web.last().error);
        EXPECT_EQ(web.last().info, MyWebInfo::BadHTTPRequest);
        EXPECT_EQ(web.last().text, c.text);
        EXPECT_TRUE(server.received().isEmpty());
    }
}

// A URL of any length goes whole into the request line, direct or through a proxy (which gets
// the whole URL); MyWeb_URL keeps its first 255 bytes for the reports.
TEST_F(MyWebTest, FullURLBeyond255BytesIsSentWhole)
{
    // The path has 1 + 200 + 1 + 300 + 5 = 507 bytes, about twice what a ShortString holds.
    const QByteArray path = "/" + QByteArray(200, 'd') + "/" + QByteArray(300, 'p') + ".html";
    for (const bool viaProxy : {false, true}) {
        SCOPED_TRACE(viaProxy ? "through a proxy" : "direct");
        ScriptedServer server(answer({"HTTP/1.0 200 OK\r\n\r\n"}, "\r\n\r\n"));
        // In the proxy pass the URL names port 9, while the scripted server plays the proxy on its
        // own port. The request can reach it only if the proxy is really used.
        const QByteArray url =
            "http://127.0.0.1:" + QByteArray::number(viaProxy ? 9 : server.port()) + path;
        WebProbe web;
        web.setUseProxy(viaProxy);
        web.setProxy("127.0.0.1");
        web.setProxyPort(ShortString::number(server.port()));
        web.setFullURL(url);
        web.setRequestMethod("HEAD");
        ASSERT_TRUE(web.run(TMyWebAction::Request));
        EXPECT_TRUE(
            server.received().startsWith("HEAD " + (viaProxy ? url : path) + " HTTP/1.0\r\n"));
        EXPECT_EQ(web.MyWeb_URL().toByteArray(), url.left(255));
        EXPECT_EQ(web.FullURL(), url);
        EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
    }
}

// A line break or another control byte in the URL would write headers nobody asked for.
TEST_F(MyWebTest, ControlBytesInTheURLAreRefused)
{
    // Besides line breaks, a tab and the DEL byte 0x7f are covered, so the check has to reach
    // beyond the range below the blank.
    for (const QByteArray &tail : {QByteArray("a\r\nX-Forged: 1"), QByteArray("a\nb"),
                                   QByteArray("a\tb"), QByteArray("a\x7f")}) {
        SCOPED_TRACE(tail.toHex().constData());
        ScriptedServer server([](ScriptedConnection &conn) { conn.readFor(300); });
        WebProbe web;
        web.setMyWeb_URL(ShortString(server.url("/" + tail)));
        web.setLocalFile(ShortString::fromQString(dir.file("f.html")));
        ASSERT_TRUE(web.run(TMyWebAction::Get));
        EXPECT_TRUE(web.last().error);
        EXPECT_EQ(web.last().info, MyWebInfo::BadURL);
        EXPECT_TRUE(server.received().isEmpty());
    }
}

// Host: names the origin in every request, also through a proxy; the port only when it is not
// the scheme's own.
TEST_F(MyWebTest, HostHeaderNamesTheOrigin)
{
    // Port 80 and port 0 both count as the scheme's own and are left out. The names need no
    // address, because each request goes to the scripted proxy, which answers for any host.
    struct Case
    {
        QByteArray url, host;
    } cases[] = {
        {"http://h.test/x", "h.test"},
        {"http://h.test:80/x", "h.test"},
        {"http://h.test:0/x", "h.test"},
        {"http://h.test:8080/x", "h.test:8080"},
        {"http://127.0.0.1:81/x", "127.0.0.1:81"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.constData());
        for (const TMyWebAction action : {TMyWebAction::Get, TMyWebAction::Put}) {
            ScriptedServer proxy([](ScriptedConnection &conn) {
                conn.readUntil("\r\n\r\n");
                conn.send("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            });
            WebProbe web;
            aim(web, QString::fromLatin1(c.url), dir.write("h.html", "page"), true, proxy.port());
            ASSERT_TRUE(web.run(action));
            const QByteArray method = action == TMyWebAction::Get ? "GET " : "PUT ";
            // The request line keeps the URL exactly as given, ":80" or ":0" included, although
            // the Host line leaves that port out.
            EXPECT_TRUE(proxy.received().startsWith(method + c.url +
                                                    " HTTP/1.0\r\nHost: " + c.host + "\r\n"))
                << proxy.received().constData();
        }
    }
}

// An upload is announced with its file's type, by name and then by content; a page stays
// text/html.
TEST_F(MyWebTest, UploadAnnouncesTheTypeOfItsFile)
{
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    // A known suffix decides the type, in capitals too. Without one the content decides: the same
    // bytes count as a PNG image under either kind of name. If neither helps, as with an unknown
    // suffix on an empty file, the type is application/octet-stream.
    struct Case
    {
        const char *name;
        QByteArray content;
        const char *type;
    } cases[] = {
        {"page.html", "<html><body>hi</body></html>", "text/html"},
        {"page.htm", "<p>hi</p>", "text/html"},
        {"PAGE.HTML", "<p>hi</p>", "text/html"},
        {"site.css", "body { color: red; }", "text/css"},
        {"logo.png", png, "image/png"},
        {"app.js", "function f() { return 1; }", "application/javascript"},
        {"picture-without-suffix", png, "image/png"},
        {"notes-without-suffix", "plain words, nothing more\n", "text/plain"},
        {"data.sitelark-unknown", QByteArray("\x00\x01\x02\xff\xfe", 5),
         "application/octet-stream"},
        {"empty.sitelark-unknown", "", "application/octet-stream"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Answers right after the header block, because the type is all this test needs; the body
        // may or may not have been sent by then.
        ScriptedServer server([](ScriptedConnection &conn) {
            conn.readUntil("\r\n\r\n");
            conn.send("HTTP/1.0 409 Conflict\r\nContent-Length: 0\r\n\r\n");
        });
        WebProbe web;
        web.setMyWeb_URL(ShortString(server.url("/" + QByteArray(c.name))));
        web.setLocalFile(ShortString::fromQString(dir.write(c.name, c.content)));
        ASSERT_TRUE(web.run(TMyWebAction::Put));
        // The name the database gives the type here: a newer one may call it by another alias.
        const QByteArray type = QMimeDatabase().mimeTypeForName(c.type).name().toLatin1();
        EXPECT_TRUE(server.received().contains("\r\nContent-Type: " + type + "\r\n"))
            << server.received().constData();
    }
}

// A host name that begins with a digit is a name like any other: it is looked up and connected.
TEST_F(MyWebTest, HostNamesBeginningWithADigitAreLookedUp)
{
    // This resolver knows just the two names, so a component that tried to read "1host" as a
    // numeric address would not get through. The address is returned in network byte order.
    TStarSock::setResolver([](const std::string &host) -> std::optional<std::uint32_t> {
        if (host == "1host" || host == "3com.test")
            return htonl(INADDR_LOOPBACK);
        return std::nullopt;
    });
    for (const QByteArray host : {"1host", "3com.test"}) {
        SCOPED_TRACE(host.constData());
        ScriptedServer server(answer({Ok + "found"}));
        WebProbe web;
        get(web, "http://" + host + ":" + QByteArray::number(server.port()) + "/d.html",
            dir.file("d.html"));
        // The report carries the address that the lookup gave, while the Host line checked below
        // keeps the name from the URL.
        EXPECT_TRUE(web.has(MyWebInfo::ServerConnected, "127.0.0.1"));
        EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
        EXPECT_EQ(dir.read("d.html"), "found");
        EXPECT_TRUE(server.received().contains("\r\nHost: " + host + ":"));
    }
}

// A proxy that does not open the tunnel, or says more than its answer: the transfer ends with
// the reason, nothing but the tunnel request went out, and no file is written.
TEST_F(MyWebTest, TunnelThatDoesNotOpenSendsNothingButItsRequest)
{
    const QByteArray request = "CONNECT web.test:8443 HTTP/1.0\r\nHost: web.test:8443\r\n"
                               "User-Agent: SITElark/1.0\r\n\r\n";
    // In the second case the status line itself is cut in two, and the reason must quote it whole
    // and without its line end. In the third the proxy accepts, but bytes follow its answer before
    // the client has begun the handshake, so the tunnel is given up.
    const struct
    {
        const char *name;
        QList<QByteArray> answer; // nothing: the proxy closes at once
        QByteArray reason;
    } cases[] = {
        {"closed",
         {},
         "the proxy closed the connection instead of opening a tunnel to web.test:8443"},
        {"refused in pieces",
         {"HTTP/1.0 407 Proxy Authentication", " Required\r\n", "\r\n"},
         "the proxy refused the tunnel to web.test:8443: HTTP/1.0 407 Proxy Authentication "
         "Required"},
        {"data after its answer",
         {"HTTP/1.0 200 Connection established\r\n\r\nHTTP/1.0 200 OK\r\n\r\n"},
         "the proxy sent data before the TLS handshake"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer proxy([&](ScriptedConnection &connection) {
            connection.readUntil("\r\n\r\n");
            connection.sendPieces(c.answer);
            connection.readFor(300); // what else the client would send
        });
        WebProbe web;
        aim(web, "https://web.test:8443/a.htm", dir.file("a.htm"), true, proxy.port());
        ASSERT_TRUE(web.run(TMyWebAction::Get));
        EXPECT_TRUE(web.last().error);
        EXPECT_EQ(web.last().info, MyWebInfo::TlsError);
        EXPECT_EQ(web.last().text, " " + c.reason);
        // Reaching the proxy does not count as being connected to the server: that report is
        // withheld until the tunnel stands.
        EXPECT_TRUE(web.only(MyWebInfo::ServerConnected).empty());
        EXPECT_FALSE(web.Connected());
        EXPECT_EQ(proxy.received(), request);
        EXPECT_FALSE(dir.exists("a.htm"));
    }
}

// A whole Authorization value, made as each request goes from its method and the path the server
// receives (through the proxy too, whose request line names the whole URL), stands in for
// UserCode's Basic one; one that would hold a line break is not sent, so a server's challenge
// cannot add a header to the request.
TEST_F(MyWebTest, AuthorizerAnswersEachRequestWithItsMethodAndPath)
{
    // The value is what the authorizer returns. When it is empty or holds a line break, the
    // expected line falls back to the Basic one from UserCode, so the request still goes out with
    // credentials.
    struct Case
    {
        const char *name;
        TMyWebAction action;
        bool viaProxy;
        QByteArray value, method, expected;
    } cases[] = {
        {"get", TMyWebAction::Get, false, "Digest x", "GET", "Authorization: Digest x\r\n"},
        {"put through the proxy", TMyWebAction::Put, true, "Digest y", "PUT",
         "Authorization: Digest y\r\n"},
        {"line break", TMyWebAction::Get, false, "Digest z\r\nX-Added: 1", "GET",
         "Authorization: Basic b2xkOmNvZGU=\r\n"},
        {"nothing given", TMyWebAction::Get, false, "", "GET",
         "Authorization: Basic b2xkOmNvZGU=\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([](ScriptedConnection &conn) {
            conn.readUntil("\r\n\r\n");
            conn.send("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        });
        // One scripted server serves both ways: it is the origin of the URL and, in the proxy
        // case, also the proxy.
        const QByteArray url = server.url("/a.htm?q=1");
        WebProbe web;
        aim(web, QString::fromLatin1(url), dir.write("a.htm", "page"), c.viaProxy, server.port());
        web.setUserCode("b2xkOmNvZGU=");
        QList<QPair<QByteArray, QByteArray>> asked;
        web.setAuthorizer([&](const QByteArray &method, const QByteArray &path) {
            asked.append({method, path});
            return c.value;
        });
        ASSERT_TRUE(web.run(c.action));
        // The authorizer must be asked exactly once per request, and with path and query alone,
        // even when the request line carries the complete URL.
        EXPECT_EQ(asked, (QList<QPair<QByteArray, QByteArray>>{{c.method, "/a.htm?q=1"}}));
        const QByteArray received = server.received();
        const QByteArray target = c.viaProxy ? url : "/a.htm?q=1";
        EXPECT_TRUE(received.startsWith(c.method + ' ' + target + " HTTP/1.0\r\n"))
            << received.constData();
        // The leading line break makes sure the expected text starts a line of its own and is not
        // found in the middle of another header.
        EXPECT_TRUE(received.contains("\r\n" + c.expected)) << received.constData();
        EXPECT_FALSE(received.contains("X-Added"));
    }
}
