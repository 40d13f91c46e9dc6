// How the main window shows the web component's reports: log lines, status line, locking.
#include "app/sitelarkdlg.h"
#include "transfer/transferreports.h"
#include "windowcontrols.h"

#include "tempdir.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

// Picks the handler that report() calls, because one code can have two outcomes: Unauthorized
// leaves the buttons locked when it comes as progress and unlocks them when it comes as an error.
enum Kind
{
    Info,
    Error
};

// One report and the state the window must be in after it. In added and status, "{local}" stands
// for the local name, which is known only once the temporary directory exists; withLocal() fills
// it in before the comparison.
struct Case
{
    const char *name;
    Kind kind;
    MyWebInfo code;
    // Raw bytes rather than a QString, since some cases carry control characters that must reach
    // the handler undecoded and with their exact length.
    QByteArray addinfo;
    QStringList added; // log lines after "", "Try to connect"
    QString status;    // the status line afterwards ("prev" when untouched)
    bool locked;
};

// A real main window working on files of its own in a temporary directory. Tests call running() to
// bring it into the middle of a transfer, feed it reports, then look at the log, the status line
// and locked().
class Window
{
public:
    explicit Window(bool logShown)
    {
        // Both files are in place before the window is built on the same base path. The Log entry
        // decides whether the log is shown, and with it whether reports are copied to the status
        // line.
        dir.write("sitelark.hlp", "<html></html>");
        dir.write("sitelark.ini", logShown ? "[Main]\nLog=1\n" : "[Main]\nLog=0\n");
        window = std::make_unique<TSitelarkDlg>(dir.file("sitelark"));
        window->show();
        // Lets the event loop run for a moment, so that events posted by show() are handled before
        // a test looks at the controls.
        QTest::qWait(10);
    }
    // A receive under way from w.test:8080 into a name that is a folder: buttons locked, the log
    // as the commands leave it.
    void running()
    {
        // Writing a file inside it is what makes "folder" exist as a directory. The "file open"
        // case depends on this: its explanation says that the local name is a folder.
        dir.write("folder/inside", "");
        // Takes the window through the start of a transfer without any web command being sent.
        // Cases run one after another in the same window and compare the whole log, so each call
        // has to lead to the same two starting lines, "" and "Try to connect".
        window->transfers().InitConnect(ShortString("http://w.test:8080/a.htm"),
                                        ShortString::fromQString(local()));
        // Host and port are set on the component by hand, to the same values as in the URL above.
        // The explanations take their "w.test" and "w.test:8080" from the component's state, so a
        // change here must be made in the expected texts too.
        window->transfers().web()->setMyWebServer(ShortString("w.test"));
        window->transfers().web()->setMyWebPort(8080);
        // The marker goes in last, over whatever the steps above left in the status line. A case
        // that still finds "prev" afterwards proves that its report did not write there.
        controls(*window).Status->setText(QStringLiteral("prev"));
    }
    QString local() const { return dir.file("folder"); }
    // A case's line with "{local}" standing for the local name.
    QString withLocal(const QString &text) const
    {
        return QString(text).replace("{local}", local());
    }
    QStringList withLocal(const QStringList &lines) const
    {
        QStringList out;
        for (const QString &line : lines)
            out << withLocal(line);
        return out;
    }
    // Locked means both signs together: sending is disabled and the Busy button is shown.
    // isVisibleTo() asks whether the button would be visible if the window were, so the answer
    // does not depend on the window being exposed on the screen.
    bool locked() const
    {
        return !controls(*window).SendURL->isEnabled() &&
               controls(*window).Busy->isVisibleTo(window.get());
    }

    // Declared before the window on purpose: members are destroyed in reverse order, so the window
    // is gone before its directory is removed.
    TempDir dir;
    std::unique_ptr<TSitelarkDlg> window;
};

// Calls the window's handler directly, in place of the web component, so each report can be tested
// alone and without a connection. ShortString holds at most 255 characters, which limits what a
// case can pass.
void report(TSitelarkDlg &window, Kind kind, MyWebInfo code, const QByteArray &addinfo)
{
    if (kind == Info)
        window.transfers().MyWeb1MyWebInfo(code, ShortString(addinfo));
    else
        window.transfers().MyWeb1MyWebError(code, ShortString(addinfo));
}

} // namespace

