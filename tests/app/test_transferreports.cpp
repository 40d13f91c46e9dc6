// How the main window shows the web component's reports: log lines, status line, locking.
#include "app/bytescan.h"
#include "app/sitelarkdlg.h"
#include "app/transferreports.h"
#include "windowcontrols.h"

#include "tempdir.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

enum Kind
{
    Info,
    Error
};

struct Case
{
    const char *name;
    Kind kind;
    MyWebInfo code;
    QByteArray addinfo;
    QStringList added; // log lines after "", "Try to connect"
    QString status;    // the status line afterwards ("prev" when untouched)
    bool locked;
};

class Window
{
public:
    explicit Window(bool logShown)
    {
        dir.write("sitelark.hlp", "<html></html>");
        dir.write("sitelark.ini", logShown ? "[Main]\nLog=1\n" : "[Main]\nLog=0\n");
        window = std::make_unique<TSitelarkDlg>(dir.file("sitelark"));
        window->show();
        QTest::qWait(10);
    }
    // A transfer under way: buttons locked, the log as the commands leave it.
    void running()
    {
        window->log().clear();
        window->log().add(QString());
        window->log().add(QStringLiteral("Try to connect"));
        controls(*window).Status->setText(QStringLiteral("prev"));
        window->Locbuttons();
    }
    bool locked() const
    {
        return !controls(*window).SendURL->isEnabled() &&
               controls(*window).Busy->isVisibleTo(window.get());
    }

    TempDir dir;
    std::unique_ptr<TSitelarkDlg> window;
};

void report(TSitelarkDlg &window, Kind kind, MyWebInfo code, const QByteArray &addinfo)
{
    if (kind == Info)
        window.MyWeb1MyWebInfo(window.web(), code, ShortString(addinfo));
    else
        window.MyWeb1MyWebError(window.web(), code, ShortString(addinfo));
}

} // namespace

namespace {

// Two hundred characters with a raw byte at 151: its hexadecimal lines.
const QByteArray TwoHundred = [] {
    QByteArray text(200, 'x');
    text[150] = '\x03';
    return text;
}();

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
    {"filtered code", Info, MyWebInfo::TraceIn, "Error Code : 200", {}, "prev", true},
    {"filtered reason", Info, MyWebInfo::Accepted, "Reason:  Document follows", {}, "prev", true},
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
    {"size", Info, MyWebInfo::WebSize, "12345", {}, "12345", true},
    {"no content",
     Info,
     MyWebInfo::NoContent,
     " No Content Code204",
     {"No Content "},
     "No Content ",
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
     {"File Transfert Done  FSelection"},
     "File Transfert Done  FSelection",
     false},
    {"invalid server",
     Info,
     MyWebInfo::InvalidServer,
     "",
     {" Invalid Name Server "},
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
     {"Error is  occure during Reading "},
     "Error is  occure during Reading ",
     false},
    {"write error as progress names the step",
     Info,
     MyWebInfo::WriteError,
     "Send Query Get File Error",
     {"Error is  occure during Writing Send Query Get File Error"},
     "Error is  occure during Writing Send Query Get File Error",
     false},
    {"file write as progress",
     Info,
     MyWebInfo::FileWrite,
     "",
     {"Error during Writing File "},
     "Error during Writing File ",
     false},
    {"file read as progress",
     Info,
     MyWebInfo::FileRead,
     "Error read",
     {"Error during Reading File Error read"},
     "Error during Reading File Error read",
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
     {"Error during openning File  /a.htm"},
     "Error during openning File  /a.htm",
     false},
    {"invalid server error",
     Error,
     MyWebInfo::InvalidServer,
     " ",
     {"  Invalid Name Server "},
     "  Invalid Name Server ",
     false},
    {"read error",
     Error,
     MyWebInfo::ReadError,
     " ",
     {"Error is  occure during Reading "},
     "Error is  occure during Reading ",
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
        w.running();
        report(*w.window, c.kind, c.code, c.addinfo);
        EXPECT_EQ(w.window->log().lines(), QStringList({"", "Try to connect"}) + c.added);
        EXPECT_EQ(controls(*w.window).Status->text(), c.status);
        EXPECT_EQ(w.locked(), c.locked);
    }
}

TEST(TransferReports, StatusLineIsLeftAloneWhileTheLogIsShown)
{
    Window w(true);
    w.running();
    report(*w.window, Info, MyWebInfo::Accepted, " OK Code200");
    EXPECT_EQ(controls(*w.window).Status->text(), QStringLiteral("prev"));
    EXPECT_EQ(w.window->log().lastLine(), QStringLiteral("Operation successful  OK Code200"));
}

