// TransferLogView: where a transfer's log shows its lines (the window's edit box, say).
#pragma once

#include <QString>

// The log tells its view what changed since it last caught up, at most every few tens of
// milliseconds: first that it was emptied, then the lines added since.
class TransferLogView
{
public:
    virtual ~TransferLogView() = default;
    virtual void clearLines() = 0;
    // `lines` are one or more lines joined by '\n'.
    virtual void appendLines(const QString &lines) = 0;
    // `text` goes at the end of the last line shown (a piece of data that continues it).
    virtual void continueLastLine(const QString &text) = 0;
};
