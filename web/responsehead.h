// ResponseHead: an HTTP/1.x response's status line and header, collected from pieces and parsed.
#pragma once

#include "platform/core/shortstring.h"
#include "web/mywebinfo.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Decimal text with leading blanks and an optional sign, nothing else, in the 32-bit range: how
// port texts, status codes and Content-length values are read.
std::optional<std::int32_t> decimalValue(const ShortString &text);

// No socket, no file: pieces go in, and once the head is whole it is parsed once into the
// response's fields, its result code and the traces it makes (which the component reports again
// for every later piece).
class ResponseHead
{
public:
    // A head larger than this is refused: what a server can make us hold stays bounded.
    static constexpr qsizetype MaxSize = 64 * 1024;
    // The plain success, and the reason old servers give it ("200 Document follows"): what
    // their traces say, the result says again.
    static constexpr std::uint16_t OkCode = 200;
    static constexpr std::string_view DocumentFollows = " Document follows";

    enum class Collect
    {
        More,     // the head goes on in the next piece
        Complete, // the head ended in this piece; the piece now holds only the body's first bytes
        TooLarge  // over MaxSize without an end
    };
    // Adds a piece while the head is incomplete. The end (LF CR LF) is found also when it
    // straddles two pieces; every piece is kept, also one without a status line.
    Collect collect(ShortString &piece);
    bool complete() const { return m_complete; }

    // Parses the complete head once: false when it is not a response we can read (failure()
    // then names the offending line). The traces made before the failure stay in traces().
    bool parse();
    bool parsed() const { return m_parsed; }
    const ShortString &failure() const { return m_failure; }

    // What a trace tells; the owner goes by it, never by the trace's text.
    enum class TraceKind : std::uint8_t
    {
        None, // not a header trace
        StatusCode,
        Reason,
        ContentType,
        ContentLength,
        Realm
    };
    struct Trace
    {
        MyWebInfo info;
        TraceKind kind;
        ShortString text;
    };
    const std::vector<Trace> &traces() const { return m_traces; }

    // The head as received so far, bounded by MaxSize.
    const QByteArray &bytes() const { return m_bytes; }
    // The value of every field of that name (without regard to case) in the complete head, in
    // order, blanks around it dropped; a field folded over several lines is joined into one
    // line, each line end and the blanks that begin the next one made a single blank.
    QList<QByteArray> fieldValues(const QByteArray &name) const;
    const ShortString &httpVersion() const { return m_httpVersion; }
    const ShortString &reason() const { return m_reason; }
    const ShortString &contentType() const { return m_contentType; }
    const ShortString &realm() const { return m_realm; }
    // 0 until a status line has been parsed.
    std::uint16_t statusCode() const { return m_statusCode; }
    bool success() const { return m_statusCode >= 200 && m_statusCode <= 299; }
    // The exact "Content-length: " line's value, as traced.
    std::int32_t contentLength() const { return m_contentLength; }
    // The body's length from a Content-Length line in any spelling of the name; -1 when the
    // head announces none (or is not parsed yet).
    std::int64_t AnnouncedLength() const { return m_announced; }
    // The validators of what the answer is about, as sent ("W/" and quotes kept), in any
    // spelling of their names; empty when the head has none.
    const QByteArray &etag() const { return m_etag; }
    bool weakEtag() const { return m_etag.startsWith("W/"); }
    const QByteArray &lastModified() const { return m_lastModified; }
    // The body comes in chunks (Transfer-Encoding: chunked), which an S3 store sends even to an
    // HTTP/1.0 request; the reader of the body takes the framing off.
    bool chunked() const { return m_chunked; }
    // The Date header's text; empty when none (an S3 store's clock, for a skew).
    const QByteArray &date() const { return m_date; }
    MyWebInfo result() const { return m_result; }
    // What the result report says: the reason, " Code" and the status code.
    ShortString resultText() const;

    // The result each status code reports; a code not listed reports NoError.
    static MyWebInfo resultOf(std::uint16_t code);

private:
    // The head's lines, keeping only those the parse acts on; false on a bad Content-Length.
    bool splitLines(std::vector<ShortString> &lines);
    bool parseLine(const ShortString &line, bool first);
    void trace(MyWebInfo info, TraceKind kind, const ShortString &text)
    {
        m_traces.push_back({info, kind, text});
    }
    bool fail(const ShortString &line);

    QByteArray m_bytes;
    bool m_complete = false;
    bool m_parsed = false;
    ShortString m_failure;
    std::vector<Trace> m_traces;
    ShortString m_httpVersion, m_reason, m_contentType, m_realm;
    std::uint16_t m_statusCode = 0;
    std::int32_t m_contentLength = 0;
    std::int64_t m_announced = -1;
    QByteArray m_etag, m_lastModified, m_date;
    bool m_chunked = false;
    MyWebInfo m_result = MyWebInfo::NoError;
};
