// What each report of the web component shows in the main window.
#pragma once

#include "web/mywebinfo.h"

#include <QString>

namespace TransferReports {

// What a progress report does besides its log line.
enum class Action
{
    None,
    Unlock,
    UnlockAndClose,
    ShowSize,
    RetryCredentials,
    // A failure that ends the transfer: the error message is the log line.
    Fail,
    // A status outside the table: success or failure by its class.
    Result
};

struct InfoReport
{
    const char *line; // the log line, nullptr for none
    bool withAddinfo; // the line is followed by the report's text
    Action action;
    bool mirrored; // with the log hidden, the status line repeats the log's last line
};

const InfoReport &info(MyWebInfo code);

// The log line of a final status that has no code of its own (`addinfo` is the reason and the
// code): a 2xx is a success, anything else a failure.
QString resultLine(std::uint16_t statusCode, const QString &addinfo);

// The message an error report adds to the log; empty for codes without one.
QString errorMessage(MyWebInfo code, const QString &addinfo);

// What the window knows of the transfer when a report comes: what an explanation names.
struct ReportContext
{
    bool sending = false;
    QString host;           // the server or proxy the component connects to
    std::uint16_t port = 0; // and its port
    bool proxy = false;     // host and port are the proxy's
    QString proxyVariable;  // the environment variable that named the proxy; empty: the settings
    int connectError = 0;   // why the connection failed (an errno value), 0 when it did not
    QString url;            // as the transfer started
    QString localFile;      // as the transfer started
    std::uint16_t statusCode = 0;
};

// What follows a report's designed text to say why it came or what it means: the system's reason
// and the name or address concerned. Empty when the designed text says it all.
QString explanation(MyWebInfo code, const QString &addinfo, const ReportContext &context);

// Why the local file of a transfer cannot be opened, found by trying what the transfer does
// (open it, or make a file beside it); empty when nothing is found wrong.
QString localFileProblem(const QString &localFile, bool sending);

// A report's text counts as raw data when it holds a character with a code from 0 to 8.
bool isRawData(const ShortString &text);
// The two hexadecimal lines of raw data: characters 1 to 127 and 128 to the end, two upper-case
// digits each, each line cut at 255.
QString hexLine(const ShortString &text, int from, int to);

} // namespace TransferReports
