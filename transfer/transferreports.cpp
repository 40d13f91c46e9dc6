// The main window's texts for the web component's reports.
#include "transferreports.h"

#include "bytescan.h"
#include "urlcheck.h"

#include "platform/core/errortext.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace TransferReports {

namespace {

using enum Action;

// Stands in Reports for a code that has no row in InfoTable. The underscore keeps it apart from
// the enumerator None, which using enum brings into this scope.
constexpr InfoReport None_{nullptr, false, None, false};

struct Entry
{
    MyWebInfo code;
    InfoReport report;
};

// Rows may stand in any order, since byCode files each under its code's value. A code whose
// ErrorTable text is null needs its words here, because errorMessage borrows them.
constexpr Entry InfoTable[] = {
    {MyWebInfo::ServerConnected, {"Server Connect .... ", false, None, true}},
    {MyWebInfo::InvalidServer, {" Invalid Name Server ", false, Unlock, false}},
    // Reported as progress, but the transfer cannot go on: shown as the error they are.
    {MyWebInfo::ReadError, {nullptr, false, Fail, true}},
    {MyWebInfo::WriteError, {nullptr, false, Fail, true}},
    {MyWebInfo::FileWrite, {nullptr, false, Fail, true}},
    {MyWebInfo::FileRead, {nullptr, false, Fail, true}},
    {MyWebInfo::NoError, {nullptr, false, Result, true}},
    {MyWebInfo::TransferDone, {"File Transfert Done ", true, Unlock, true}},
    {MyWebInfo::WebSize, {nullptr, false, ShowSize, false}},
    {MyWebInfo::Created, {"Created ", false, Unlock, false}},
    {MyWebInfo::Accepted, {"Operation successful ", true, UnlockAndClose, true}},
    {MyWebInfo::NoContent, {"No Content ", false, Unlock, true}},
    {MyWebInfo::MovedPermanently, {"Document has move Permanently ", false, Unlock, true}},
    {MyWebInfo::MovedTemporarily, {"Document has move Temporarily ", false, Unlock, true}},
    {MyWebInfo::NotModified, {"Document has been modified ", false, Unlock, true}},
    {MyWebInfo::BadURL, {"Bad URL", false, Unlock, true}},
    {MyWebInfo::NotOrdinaryFile, {"if not an ordinary File ", false, Unlock, true}},
    {MyWebInfo::BadHTTPRequest, {"Bad HTTP request ", false, Unlock, true}},
    {MyWebInfo::Unauthorized, {"Not access allowed ", false, RetryCredentials, true}},
    {MyWebInfo::PaymentRequired, {"Payement is required ", false, Unlock, true}},
    {MyWebInfo::Forbidden, {"Forbidden by Rule ", false, Unlock, true}},
    {MyWebInfo::NotFound, {"URL no found ", false, Unlock, true}},
    {MyWebInfo::InternalError, {"Server Internal Error", false, Unlock, true}},
    {MyWebInfo::NotImplemented, {"Not Implemented ", false, Unlock, true}},
    {MyWebInfo::BadGateway, {"Bad Gateway ", false, Unlock, true}},
    {MyWebInfo::ServiceUnavailable, {"Service Unavailable ", false, Unlock, true}},
};

// Sizes a table indexed by code value, so TlsError has to stay the highest value of MyWebInfo. A
// code added after it must take its place here.
constexpr int CodeCount = int(MyWebInfo::TlsError) + 1;

constexpr std::array<InfoReport, CodeCount> byCode()
{
    std::array<InfoReport, CodeCount> table{};
    // Filled first, so that a code without a row gets None_ rather than a value-initialized
    // report. The rows then overwrite their own places.
    for (InfoReport &report : table)
        report = None_;
    // If a code had two rows, the later one would win. This runs at compile time, so a row whose
    // code lies outside the table stops the build.
    for (const Entry &entry : InfoTable)
        table[int(entry.code)] = entry.report;
    return table;
}

constexpr std::array<InfoReport, CodeCount> Reports = byCode();

// Where an error report's text goes in its message.
enum class Addinfo
{
    // The report's text is dropped.
    None,
    // Joined with nothing between, so the table's words carry the blank themselves: "example.org"
    // gives "example.org Server is Down ".
    Before,
    After
};

struct ErrorEntry
{
    MyWebInfo code;
    const char *text; // nullptr: the progress report's words
    // Not looked at when text is null: the progress report's words then stand alone.
    Addinfo addinfo;
};

// errorMessage searches this from the top and takes the first row with the code; a code without a
// row has an empty message. ReadError, WriteError, FileWrite and FileRead need words of their own
// here, since their InfoTable rows have none.
constexpr ErrorEntry ErrorTable[] = {
    {MyWebInfo::AlreadyBusy, "Web is Already Busy ", Addinfo::None},
    {MyWebInfo::ServerDown, " Server is Down ", Addinfo::Before},
    {MyWebInfo::InvalidServer, " Invalid Name Server ", Addinfo::Before},
    {MyWebInfo::NoWinsock, "No Winsock Available ", Addinfo::None},
    {MyWebInfo::NoServer, "No Server ", Addinfo::None},
    {MyWebInfo::SocketError, "Socket Error ", Addinfo::None},
    {MyWebInfo::ReadError, "Error is  occure during Reading ", Addinfo::None},
    {MyWebInfo::WriteError, "Error is  occure during Writing ", Addinfo::None},
    {MyWebInfo::ProtocolError, "Protocol Error is occure ", Addinfo::None},
    {MyWebInfo::AccessDenied, "Server Access Denied ", Addinfo::None},
    {MyWebInfo::FileOpen, "Error during openning File ", Addinfo::After},
    {MyWebInfo::FileWrite, "Error during Writing File ", Addinfo::After},
    {MyWebInfo::FileRead, "Error during Reading File ", Addinfo::After},
    {MyWebInfo::FileNotFound, "File no found ", Addinfo::After},
    {MyWebInfo::TransferDone, "File Transfert Done ", Addinfo::None},
    {MyWebInfo::TimeOut, "Fail to connect Timout ", Addinfo::None},
    {MyWebInfo::PermissionDenied, "Permission Denied ", Addinfo::None},
    {MyWebInfo::WebCancel, "Request Cancel", Addinfo::None},
    {MyWebInfo::TlsError, "Secure connection failed:", Addinfo::After},
    {MyWebInfo::Created, nullptr, Addinfo::None},
    {MyWebInfo::Accepted, nullptr, Addinfo::None},
    {MyWebInfo::NoContent, nullptr, Addinfo::None},
    {MyWebInfo::MovedPermanently, nullptr, Addinfo::None},
    {MyWebInfo::MovedTemporarily, nullptr, Addinfo::None},
    {MyWebInfo::NotModified, nullptr, Addinfo::None},
    {MyWebInfo::BadURL, nullptr, Addinfo::None},
    {MyWebInfo::NotOrdinaryFile, nullptr, Addinfo::None},
    {MyWebInfo::BadHTTPRequest, nullptr, Addinfo::None},
    {MyWebInfo::Unauthorized, nullptr, Addinfo::None},
    {MyWebInfo::PaymentRequired, nullptr, Addinfo::None},
    {MyWebInfo::Forbidden, nullptr, Addinfo::None},
    {MyWebInfo::NotFound, nullptr, Addinfo::None},
    {MyWebInfo::InternalError, nullptr, Addinfo::None},
    {MyWebInfo::NotImplemented, nullptr, Addinfo::None},
    {MyWebInfo::BadGateway, nullptr, Addinfo::None},
    {MyWebInfo::ServiceUnavailable, nullptr, Addinfo::None},
};

// ---- Explanations ----

QString endpoint(const ReportContext &c)
{
    // With a proxy in use, host and port are taken as the proxy's own: host "example.org" and port
    // 8080 give "the proxy example.org:8080", or "example.org:8080" without one.
    const QString where = c.host + QLatin1Char(':') + QString::number(c.port);
    return c.proxy ? QStringLiteral("the proxy ") + where : where;
}

// Names the place to correct the proxy: the variable if one is given, the options otherwise. It
// starts with a blank, so callers append it as it is, and it is empty for a direct connection.
QString proxyHint(const ReportContext &c)
{
    if (!c.proxy)
        return QString();
    return c.proxyVariable.isEmpty()
               ? QStringLiteral(" (check Options, Proxies)")
               : QStringLiteral(" (check the variable ") + c.proxyVariable + QLatin1Char(')');
}

QString connectFailure(const ReportContext &c)
{
    QString text;
    // connectError holds an errno value. The two commonest failures get plain words, and others
    // fall back on the system's text for the number.
    switch (c.connectError) {
    case ECONNREFUSED:
        text = QStringLiteral(": connection refused by ") + endpoint(c);
        break;
    case ETIMEDOUT:
        text = QStringLiteral(": no answer from ") + endpoint(c) +
               QStringLiteral(" (connection timed out)");
        break;
    // No errno was recorded, so no reason is given; the default branch would add the system's text
    // for 0.
    case 0:
        text = QStringLiteral(": cannot connect to ") + endpoint(c);
        break;
    default:
        text = QStringLiteral(": cannot connect to ") + endpoint(c) + QStringLiteral(": ") +
               errorText(c.connectError);
    }
    return text + proxyHint(c);
}

// Leaves out the port, as only the name matters to a lookup.
QString lookupFailure(const ReportContext &c)
{
    return (c.proxy ? QStringLiteral(": the proxy's host name ")
                    : QStringLiteral(": the host name ")) +
           c.host + QStringLiteral(" cannot be found") + proxyHint(c);
}

// The step a socket report names, if it names one; an error report's text is the remote file.
QString step(const QString &addinfo)
{
    const QString text = addinfo.trimmed();
    // A leading slash marks a remote path, not a step, and is left out.
    if (text.isEmpty() || text.startsWith(QLatin1Char('/')))
        return QString();
    return QStringLiteral(" (") + text + QLatin1Char(')');
}

QString connectionLost(bool reading, const QString &addinfo, const ReportContext &c)
{
    return QStringLiteral(": the connection to ") + endpoint(c) +
           (reading ? QStringLiteral(" ended before the whole answer came")
                    : QStringLiteral(" was lost while sending")) +
           step(addinfo);
}

QString unreadableAnswer(const QString &addinfo, const ReportContext &c)
{
    const QString what = addinfo.trimmed();
    // Compared letter for letter after trimming, so this must match the wording of the report that
    // brings it. Other texts are quoted with the endpoint after them.
    if (what.isEmpty() || what == QLatin1String("No HTTP response"))
        return QStringLiteral(": no HTTP answer from ") + endpoint(c);
    return QStringLiteral(": ") + what + QStringLiteral(" (from ") + endpoint(c) + QLatin1Char(')');
}

// Recognises the cause by English phrases inside the report's text, so rewording those phrases
// there makes the hint disappear without an error. The issuer is tested first and wins if both
// phrases occur.
QString secureHint(const QString &addinfo)
{
    if (addinfo.contains(QLatin1String("unknown issuer")))
        return QStringLiteral(" (to trust its issuer, name its CA file in Options, Secure "
                              "Connections)");
    if (addinfo.contains(QLatin1String("the CA file ")))
        return QStringLiteral(" (check the file named in Options, Secure Connections)");
    return QString();
}

// Explains an end without success. A 2xx status needs no explanation, 0 means no status was
// received, and 404 while receiving gives ": the server answered with status 404, so no page was
// saved".
QString transferEnded(const ReportContext &c)
{
    if (c.statusCode >= 200 && c.statusCode <= 299)
        return QString();
    if (c.statusCode == 0)
        return QStringLiteral(": the connection ended before an answer came");
    return QStringLiteral(": the server answered with status ") + QString::number(c.statusCode) +
           (c.sending ? QStringLiteral(", so it did not take the page")
                      : QStringLiteral(", so no page was saved"));
}

// Keeps an empty text empty, so that a check which finds no problem does not leave a lone colon
// behind the message.
QString withColon(const QString &text)
{
    return text.isEmpty() ? text : QStringLiteral(": ") + text;
}

} // namespace