namespace {

// Two hundred characters with a raw byte at 151: its hexadecimal lines.
const QByteArray TwoHundred = [] {
    // One control byte turns the whole piece into hexadecimal, even the 127 plain characters of
    // its first line. A log line takes 127 bytes as 254 digits, so 200 bytes give two lines: 127
    // bytes, then 73 bytes as 146 digits. The control byte, at index 150, falls in the second.
    QByteArray text(200, 'x');
    text[150] = '\x03';
    return text;
}();

// Must stay below TwoHundred in this file: both are initialised at run time in the order they are
// written, and a row here cuts TwoHundred into its expected lines. In the raw trace the literal is
// split after \x01 because "\x01C" would be read as a single escape; its four bytes 41 42 01 43
// give the line "41420143". In the last row 255 characters and the 16 of " Server is Down " make
// 271, and the cut at 255 leaves none of the message.
const Case HiddenLogCases[] = {
    {"connected",
     Info,
     MyWebInfo::ServerConnected,
     "127.0.0.1",
     {"Server Connect .... "},
     "Server Connect .... ",
     true},
    {"trace",
     Info,
     MyWebInfo::TraceIn,
     "Connect Server Socket",
     {"Connect Server Socket"},
     "prev",
     true},
    {"empty trace", Info, MyWebInfo::TraceOut, "", {}, "prev", true},
    {"page piece over several lines",
     Info,
     MyWebInfo::TraceOut,
     "<html>\r\n<body>\nend",
     {"<html>", "<body>", "end"},
     "prev",
     true},
    {"raw trace",
     Info,
     MyWebInfo::TraceOut,
     QByteArray("AB\x01"
                "C",
                4),
     {"41420143"},
     "prev",
     true},
    {"long raw trace",
     Info,
     MyWebInfo::TraceOut,
     TwoHundred,
     {TwoHundred.left(127).toHex().toUpper(), TwoHundred.mid(127).toHex().toUpper()},
     "prev",
     true},
    {"accepted",
     Info,
     MyWebInfo::Accepted,
     " OK Code200",
     {"Operation successful  OK Code200"},
     "Operation successful  OK Code200",
     false},
    {"created is not mirrored",
     Info,
     MyWebInfo::Created,
     " Created Code201",
     {"Created "},
     "prev",
     false},
    {"size", Info, MyWebInfo::WebSize, "12345", {}, "12345 bytes to send", true},
    {"no content",
     Info,
     MyWebInfo::NoContent,
     " No Content Code204",
     {"No Content : the server sent no page, the local file is as it was"},
     "No Content : the server sent no page, the local file is as it was",
     false},
    {"not found",
     Info,
     MyWebInfo::NotFound,
     " Not Found Code404",
     {"URL no found "},
     "URL no found ",
     false},
    {"transfer done",
     Info,
     MyWebInfo::TransferDone,
     " FSelection",
     {"File Transfert Done  FSelection: the connection ended before an answer came"},
     "File Transfert Done  FSelection: the connection ended before an answer came",
     false},
    {"invalid server",
     Info,
     MyWebInfo::InvalidServer,
     "",
     {" Invalid Name Server : the host name w.test cannot be found"},
     "prev",
     false},
    {"unauthorized keeps the lock",
     Info,
     MyWebInfo::Unauthorized,
     " Unauthorized Code401",
     {"Not access allowed "},
     "Not access allowed ",
     true},
    {"read error as progress ends the transfer",
     Info,
     MyWebInfo::ReadError,
     "",
     {"Error is  occure during Reading : the connection to w.test:8080 ended before the whole "
      "answer came"},
     "Error is  occure during Reading : the connection to w.test:8080 ended before the whole "
     "answer came",
     false},
    {"write error as progress names the step",
     Info,
     MyWebInfo::WriteError,
     "Send Query Get File Error",
     {"Error is  occure during Writing : the connection to w.test:8080 was lost while sending "
      "(Send Query Get File Error)"},
     "Error is  occure during Writing : the connection to w.test:8080 was lost while sending "
     "(Send Query Get File Error)",
     false},
    {"file write as progress names the file and the reason",
     Info,
     MyWebInfo::FileWrite,
     "/site/a.htm: no space left on device",
     {"Error during Writing File /site/a.htm: no space left on device"},
     "Error during Writing File /site/a.htm: no space left on device",
     false},
    {"file read as progress",
     Info,
     MyWebInfo::FileRead,
     "Error read",
     {"Error during Reading File Error read: {local} could not be read to its end (did it "
      "change while it was sent?)"},
     "Error during Reading File Error read: {local} could not be read to its end (did it change "
     "while it was sent?)",
     false},
    {"no error", Info, MyWebInfo::NoError, " Code0", {}, "prev", true},
    {"unauthorized as error",
     Error,
     MyWebInfo::Unauthorized,
     " x",
     {"Not access allowed "},
     "Not access allowed ",
     false},
    {"no server", Error, MyWebInfo::NoServer, " ", {"No Server "}, "No Server ", false},
    {"file open",
     Error,
     MyWebInfo::FileOpen,
     " /a.htm",
     {"Error during openning File  /a.htm: the local name {local} is a folder, not a file"},
     "Error during openning File  /a.htm: the local name {local} is a folder, not a file",
     false},
    {"invalid server error",
     Error,
     MyWebInfo::InvalidServer,
     " ",
     {"  Invalid Name Server : the host name w.test cannot be found"},
     "  Invalid Name Server : the host name w.test cannot be found",
     false},
    {"read error",
     Error,
     MyWebInfo::ReadError,
     " ",
     {"Error is  occure during Reading : the connection to w.test:8080 ended before the whole "
      "answer came"},
     "Error is  occure during Reading : the connection to w.test:8080 ended before the whole "
     "answer came",
     false},
    {"socket error",
     Error,
     MyWebInfo::SocketError,
     " w.test",
     {"Socket Error : cannot connect to w.test:8080"},
     "Socket Error : cannot connect to w.test:8080",
     false},
    {"unknown issuer says where to trust it",
     Error,
     MyWebInfo::TlsError,
     " the certificate of w.test has an unknown issuer",
     {"Secure connection failed: the certificate of w.test has an unknown issuer (to trust its "
      "issuer, name its CA file in Options, Secure Connections)"},
     "Secure connection failed: the certificate of w.test has an unknown issuer (to trust its "
     "issuer, name its CA file in Options, Secure Connections)",
     false},
    {"refused certificate",
     Error,
     MyWebInfo::TlsError,
     " the certificate of w.test has expired",
     {"Secure connection failed: the certificate of w.test has expired"},
     "Secure connection failed: the certificate of w.test has expired",
     false},
    {"error without a message", Error, MyWebInfo::Ready, " ", {}, "Try to connect", false},
    {"joined error line cut at 255",
     Error,
     MyWebInfo::ServerDown,
     QByteArray(255, 's'),
     {QString(255, 's')},
     QString(255, 's'),
     false},
};

} // namespace

