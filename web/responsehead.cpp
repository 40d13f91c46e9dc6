// ResponseHead: the end of the head across pieces, its lines, the status line and the fields.
#include "responsehead.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace {

// Whether `line` is the header `name` (lower case, with its colon), in any spelling.
bool isHeader(std::string_view line, std::string_view name)
{
    if (line.size() < name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i])
            return false;
    return true;
}

// A header's value without the blanks around it.
QByteArray headerValue(std::string_view line, std::string_view name)
{
    return QByteArray(line.data() + name.size(), qsizetype(line.size() - name.size())).trimmed();
}

struct StatusResult
{
    std::uint16_t code;
    MyWebInfo result;
};

constexpr StatusResult StatusResults[] = {
    {200, MyWebInfo::Accepted},           {201, MyWebInfo::Created},
    {204, MyWebInfo::NoContent},          {301, MyWebInfo::MovedPermanently},
    {302, MyWebInfo::MovedTemporarily},   {304, MyWebInfo::NotModified},
    {400, MyWebInfo::BadHTTPRequest},     {401, MyWebInfo::Unauthorized},
    {402, MyWebInfo::PaymentRequired},    {403, MyWebInfo::Forbidden},
    {404, MyWebInfo::NotFound},           {500, MyWebInfo::InternalError},
    {501, MyWebInfo::NotImplemented},     {502, MyWebInfo::BadGateway},
    {503, MyWebInfo::ServiceUnavailable},
};

} // namespace

std::optional<std::int32_t> decimalValue(const ShortString &text)
{
    int i = 0;
    while (i < text.length() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.length() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.length())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.length(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > std::int64_t(INT32_MAX) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX)
        return std::nullopt;
    return std::int32_t(value);
}

MyWebInfo ResponseHead::resultOf(std::uint16_t code)
{
    for (const StatusResult &entry : StatusResults)
        if (entry.code == code)
            return entry.result;
    return MyWebInfo::NoError;
}

ShortString ResponseHead::resultText() const
{
    return m_reason + " Code" + ShortString::number(m_statusCode);
}

QList<QByteArray> ResponseHead::fieldValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    if (!m_complete)
        return values;
    const QList<QByteArray> lines = m_bytes.split('\n');
    bool inField = false; // the last field begun is one of that name: a folded line continues it
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break; // the end of the head
        if (line.front() == ' ' || line.front() == '\t') {
            if (inField)
                values.back() += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        inField = colon == name.size() && line.left(colon).compare(name, Qt::CaseInsensitive) == 0;
        if (inField)
            values.append(line.mid(colon + 1).trimmed());
    }
    // A folded field empty on its first line begins with the blank joined on; a stray CR is no
    // part of a value that may be sent back (a Digest challenge's realm and nonce are).
    for (QByteArray &value : values)
        value = value.replace('\r', ' ').trimmed();
    return values;
}

ResponseHead::Collect ResponseHead::collect(ShortString &piece)
{
    // The end (LF CR LF) may straddle two pieces: look at the stored tail and the piece together.
    const qsizetype tail = std::min<qsizetype>(m_bytes.size(), 2);
    char window[2 + ShortString::MaxLength];
    std::memcpy(window, m_bytes.constData() + m_bytes.size() - tail, std::size_t(tail));
    std::memcpy(window + tail, piece.data(), std::size_t(piece.length()));
    const std::string_view text(window, std::size_t(tail + piece.length()));
    const auto end = text.find("\n\r\n");
    if (end != std::string_view::npos) {
        const int taken = int(qsizetype(end) + 3 - tail);
        m_bytes.append(piece.data(), taken);
        piece = piece.mid(taken);
        m_complete = true;
        return Collect::Complete;
    }
    m_bytes.append(piece.data(), piece.length());
    return m_bytes.size() > MaxSize ? Collect::TooLarge : Collect::More;
}

bool ResponseHead::fail(const ShortString &line)
{
    // A head that cannot be read announces nothing, a length read before the failure included.
    m_failure = line;
    m_announced = -1;
    return false;
}