// Picks the explanation by code; most results open with a colon or a blank, so they can directly
// follow other words. An empty result means there is nothing to add.
QString explanation(MyWebInfo code, const QString &addinfo, const ReportContext &c)
{
    switch (code) {
    case MyWebInfo::SocketError:
        return connectFailure(c);
    case MyWebInfo::InvalidServer:
        return lookupFailure(c);
    case MyWebInfo::ReadError:
    case MyWebInfo::WriteError:
        return connectionLost(code == MyWebInfo::ReadError, addinfo, c);
    case MyWebInfo::ProtocolError:
        return unreadableAnswer(addinfo, c);
    // The report's own text is not used: the file is examined again now, so the answer tells its
    // present state and is empty if the trouble has passed.
    case MyWebInfo::FileOpen:
        return withColon(localFileProblem(c.localFile, c.sending));
    case MyWebInfo::FileRead:
        return QStringLiteral(": ") + c.localFile +
               QStringLiteral(" could not be read to its end (did it change while it was sent?)");
    case MyWebInfo::BadURL:
        return withColon(UrlCheck::problem(c.url));
    case MyWebInfo::TlsError:
        return secureHint(addinfo);
    case MyWebInfo::NoContent:
        return c.sending ? QStringLiteral(": the server replaced its copy of the page")
                         : QStringLiteral(": the server sent no page, the local file is as it was");
    case MyWebInfo::NotModified:
        return QStringLiteral(": the page has not changed on the server");
    case MyWebInfo::TransferDone:
        return transferEnded(c);
    case MyWebInfo::WebSize:
        return QStringLiteral(" bytes to send");
    default:
        return QString();
    }
}