TEST(TransferReports, LogStatusAndLockingWithTheLogHidden)
{
    Window w(false);
    for (const Case &c : HiddenLogCases) {
        SCOPED_TRACE(c.name);
        // Starts a new transfer for each case, which brings back the lock, the two starting lines
        // and the marker; without it a case would inherit what the one before it left.
        w.running();
        report(*w.window, c.kind, c.code, c.addinfo);
        w.window->log().flush();
        // Compares the whole log, not just its end, so a report that adds a line too many fails as
        // well as one that adds none.
        EXPECT_EQ(w.window->log().lines(),
                  QStringList({"", "Try to connect"}) + w.withLocal(c.added));
        EXPECT_EQ(controls(*w.window).Status->text(), w.withLocal(c.status));
        EXPECT_EQ(w.locked(), c.locked);
    }
}

TEST(TransferReports, StatusLineIsLeftAloneWhileTheLogIsShown)
{
    Window w(true);
    w.running();
    // The same report as the "accepted" row of HiddenLogCases, where it does reach the status
    // line. Only the Log setting differs, so the two tests together show that the setting decides.
    report(*w.window, Info, MyWebInfo::Accepted, " OK Code200");
    EXPECT_EQ(controls(*w.window).Status->text(), QStringLiteral("prev"));
    EXPECT_EQ(w.window->log().lastLine(), QStringLiteral("Operation successful  OK Code200"));
}

