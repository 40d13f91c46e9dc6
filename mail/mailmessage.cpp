// MailMessage: header fields, encodings and the DATA form of a message.
#include "mailmessage.h"

namespace {

// Turns the fields of one report into mail text in two steps: compose() builds the header and
// body, and dataBlock() wraps that result for the DATA command. Header values lose their line ends
// in headerText() before names and subjects are quoted or encoded. Addresses are not tested by
// compose(); isAddress() is a separate check to make first. The body is split into lines before
// its encoding is chosen, since one unfit line switches the whole body to quoted-printable.
constexpr qsizetype MaxLine = 998;      // RFC 5322, without the CR LF
constexpr qsizetype MaxQPLine = 76;     // RFC 2045, soft line break included
constexpr qsizetype MaxFoldedLine = 76; // lines with encoded words, RFC 2047
// Source bytes of one encoded word: 64 characters, so a field name fits before it in a line.
constexpr qsizetype WordPayload = 39;

bool isContinuationByte(char c)
{
    // UTF-8 continuation bytes have the form 10xxxxxx: of 0xC3 0xA9 only the second matches.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Text a header may not carry as it stands: 8-bit bytes, control characters, or what a reader
// would take for an encoded word.
bool needsEncodedWords(const QByteArray &text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x7F || (byte < 0x20 && byte != '\t'))
            return true;
    }
    return text.contains("=?");
}

// RFC 2047 "B" words of UTF-8 text, each whole characters, folded onto continuation lines.
QByteArray encodedWords(const QByteArray &text)
{
    QByteArray out;
    qsizetype start = 0;
    while (start < text.size()) {
        // 39 bytes make 52 Base64 characters, and the 12 around them bring the word to 64.
        qsizetype end = std::min(start + WordPayload, text.size());
        // Backs up to a character's first byte, so no word ends inside a character. Keeping at
        // least one byte makes the loop advance even on malformed text.
        while (end < text.size() && end > start + 1 && isContinuationByte(text[end]))
            --end;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + text.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    return out;
}

// An ASCII name is put in quotes whatever it holds, so a comma or dot in it needs no special case;
// only '"' and '\' are escaped. Encoded words must stay outside quotes, or readers would show them
// undecoded.
QByteArray phrase(const QByteArray &name)
{
    if (needsEncodedWords(name))
        return encodedWords(name);
    QByteArray quoted = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

QByteArray unstructured(const QByteArray &text)
{
    return needsEncodedWords(text) ? encodedWords(text) : text;
}

// One line that is too long, or that holds an 8-bit or NUL byte, decides for the whole body.
bool needsQuotedPrintable(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines) {
        if (line.size() > MaxLine)
            return true;
        for (const char c : line)
            if (static_cast<unsigned char>(c) >= 0x80 || c == '\0')
                return true;
    }
    return false;
}

QByteArray quotedPrintable(const QByteArray &line)
{
    static const char Hex[] = "0123456789ABCDEF";
    QByteArray out;
    qsizetype column = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        char piece[3];
        int length = 1;
        // A blank at the end of the line is escaped, since mail transport may strip it: "a "
        // becomes "a=20".
        if ((byte >= 33 && byte <= 126 && byte != '=') ||
            ((byte == ' ' || byte == '\t') && !last)) {
            piece[0] = char(byte);
        } else {
            piece[0] = '=';
            piece[1] = Hex[byte >> 4];
            piece[2] = Hex[byte & 15];
            length = 3;
        }
        // Column 76 is kept for the "=" of the soft break. A three-character escape is never
        // split: at column 73 it would reach 76, so it moves to the next line whole.
        if (column + length > MaxQPLine - 1) {
            out += "=\r\n";
            column = 0;
        }
        out.append(piece, length);
        column += length;
    }
    return out;
}

QByteArray domainOf(const ShortString &address)
{
    const int at = address.lastIndexOf('@');
    return at < 0 ? QByteArray("sitelark.invalid") : address.mid(at + 1).toByteArray();
}

} // namespace

QByteArray MailMessage::headerText(const ShortString &value)
{
    QByteArray text = value.toByteArray();
    text.removeIf([](char c) { return c == '\r' || c == '\n'; });
    return text;
}