TEST(TransferReports, FullLogIsEmptiedByTheNextProgressReport)
{
    Window w(true);
    w.running();
    for (int i = 0; i < 99; ++i)
        w.window->log().add(QString::number(i));
    ASSERT_EQ(w.window->log().lineCount(), 101);
    report(*w.window, Info, MyWebInfo::NoContent, "");
    EXPECT_EQ(w.window->log().lines(), QStringList({"No Content "}));

    for (int i = 0; i < 101; ++i)
        w.window->log().add(QString::number(i));
    report(*w.window, Info, MyWebInfo::TraceIn, "Error Code : 200");
    EXPECT_EQ(w.window->log().lineCount(), 0) << "a filtered report still empties a full log";

    for (int i = 0; i < 101; ++i)
        w.window->log().add(QString::number(i));
    report(*w.window, Error, MyWebInfo::NoServer, " ");
    EXPECT_EQ(w.window->log().lineCount(), 102) << "error reports never empty the log";
}

namespace {

struct CodeTexts
{
    MyWebInfo code;
    const char *progress; // nullptr: no line
    const char *error;    // empty: no message
};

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
    ASSERT_EQ(std::size(EveryCode), 46u) << "every code but the two traces";
    for (const CodeTexts &c : EveryCode) {
        SCOPED_TRACE(int(c.code));
        const auto &report = info(c.code);
        const QString progress =
            report.line ? QString::fromLatin1(report.line) + (report.withAddinfo ? "+x" : "")
                        : QString();
        EXPECT_EQ(progress, c.progress ? QString::fromLatin1(c.progress) : QString());
        EXPECT_EQ(errorMessage(c.code, QStringLiteral(" x")), QString::fromLatin1(c.error));
    }
    EXPECT_EQ(TransferReports::resultLine(202, " Accepted Code202"),
              QStringLiteral("Operation successful  Accepted Code202"));
    EXPECT_EQ(TransferReports::resultLine(405, " Not Allowed Code405"),
              QStringLiteral("Request refused by the server  Not Allowed Code405"));
}

// A piece is raw data for a byte from 0 to 8 wherever it stands (the check reads sixteen bytes
// at a time, then the rest); 9 (a tab) and the bytes above 127 are text.
TEST(TransferReports, RawDataIsFoundAtEveryPlaceOfAPiece)
{
    QByteArray text(255, 'x');
    text[3] = '\t';
    text[200] = '\xFF';
    text[201] = '\x80';
    EXPECT_FALSE(TransferReports::isRawData(ShortString(text)));
    for (int at = 0; at < text.size(); ++at) {
        for (const char byte : {'\0', '\x08'}) {
            QByteArray raw = text;
            raw[at] = byte;
            EXPECT_TRUE(TransferReports::isRawData(ShortString(raw))) << at << " " << int(byte);
        }
    }
}

// The log's one pass over a trace finds raw data and counts line ends as the two checks apart
// would, wherever the byte stands and however long the text (a CR LF across a block's edge
// counting once), in each of its widths.
TEST(TransferReports, OnePassFindsRawDataAndCountsLineEnds)
{
    using Scan = int (*)(const char *, int, bool &);
    std::vector<std::pair<const char *, Scan>> scans = {{"16 bytes", ByteScan::scanText16},
                                                        {"chosen", ByteScan::scanText}};
#if defined(BYTESCAN_HAS_SCAN32)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        scans.emplace_back("32 bytes", ByteScan::scanText32);
#endif
    QByteArray text;
    for (int i = 0; i < 255; ++i)
        text += "ab\r\ncd\re\n"[i % 9];
    const auto plainCount = [](const QByteArray &bytes) {
        int count = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            count += bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'));
        return count;
    };
    for (const auto &[name, scan] : scans) {
        for (int length = 0; length <= 255; ++length) {
            const QByteArray clean = text.left(length);
            bool raw = true;
            EXPECT_EQ(scan(clean.constData(), length, raw), plainCount(clean)) << name << length;
            EXPECT_FALSE(raw) << name << " " << length;
            for (int at = 0; at < length; ++at) {
                QByteArray dirty = clean;
                dirty[at] = at % 2 ? '\x08' : '\0';
                EXPECT_EQ(scan(dirty.constData(), length, raw), plainCount(dirty)) << name;
                EXPECT_TRUE(raw) << name << " " << length << " " << at;
                // A line end alone among plain bytes, found wherever it stands.
                for (const char end : {'\r', '\n'}) {
                    QByteArray lone(length, 'x');
                    lone[at] = end;
                    EXPECT_EQ(scan(lone.constData(), length, raw), 1) << name << " " << at;
                    EXPECT_FALSE(raw) << name << " " << length << " " << at;
                }
            }
        }
    }
}