TEST(TransferReports, FullLogIsEmptiedByTheNextProgressReport)
{
    Window w(true);
    w.running();
    // The two lines left by running() and these 99 make 101, enough for the next progress report
    // to empty the log.
    for (int i = 0; i < 99; ++i)
        w.window->log().add(QString::number(i));
    ASSERT_EQ(w.window->log().lineCount(), 101);
    report(*w.window, Info, MyWebInfo::Created, "");
    // The log is emptied before the report's own line is added, so that line is kept as the only
    // one.
    EXPECT_EQ(w.window->log().lines(), QStringList({"Created "}));

    // The one line left from before and these 101 make 102, again enough to empty the log.
    for (int i = 0; i < 101; ++i)
        w.window->log().add(QString::number(i));
    report(*w.window, Info, MyWebInfo::TraceIn, "");
    EXPECT_EQ(w.window->log().lineCount(), 0) << "a report that adds nothing still empties it";

    // The log was just emptied, so it now holds 101 lines. The error adds its own and makes 102,
    // where a progress report would have cleared them first.
    for (int i = 0; i < 101; ++i)
        w.window->log().add(QString::number(i));
    report(*w.window, Error, MyWebInfo::NoServer, " ");
    EXPECT_EQ(w.window->log().lineCount(), 102) << "error reports never empty the log";
}

namespace {

// What a code gives in each of its two roles. A progress line is either present or absent, hence
// the null pointer; an error always yields a string, which is empty when there is nothing to say.
struct CodeTexts
{
    MyWebInfo code;
    const char *progress; // nullptr: no line
    const char *error;    // empty: no message
};

// Texts are compared to the letter, spelling and trailing blanks included, because the explanation
// or the report's text is joined straight onto them. A null progress text does not mean that the
// window stays silent: ReadError, WriteError, FileWrite and FileRead have none here, yet
// HiddenLogCases shows the window logging their error texts when they arrive as progress.
const CodeTexts EveryCode[] = {
    {MyWebInfo::Ready, nullptr, ""},
    {MyWebInfo::Available, nullptr, ""},
    {MyWebInfo::PrematureDisconnect, nullptr, ""},
    {MyWebInfo::Busy, nullptr, ""},
    {MyWebInfo::AlreadyBusy, nullptr, "Web is Already Busy "},
    {MyWebInfo::ServerConnected, "Server Connect .... ", ""},
    {MyWebInfo::ServerDisconnected, nullptr, ""},
    {MyWebInfo::ServerDown, nullptr, " x Server is Down "},
    {MyWebInfo::InvalidServer, " Invalid Name Server ", " x Invalid Name Server "},
    {MyWebInfo::NoWinsock, nullptr, "No Winsock Available "},
    {MyWebInfo::NoServer, nullptr, "No Server "},
    {MyWebInfo::SocketError, nullptr, "Socket Error "},
    {MyWebInfo::ReadError, nullptr, "Error is  occure during Reading "},
    {MyWebInfo::WriteError, nullptr, "Error is  occure during Writing "},
    {MyWebInfo::ProtocolError, nullptr, "Protocol Error is occure "},
    {MyWebInfo::AccessDenied, nullptr, "Server Access Denied "},
    {MyWebInfo::FileExisted, nullptr, ""},
    {MyWebInfo::FileOpen, nullptr, "Error during openning File  x"},
    {MyWebInfo::FileWrite, nullptr, "Error during Writing File  x"},
    {MyWebInfo::FileRead, nullptr, "Error during Reading File  x"},
    {MyWebInfo::FileNotFound, nullptr, "File no found  x"},
    {MyWebInfo::TransferDone, "File Transfert Done +x", "File Transfert Done "},
    {MyWebInfo::DoDisconnected, nullptr, ""},
    {MyWebInfo::WebSize, nullptr, ""},
    {MyWebInfo::TimeOut, nullptr, "Fail to connect Timout "},
    {MyWebInfo::PermissionDenied, nullptr, "Permission Denied "},
    {MyWebInfo::WebNone, nullptr, ""},
    {MyWebInfo::WebCancel, nullptr, "Request Cancel"},
    {MyWebInfo::Created, "Created ", "Created "},
    {MyWebInfo::Accepted, "Operation successful +x", "Operation successful "},
    {MyWebInfo::NoContent, "No Content ", "No Content "},
    {MyWebInfo::MovedPermanently, "Document has move Permanently ",
     "Document has move Permanently "},
    {MyWebInfo::MovedTemporarily, "Document has move Temporarily ",
     "Document has move Temporarily "},
    {MyWebInfo::NotModified, "Document has been modified ", "Document has been modified "},
    {MyWebInfo::NoError, nullptr, ""},
    {MyWebInfo::BadURL, "Bad URL", "Bad URL"},
    {MyWebInfo::NotOrdinaryFile, "if not an ordinary File ", "if not an ordinary File "},
    {MyWebInfo::BadHTTPRequest, "Bad HTTP request ", "Bad HTTP request "},
    {MyWebInfo::Unauthorized, "Not access allowed ", "Not access allowed "},
    {MyWebInfo::PaymentRequired, "Payement is required ", "Payement is required "},
    {MyWebInfo::Forbidden, "Forbidden by Rule ", "Forbidden by Rule "},
    {MyWebInfo::NotFound, "URL no found ", "URL no found "},
    {MyWebInfo::InternalError, "Server Internal Error", "Server Internal Error"},
    {MyWebInfo::NotImplemented, "Not Implemented ", "Not Implemented "},
    {MyWebInfo::BadGateway, "Bad Gateway ", "Bad Gateway "},
    {MyWebInfo::ServiceUnavailable, "Service Unavailable ", "Service Unavailable "},
};

} // namespace