bool MailMessage::isAddress(const ShortString &address)
{
    const QByteArray text = address.toByteArray();
    const qsizetype at = text.indexOf('@');
    // Refuses a missing '@', an empty local part, a second '@' and an empty domain.
    if (at <= 0 || at != text.lastIndexOf('@') || at == text.size() - 1)
        return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || QByteArrayView("<>()[]\\,;:\"").contains(c))
            return false;
    }
    const QByteArray domain = text.mid(at + 1);
    return !domain.startsWith('.') && !domain.endsWith('.') && !domain.contains("..");
}

QByteArray MailMessage::dateField(const QDateTime &date)
{
    static const char *const Days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate day = date.date();
    const QTime time = date.time();
    // Minutes east of UTC; sign and size are handled apart so that the division works on a
    // positive number: -210 gives "-0330".
    const int offset = date.offsetFromUtc() / 60;
    const int size = std::abs(offset);
    return QByteArray(Days[day.dayOfWeek() - 1]) + ", " + QByteArray::number(day.day()) + ' ' +
           Months[day.month() - 1] + ' ' + QByteArray::number(day.year()) + ' ' +
           time.toString(QStringLiteral("hh:mm:ss")).toLatin1() + ' ' + (offset < 0 ? '-' : '+') +
           QByteArray::number(size / 60).rightJustified(2, '0') +
           QByteArray::number(size % 60).rightJustified(2, '0');
}

QByteArray MailMessage::compose() const
{
    const QByteArray from = headerText(fromAddress);
    const QByteArray name = headerText(fromName);
    QByteArray head = "Date: " + dateField(date) + "\r\n";
    QByteArray sender = from;
    if (!name.isEmpty()) {
        // The field name is put in front only to measure the first line, and mid(6) takes it off
        // again.
        sender = "From: " + phrase(name);
        const qsizetype lastLine = sender.size() - (sender.lastIndexOf('\n') + 1);
        // The 3 counts " <" and ">". `From: "Ann"` has 11 characters, so a 62-byte address makes
        // 76 and stays, while one of 63 goes to a continuation line.
        const bool fold = lastLine + from.size() + 3 > MaxFoldedLine;
        sender = sender.mid(6) + (fold ? "\r\n <" : " <") + from + '>';
    }
    head += "From: " + sender + "\r\n";
    head += "To: " + headerText(toAddress) + "\r\n";
    if (!cc.empty()) {
        QByteArray list;
        for (const ShortString &copy : cc)
            list += (list.isEmpty() ? "" : ",\r\n ") + headerText(copy);
        head += "Cc: " + list + "\r\n";
    }
    head += "Subject: " + unstructured(headerText(subject)) + "\r\n";
    // Without an id of its own, the message gets a fixed one that is the same for each message
    // from that domain.
    head += "Message-ID: <" +
            (messageId.isEmpty() ? "sitelark@" + domainOf(fromAddress) : messageId) + ">\r\n";
    head += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n";

    QString joined = text.join(QLatin1Char('\n'));
    // CR LF pairs go first; replacing the lone CR before them would turn each pair into two line
    // ends.
    joined.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    joined.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QList<QByteArray> lines;
    for (const QString &line : joined.split(QLatin1Char('\n')))
        lines.push_back(line.toUtf8());
    const bool encode = needsQuotedPrintable(lines);
    head += encode ? "Content-Transfer-Encoding: quoted-printable\r\n"
                   : "Content-Transfer-Encoding: 7bit\r\n";

    QByteArray message = head + "\r\n";
    for (const QByteArray &line : lines)
        message += (encode ? quotedPrintable(line) : line) + "\r\n";
    return message;
}

QByteArray MailMessage::dataBlock(const QByteArray &message)
{
    QByteArray block;
    block.reserve(message.size() + message.size() / 64 + 8);
    qsizetype start = 0;
    while (start < message.size()) {
        qsizetype end = message.indexOf("\r\n", start);
        end = end < 0 ? message.size() : end + 2;
        // The receiver removes this dot again. Without it, a body line of "." would end the
        // message early.
        if (message[start] == '.')
            block += '.';
        block.append(message.constData() + start, end - start);
        start = end;
    }
    // The closing dot must stand on a line of its own, so an unfinished last line is ended first.
    if (!block.isEmpty() && !block.endsWith("\r\n"))
        block += "\r\n";
    return block + ".\r\n";
}