// Returns the first problem found, or an empty string. The tests run from the plainest cause to
// the system's own reason, and each relies on those before it.
QString localFileProblem(const QString &localFile, bool sending)
{
    if (localFile.isEmpty())
        return QStringLiteral("the Local field is empty");
    const QFileInfo info(localFile);
    // Must come before the next test, which a folder would also meet and which would describe it
    // less exactly.
    if (info.isDir())
        return QStringLiteral("the local name ") + localFile +
               QStringLiteral(" is a folder, not a file");
    if (info.exists() && !info.isFile())
        return localFile + QStringLiteral(" is not a regular file");
    // A missing file that is to be sent goes this way too: open then fails and errno supplies the
    // reason.
    if (info.exists() || sending) {
        // A file sent is opened for reading and writing too, as the transfer opens it.
        const int fd = ::open(QFile::encodeName(localFile).constData(), O_RDWR | O_CLOEXEC);
        // Without O_CREAT or O_TRUNC this trial neither makes the file nor empties it; the
        // descriptor is closed at once.
        if (fd >= 0) {
            ::close(fd);
            return QString();
        }
        return localFile + QStringLiteral(" cannot be opened for writing: ") + errorText(errno);
    }
    // From here the file is to be received and does not exist yet, so its folder decides. A
    // relative name counts from the current directory: "a/b.html" in /tmp gives /tmp/a.
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("the folder ") + folder + QStringLiteral(" cannot be made");
    // Making a new file in a folder takes both write and search permission on it.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("the folder ") + folder + QStringLiteral(" cannot be written: ") +
               errorText(errno);
    return QString();
}