// Every code's texts, as progress (its log line, the report's text being "+x") and as error (its
// message, the text being " x").
TEST(TransferReports, EveryCodeHasItsTexts)
{
    using TransferReports::errorMessage;
    using TransferReports::info;
    // Counts the rows of the table, so a code added to MyWebInfo needs both a row above and a
    // higher number here.
    ASSERT_EQ(std::size(EveryCode), 46u) << "every code but the two traces";
    for (const CodeTexts &c : EveryCode) {
        SCOPED_TRACE(int(c.code));
        // The expected text is rebuilt from the two parts of the entry: its fixed line, then "+x"
        // if the entry says that the report's own text is to follow. Accepted thus becomes
        // "Operation successful +x", while Created, which drops that text, stays "Created ".
        const auto &report = info(c.code);
        const QString progress =
            report.line ? QString::fromLatin1(report.line) + (report.withAddinfo ? "+x" : "")
                        : QString();
        // Qt treats a null and an empty QString as equal, so "no line" can be compared as a plain
        // string here.
        EXPECT_EQ(progress, c.progress ? QString::fromLatin1(c.progress) : QString());
        EXPECT_EQ(errorMessage(c.code, QStringLiteral(" x")), QString::fromLatin1(c.error));
    }
    // 202 takes the text of Accepted, and its trailing blank meets the leading blank of the
    // report's text, hence the two blanks. 405 has no code of its own in the table above and gets
    // the general refusal instead.
    EXPECT_EQ(TransferReports::resultLine(202, " Accepted Code202"),
              QStringLiteral("Operation successful  Accepted Code202"));
    EXPECT_EQ(TransferReports::resultLine(405, " Not Allowed Code405"),
              QStringLiteral("Request refused by the server  Not Allowed Code405"));
}

// A piece is raw data for a byte from 0 to 8 wherever it stands (the check reads sixteen bytes
// at a time, then the rest); 9 (a tab) and the bytes above 127 are text.
TEST(TransferReports, RawDataIsFoundAtEveryPlaceOfAPiece)
{
    // 255 is the longest ShortString, and it reaches both parts of the check: fifteen blocks of
    // sixteen bytes make 240, and the last 15 bytes are read as the rest.
    QByteArray text(255, 'x');
    // A tab is 9, the first value above the raw range, so this catches a limit set one too high.
    text[3] = '\t';
    // 0xFF and 0x80 are negative where char is signed. A signed comparison with 8 would take them
    // for control bytes, so they stand here to show that the bytes are judged as unsigned.
    text[200] = '\xFF';
    text[201] = '\x80';
    EXPECT_FALSE(TransferReports::isRawData(ShortString(text)));
    for (int at = 0; at < text.size(); ++at) {
        // The two ends of the raw range, each tried at all 255 positions, so that a mistake at the
        // edge of a block or in the rest shows up with its index.
        for (const char byte : {'\0', '\x08'}) {
            // A new copy for each try keeps exactly one raw byte in the piece; otherwise an
            // earlier one would answer for the position being tested.
            QByteArray raw = text;
            raw[at] = byte;
            EXPECT_TRUE(TransferReports::isRawData(ShortString(raw))) << at << " " << int(byte);
        }
    }
}

