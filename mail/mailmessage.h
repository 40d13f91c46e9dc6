// MailMessage: the RFC 5322 text of one bug report and the form the DATA command carries it in.
#pragma once

#include "platform/core/shortstring.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <vector>

class MailMessage
{
public:
    ShortString fromAddress;
    ShortString fromName;
    ShortString toAddress;
    std::vector<ShortString> cc;
    ShortString subject;
    QStringList text; // the body's lines; a CR or LF inside one also ends a line
    QDateTime date;
    QByteArray messageId; // without the angle brackets

    // Header fields, then the body; CR LF line ends and no line longer than 998 bytes. The body is
    // quoted-printable when a line is too long or not ASCII; non-ASCII names and subjects are
    // encoded words. Every byte is ASCII.
    QByteArray compose() const;

    // The message as it follows DATA: a line starting with "." gets a second one, and the lone
    // "." line ends it.
    static QByteArray dataBlock(const QByteArray &message);

    // A header field's text with every CR and LF taken out, so it can neither end the field nor
    // add one.
    static QByteArray headerText(const ShortString &value);

    // A plain address "local@domain" of printable ASCII without blanks, brackets or separators.
    static bool isAddress(const ShortString &address);

    // "Tue, 22 Dec 2026 18:13:24 +0100", whatever the locale.
    static QByteArray dateField(const QDateTime &date);
};