// A plain array index without a range check: the code must lie between 0 and TlsError. The
// reference stays valid for the whole run, as Reports is static.
const InfoReport &info(MyWebInfo code)
{
    return Reports[std::size_t(code)];
}

QString resultLine(std::uint16_t statusCode, const QString &addinfo)
{
    // Any status outside 200 to 299 gets the refusal words, 304 included.
    if (statusCode >= 200 && statusCode <= 299)
        return QStringLiteral("Operation successful ") + addinfo;
    return QStringLiteral("Request refused by the server ") + addinfo;
}

QString errorMessage(MyWebInfo code, const QString &addinfo)
{
    const auto found = std::find_if(std::begin(ErrorTable), std::end(ErrorTable),
                                    [code](const ErrorEntry &e) { return e.code == code; });
    if (found == std::end(ErrorTable))
        return QString();
    if (!found->text) // the same words as the progress report, without its text
        return QString::fromLatin1(info(code).line);
    const QString text = QString::fromLatin1(found->text);
    switch (found->addinfo) {
    case Addinfo::None:
        return text;
    case Addinfo::Before:
        return addinfo + text;
    case Addinfo::After:
        return text + addinfo;
    }
    // Each enumerator returns above, so this serves only a value outside them.
    return text;
}

bool isRawData(const ShortString &text)
{
    bool raw = false;
    // The scan sets raw through its reference parameter; its return value is not needed here.
    ByteScan::scanText(text.data(), text.length(), raw);
    return raw;
}

// Counts from 1 with both ends included, so from must be at least 1. For "AB" with from 1 and to
// 3, to becomes 2 and the line is "4142".
QString hexLine(const ShortString &text, int from, int to)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    to = std::min(to, text.length());
    // An empty or reversed range gives 0 and so an empty line. 128 bytes make 256 digits, the
    // fewest whole bytes that fill a line of 255.
    const int bytes = std::clamp(to - from + 1, 0, 128);
    // Built in place: a long transfer makes two of these for every piece it moves.
    QString line(2 * bytes, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(line.data());
    const char *in = text.data() + from - 1;
    for (int i = 0; i < bytes; ++i) {
        // Unsigned first: where char is signed, a byte from 0x80 up would be negative and its
        // shift would index before digits. 0xE9 gives 14 and 9, so "E9".
        const auto byte = static_cast<unsigned char>(in[i]);
        *out++ = digits[byte >> 4];
        *out++ = digits[byte & 0xF];
    }
    // Matters only for a full 128 bytes, whose last byte then shows just its high digit.
    line.truncate(255);
    return line;
}

} // namespace TransferReports