namespace {

// Input and result of explanation(), which works only from the code, the report's text and the
// context. That lets causes be tested here that would be hard to bring about on a real connection,
// such as an unreachable network.
struct ExplanationCase
{
    const char *name;
    MyWebInfo code;
    QString addinfo;
    TransferReports::ReportContext context;
    QString explanation;
};

// The context of a direct connection. connectError is an errno value, and 0 means that no reason
// is known: the text then ends after "cannot connect to w.test:8080". ECONNREFUSED and ETIMEDOUT
// have sentences of their own, while ENETUNREACH adds the system's reason to the general one.
TransferReports::ReportContext server(int connectError = 0)
{
    TransferReports::ReportContext c;
    c.host = "w.test";
    c.port = 8080;
    c.connectError = connectError;
    c.url = "http://w.test:8080/a.htm";
    c.localFile = "/site/a.htm";
    return c;
}

// Only the peer changes: host and port become the proxy's, while the URL still names the page on
// w.test. The texts must therefore name the machine that was really contacted and point to the
// proxy options.
TransferReports::ReportContext proxy(int connectError = 0)
{
    TransferReports::ReportContext c = server(connectError);
    c.host = "proxy.test";
    c.port = 3128;
    c.proxy = true;
    return c;
}

// A context in which the server has answered; status 0 stands for no answer at all. The direction
// matters because the same status reads differently: 204 means a replaced page after a send and an
// untouched local file after a receive.
TransferReports::ReportContext answered(std::uint16_t status, bool sending)
{
    TransferReports::ReportContext c = server();
    c.statusCode = status;
    c.sending = sending;
    return c;
}

// Each explanation brings its own separator, ": ", " (" or a blank, as it is joined directly to
// the designed text, and it is empty when that text already says enough. The failed send leaves
// out " /a.htm" because that is the page's own path, whereas the cut answer keeps its byte counts
// in parentheses.
const ExplanationCase Explanations[] = {
    {"refused server", MyWebInfo::SocketError, " w.test", server(ECONNREFUSED),
     ": connection refused by w.test:8080"},
    {"refused proxy", MyWebInfo::SocketError, " proxy.test", proxy(ECONNREFUSED),
     ": connection refused by the proxy proxy.test:3128 (check Options, Proxies)"},
    {"server that never answered the connect", MyWebInfo::SocketError, "", server(ETIMEDOUT),
     ": no answer from w.test:8080 (connection timed out)"},
    {"unreachable network", MyWebInfo::SocketError, "", server(ENETUNREACH),
     ": cannot connect to w.test:8080: network is unreachable"},
    {"socket failure without a reason", MyWebInfo::SocketError, "", server(),
     ": cannot connect to w.test:8080"},
    {"unknown host", MyWebInfo::InvalidServer, " ", server(),
     ": the host name w.test cannot be found"},
    {"unknown proxy", MyWebInfo::InvalidServer, " ", proxy(),
     ": the proxy's host name proxy.test cannot be found (check Options, Proxies)"},
    {"answer cut short", MyWebInfo::ReadError, " Body cut short: 1 of 2 bytes", proxy(),
     ": the connection to the proxy proxy.test:3128 ended before the whole answer came (Body "
     "cut short: 1 of 2 bytes)"},
    {"send failed, its remote file not repeated", MyWebInfo::WriteError, " /a.htm", server(),
     ": the connection to w.test:8080 was lost while sending"},
    {"no HTTP answer", MyWebInfo::ProtocolError, " No HTTP response", server(),
     ": no HTTP answer from w.test:8080"},
    {"unreadable header line", MyWebInfo::ProtocolError, " HTTP/1.0 2000 Odd", server(),
     ": HTTP/1.0 2000 Odd (from w.test:8080)"},
    {"bad URL", MyWebInfo::BadURL, " ftp://w.test/",
     [] {
         // Changes the context's URL as well as the report's text, since the URL is what gets
         // checked: in the next row the text is just "x", but the URL is a valid http one and
         // nothing is explained.
         TransferReports::ReportContext c = server();
         c.url = "ftp://w.test/";
         return c;
     }(),
     ": only http:// and https:// are supported"},
    {"bad URL the check passes", MyWebInfo::BadURL, " x", server(), ""},
    {"unknown issuer", MyWebInfo::TlsError, " the certificate of w.test has an unknown issuer",
     server(), " (to trust its issuer, name its CA file in Options, Secure Connections)"},
    {"unreadable CA file", MyWebInfo::TlsError, " the CA file /ca.pem cannot be read", server(),
     " (check the file named in Options, Secure Connections)"},
    {"expired certificate", MyWebInfo::TlsError, " the certificate of w.test has expired", server(),
     ""},
    {"204 on a send", MyWebInfo::NoContent, "", answered(204, true),
     ": the server replaced its copy of the page"},
    {"204 on a receive", MyWebInfo::NoContent, "", answered(204, false),
     ": the server sent no page, the local file is as it was"},
    {"304", MyWebInfo::NotModified, "", answered(304, false),
     ": the page has not changed on the server"},
    {"done after a 401, sent", MyWebInfo::TransferDone, " FSelection", answered(401, true),
     ": the server answered with status 401, so it did not take the page"},
    {"done after a 404, received", MyWebInfo::TransferDone, " FSelection", answered(404, false),
     ": the server answered with status 404, so no page was saved"},
    {"done after a 200", MyWebInfo::TransferDone, " FSelection", answered(200, false), ""},
    {"done with no answer", MyWebInfo::TransferDone, " FSelection", answered(0, false),
     ": the connection ended before an answer came"},
    {"the size of an upload", MyWebInfo::WebSize, "3000", answered(0, true), " bytes to send"},
    {"a file write names itself", MyWebInfo::FileWrite, "/site/a.htm: file too large", server(),
     ""},
    {"success", MyWebInfo::Accepted, " OK Code200", answered(200, false), ""},
};

} // namespace