bool ResponseHead::splitLines(std::vector<ShortString> &lines)
{
    qsizetype from = 0;
    bool first = true;
    for (;;) {
        const qsizetype end = m_bytes.indexOf("\r\n", from);
        if (end < 0)
            break; // text after the last line end is dropped
        const std::string_view raw(m_bytes.constData() + from, std::size_t(end - from));
        const ShortString line(raw);
        // The validators are read whole, whatever their length.
        if (!first && isHeader(raw, "etag:"))
            m_etag = headerValue(raw, "etag:");
        else if (!first && isHeader(raw, "last-modified:"))
            m_lastModified = headerValue(raw, "last-modified:");
        else if (!first && isHeader(raw, "date:"))
            m_date = headerValue(raw, "date:");
        else if (!first && isHeader(raw, "transfer-encoding:"))
            m_chunked = headerValue(raw, "transfer-encoding:").toLower().contains("chunked");
        if (!first && isHeader(raw, "content-length:")) {
            const auto value = decimalValue(line.mid(15));
            // Two lengths that disagree leave the body's end unknown.
            if (!value || *value < 0 || (m_announced >= 0 && *value != m_announced))
                return fail(line);
            m_announced = *value;
        }
        if (first || line.contains("Content-type: ") || line.contains("Content-length: ") ||
            line.contains("WWW-Authenticate: "))
            lines.push_back(line);
        first = false;
        from = end + 2;
    }
    return true;
}

bool ResponseHead::parse()
{
    std::vector<ShortString> lines;
    if (!splitLines(lines)) {
        m_announced = -1;
        return false;
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!parseLine(lines[i], i == 0))
            return fail(lines[i]);
    // No status line: whatever answered is not an HTTP server.
    if (m_statusCode == 0)
        return fail(lines.empty() ? ShortString() : lines.front());
    m_parsed = true;
    return true;
}

bool ResponseHead::parseLine(const ShortString &line, bool first)
{
    // Header names are found anywhere in the line, spelt exactly as here.
    if (first && line.contains("HTTP")) {
        const int space = line.indexOf(' ');
        m_httpVersion = line.left(space + 1);
        const ShortString rest = line.mid(space + 1);
        const int codeEnd = rest.indexOf(' ');
        const ShortString codeText = codeEnd < 0 ? rest : rest.left(codeEnd);
        m_reason = codeEnd < 0 ? ShortString() : rest.mid(codeEnd);
        // Three digits exactly: a wider number would wrap into another status.
        if (codeText.length() != 3 || codeText[0] < '1' || codeText[0] > '9')
            return false;
        const auto code = decimalValue(codeText);
        if (!code)
            return false;
        m_statusCode = std::uint16_t(*code);
        trace(MyWebInfo::TraceIn, TraceKind::StatusCode, "Error Code : " + codeText);
        trace(MyWebInfo::TraceIn, TraceKind::Reason, "Reason: " + m_reason);
        m_result = resultOf(m_statusCode);
    } else if (line.contains("Content-type: ")) {
        m_contentType = line.mid(13);
        trace(MyWebInfo::TraceIn, TraceKind::ContentType, "Content-type: " + m_contentType);
    } else if (line.contains("Content-length: ")) {
        const ShortString valueText = line.mid(15);
        const auto value = decimalValue(valueText);
        if (!value || *value < 0)
            return false;
        m_contentLength = *value;
        trace(MyWebInfo::TraceIn, TraceKind::ContentLength, "Content-length: " + valueText);
    } else if (line.contains("WWW-Authenticate: ")) {
        const int open = line.indexOf('"');
        if (open < 0) {
            m_realm = ShortString();
        } else {
            const int close = line.indexOf('"', open + 1);
            m_realm = line.mid(open + 1, close < 0 ? ShortString::MaxLength : close - open - 1);
            trace(MyWebInfo::TraceOut, TraceKind::Realm, "Authenticate:" + m_realm);
        }
    }
    return true;
}
