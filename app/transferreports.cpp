// The main window's texts for the web component's reports.
#include "transferreports.h"

#include <algorithm>
#include <array>

namespace TransferReports {

namespace {

using enum Action;

// Stands for a code without a row below: no words and no action. The underscore keeps it apart
// from the enumerator None, which `using enum` brings into this scope.
constexpr InfoReport None_{nullptr, false, None, false};

struct Entry
{
    MyWebInfo code;
    InfoReport report;
};

// Rows may stand in any order, as byCode() files each under its code; of two rows for one code the
// later wins. A null line means there are no fixed words to show.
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

// One slot for each value from 0 to ServiceUnavailable, which has to stay the highest code: a row
// with a higher one would index past the array in byCode() and stop the build.
constexpr int CodeCount = int(MyWebInfo::ServiceUnavailable) + 1;

constexpr std::array<InfoReport, CodeCount> byCode()
{
    std::array<InfoReport, CodeCount> table{};
    // Filled first, so that a code without a row reads as None_ and not as whatever a default
    // InfoReport holds.
    for (InfoReport &report : table)
        report = None_;
    for (const Entry &entry : InfoTable)
        table[int(entry.code)] = entry.report;
    return table;
}

// Built at compile time, so info() works even from the initialisers of other statics.
constexpr std::array<InfoReport, CodeCount> Reports = byCode();

} // namespace

// The reference points into the static table and stays valid for the program's life. The code must
// lie within 0 to ServiceUnavailable, as the index is not checked.
const InfoReport &info(MyWebInfo code)
{
    return Reports[std::size_t(code)];
}

// 200 and 299 both count as success; 304 or 0 gives the refusal. The fixed words end in a space
// because addinfo follows directly.
QString resultLine(std::uint16_t statusCode, const QString &addinfo)
{
    if (statusCode >= 200 && statusCode <= 299)
        return QStringLiteral("Operation successful ") + addinfo;
    return QStringLiteral("Request refused by the server ") + addinfo;
}

// addinfo goes before the words for ServerDown and InvalidServer, after them for the four file
// errors, and is left out elsewhere. A code without a case, such as NoError, gives an empty
// string.
QString errorMessage(MyWebInfo code, const QString &addinfo)
{
    switch (code) {
    case MyWebInfo::AlreadyBusy:
        return QStringLiteral("Web is Already Busy ");
    case MyWebInfo::ServerDown:
        return addinfo + QStringLiteral(" Server is Down ");
    case MyWebInfo::InvalidServer:
        return addinfo + QStringLiteral(" Invalid Name Server ");
    case MyWebInfo::NoWinsock:
        return QStringLiteral("No Winsock Available ");
    case MyWebInfo::NoServer:
        return QStringLiteral("No Server ");
    case MyWebInfo::SocketError:
        return QStringLiteral("Socket Error ");
    case MyWebInfo::ReadError:
        return QStringLiteral("Error is  occure during Reading ");
    case MyWebInfo::WriteError:
        return QStringLiteral("Error is  occure during Writing ");
    case MyWebInfo::ProtocolError:
        return QStringLiteral("Protocol Error is occure ");
    case MyWebInfo::AccessDenied:
        return QStringLiteral("Server Access Denied ");
    case MyWebInfo::FileOpen:
        return QStringLiteral("Error during openning File ") + addinfo;
    case MyWebInfo::FileWrite:
        return QStringLiteral("Error during Writing File ") + addinfo;
    case MyWebInfo::FileRead:
        return QStringLiteral("Error during Reading File ") + addinfo;
    case MyWebInfo::FileNotFound:
        return QStringLiteral("File no found ") + addinfo;
    case MyWebInfo::TransferDone:
        return QStringLiteral("File Transfert Done ");
    case MyWebInfo::TimeOut:
        return QStringLiteral("Fail to connect Timout ");
    case MyWebInfo::PermissionDenied:
        return QStringLiteral("Permission Denied ");
    case MyWebInfo::WebCancel:
        return QStringLiteral("Request Cancel");
    // Each of these needs a row with words in InfoTable: a null line would quietly become an empty
    // message.
    case MyWebInfo::Created:
    case MyWebInfo::Accepted:
    case MyWebInfo::NoContent:
    case MyWebInfo::MovedPermanently:
    case MyWebInfo::MovedTemporarily:
    case MyWebInfo::NotModified:
    case MyWebInfo::BadURL:
    case MyWebInfo::NotOrdinaryFile:
    case MyWebInfo::BadHTTPRequest:
    case MyWebInfo::Unauthorized:
    case MyWebInfo::PaymentRequired:
    case MyWebInfo::Forbidden:
    case MyWebInfo::NotFound:
    case MyWebInfo::InternalError:
    case MyWebInfo::NotImplemented:
    case MyWebInfo::BadGateway:
    case MyWebInfo::ServiceUnavailable:
        // The same words as the progress report, without its text.
        return QString::fromLatin1(info(code).line);
    default:
        return QString();
    }
}

// True at the first byte from 0 to 8; tab (9) and line ends (10, 13) still count as text, and an
// empty string is not raw. Without the cast, 0xE9 in a signed char would compare as -23 and count
// as raw.
bool isRawData(const ShortString &text)
{
    for (int i = 0; i < text.length(); ++i)
        if (static_cast<unsigned char>(text[i]) <= 8)
            return true;
    return false;
}

// Both from and to count from 1 and are included; from must be at least 1, as the input pointer is
// derived from it unchecked.
QString hexLine(const ShortString &text, int from, int to)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    to = std::min(to, text.length());
    // With 10 bytes in text, 1 to 16 becomes 1 to 10 and gives 20 digits; 17 to 32 gives -6,
    // clamped to 0, and so an empty line.
    const int bytes = std::clamp(to - from + 1, 0, 128);
    // Built in place: a long transfer makes two of these for every piece it moves.
    QString line(2 * bytes, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(line.data());
    const char *in = text.data() + from - 1;
    for (int i = 0; i < bytes; ++i) {
        // Unsigned, so that the shift leaves 0 to 15: 0xE9 gives E and 9, where a negative value
        // would index before the digits.
        const auto byte = static_cast<unsigned char>(in[i]);
        *out++ = digits[byte >> 4];
        *out++ = digits[byte & 0xF];
    }
    // Matters only at the full 128 bytes, whose 256 digits lose the last one; 127 bytes make 254
    // and stay whole.
    line.truncate(255);
    return line;
}

} // namespace TransferReports