// What follows a designed text, for each cause the component's state tells apart.
TEST(TransferReports, ExplanationsNameTheCauseAndWhatItConcerns)
{
    for (const ExplanationCase &c : Explanations) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TransferReports::explanation(c.code, c.addinfo, c.context), c.explanation);
    }
}

// Why a local file cannot be opened, found by trying what the transfer tries.
TEST(TransferReports, LocalFileProblemsAreFoundOnTheDisk)
{
    TempDir dir;
    dir.write("page.htm", "page");
    dir.write("folder/inside", "");
    // A regular file standing where "file/page.htm" needs a folder, so that making the folder has
    // to fail.
    dir.write("file", "in the way");
    // Local to the test because the names and expected texts contain the temporary directory's
    // path. A file that does not exist is a problem only for a send: gone.htm is refused there,
    // while new.htm passes as the target of a receive.
    struct
    {
        const char *name;
        QString local;
        bool sending;
        QString problem;
    } const cases[] = {
        {"empty", "", false, "the Local field is empty"},
        {"a folder", dir.file("folder"), false,
         "the local name " + dir.file("folder") + " is a folder, not a file"},
        {"a folder, sent", dir.file("folder"), true,
         "the local name " + dir.file("folder") + " is a folder, not a file"},
        {"under a file", dir.file("file/page.htm"), false,
         "the folder " + dir.file("file") + " cannot be made"},
        {"missing, sent", dir.file("gone.htm"), true,
         dir.file("gone.htm") + " cannot be opened for writing: no such file or directory"},
        {"a device", "/dev/null", false, "/dev/null is not a regular file"},
        {"nothing wrong", dir.file("page.htm"), false, ""},
        {"nothing wrong, new", dir.file("new.htm"), false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TransferReports::localFileProblem(c.local, c.sending), c.problem);
    }
}
