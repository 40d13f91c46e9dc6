// ResponseHead without a socket: the head's end in any pieces, the parse of its lines into
// fields, traces and the result, and the heads it refuses.
#include "web/responsehead.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

// Feeds `response` in pieces of `size` bytes until the head is complete; what is left of the
// last piece (the body's first bytes) goes to `rest`.
ResponseHead::Collect feed(ResponseHead &head, const QByteArray &response, int size,
                           QByteArray *rest = nullptr)
{
    // An empty `response` never enters the loop, so the answer is then More without a call of
    // collect().
    ResponseHead::Collect outcome = ResponseHead::Collect::More;
    for (qsizetype at = 0; at < response.size() && outcome == ResponseHead::Collect::More;
         at += size) {
        // The last piece is cut to what remains, so the view never reaches past the array's end.
        // `size` must be above zero, or the loop would not advance.
        ShortString piece(response.constData() + at,
                          std::min<qsizetype>(size, response.size() - at));
        // collect() takes the head's bytes out of `piece` and leaves there what follows them, so
        // the outcome and the remainder both come from this one call.
        outcome = head.collect(piece);
        // `at` still points to the piece just taken, so the bytes not yet fed begin at `at +
        // size`. With a head of 667 bytes, "body" after it and pieces of 4, the piece at 664
        // leaves "b" and mid(668) adds "ody". Without a Complete, `rest` stays as it was.
        if (outcome == ResponseHead::Collect::Complete && rest)
            *rest = piece.toByteArray() + response.mid(at + size);
    }
    return outcome;
}

// The label a trace of each kind starts with: an owner goes by the kind, a reader by the label.
std::string_view labelOf(ResponseHead::TraceKind kind)
{
    // No default here, so a compiler that warns about unhandled enumerators can point to a kind
    // added without a label.
    switch (kind) {
    case ResponseHead::TraceKind::StatusCode:
        return "Error Code : ";
    case ResponseHead::TraceKind::Reason:
        return "Reason: ";
    case ResponseHead::TraceKind::ContentType:
        return "Content-type: ";
    case ResponseHead::TraceKind::ContentLength:
        return "Content-length: ";
    // The one label without a blank after its colon, which is why the expected texts read
    // "Authenticate:Upload area".
    case ResponseHead::TraceKind::Realm:
        return "Authenticate:";
    case ResponseHead::TraceKind::None:
        break;
    }
    // No label begins like this, so a trace of kind None fails the startsWith check in
    // traceTexts().
    return "(no kind)";
}

// The traces as "in TEXT" or "out TEXT", each checked to carry the kind its label says.
QList<QByteArray> traceTexts(const ResponseHead &head)
{
    QList<QByteArray> texts;
    for (const ResponseHead::Trace &t : head.traces()) {
        // An EXPECT, since the fatal ASSERT macros can't be used in a function that returns a
        // value. A wrong kind is reported and the texts are still gathered for the comparison.
        EXPECT_TRUE(t.text.startsWith(labelOf(t.kind))) << t.text.toByteArray().constData();
        texts.append((t.info == MyWebInfo::TraceIn ? "in " : "out ") + t.text.toByteArray());
    }
    return texts;
}

} // namespace

// Wherever the pieces split the head, its end is found and the body's bytes are what follows.
TEST(ResponseHead, EndFoundAcrossEveryPieceBoundary)
{
    // The padding brings the head to 667 bytes, so even the largest piece tried, 230 bytes, needs
    // three calls to reach the end.
    const QByteArray head = "HTTP/1.0 200 Document follows\r\nContent-type: text/html\r\n"
                            "X-Pad: " +
                            QByteArray(600, 'p') + "\r\n\r\n";
    // The sizes are 1 to 8, then 45, 82 and on to 230. Those of 1 to 3 bytes necessarily spread
    // the four closing bytes CR LF CR LF over several pieces, so the search has to remember what
    // came before.
    for (int size = 1; size <= 255; size += (size < 8 ? 1 : 37)) {
        SCOPED_TRACE(size);
        ResponseHead parsed;
        QByteArray rest;
        ASSERT_EQ(feed(parsed, head + "body", size, &rest), ResponseHead::Collect::Complete);
        EXPECT_EQ(parsed.bytes(), head);
        EXPECT_EQ(rest, "body");
    }
}

TEST(ResponseHead, HeadWithoutAnEndIsRefusedOnceTooLarge)
{
    ResponseHead head;
    // The status line's 17 bytes come on top of MaxSize, so the text as a whole passes the limit
    // while no empty line ever closes the head.
    EXPECT_EQ(feed(head, "HTTP/1.0 200 OK\r\n" + QByteArray(ResponseHead::MaxSize, 'h'), 255),
              ResponseHead::Collect::TooLarge);
    // Bytes arrive a piece at a time, so the head may run over MaxSize, but by no more than one
    // full piece.
    EXPECT_LE(head.bytes().size(), ResponseHead::MaxSize + ShortString::MaxLength);
    ResponseHead bareLines; // LF alone never ends a head
    EXPECT_EQ(feed(bareLines, "HTTP/1.0 200 OK\n\nbody", 255), ResponseHead::Collect::More);
}

namespace {

// One head that must parse, with what each accessor answers afterwards;
// ParsedFieldsTracesAndResult walks the table.
struct ParsedCase
{
    const char *name;
    QByteArray head;
    std::uint16_t code;
    MyWebInfo result;
    // The reason keeps the blank that parted it from the code, then " Code" and the number follow:
    // " OK Code200". Without a reason this leaves " Code204".
    QByteArray resultText;
    // -1 stands for a head that announces no length, which keeps it apart from a real length of 0.
    std::int64_t announced;
    // In the order parse() makes them, with the prefix traceTexts() adds. "Reason: " followed by a
    // reason that begins with its own blank gives the two blanks seen in the rows.
    QList<QByteArray> traces;
};

const ParsedCase ParsedCases[] = {
    {"the designed example",
     "HTTP/1.0 200 Document follows\r\n\r\n",
     200,
     MyWebInfo::Accepted,
     " Document follows Code200",
     -1,
     {"in Error Code : 200", "in Reason:  Document follows"}},
    {"every header the parse reads",
     "HTTP/1.1 401 Unauthorized\r\nContent-type: text/html\r\nContent-length: 12\r\n"
     "WWW-Authenticate: Basic realm=\"Upload area\"\r\n\r\n",
     401,
     MyWebInfo::Unauthorized,
     " Unauthorized Code401",
     12,
     {"in Error Code : 401", "in Reason:  Unauthorized", "in Content-type:  text/html",
      "in Content-length:  12", "out Authenticate:Upload area"}},
    {"names in another spelling are not traced, but the length is announced",
     "HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Type: text/html\r\n"
     "Content-Length: 209715200\r\n\r\n",
     200,
     MyWebInfo::Accepted,
     " OK Code200",
     209715200,
     {"in Error Code : 200", "in Reason:  OK"}},
    {"length without a blank",
     "HTTP/1.0 200 OK\r\ncontent-length:12\r\n\r\n",
     200,
     MyWebInfo::Accepted,
     " OK Code200",
     12,
     {"in Error Code : 200", "in Reason:  OK"}},
    {"a length named inside another header is not one",
     "HTTP/1.0 200 OK\r\nX-Content-Length: 7\r\n\r\n",
     200,
     MyWebInfo::Accepted,
     " OK Code200",
     -1,
     {"in Error Code : 200", "in Reason:  OK"}},
    {"a realm without quotes is empty and not traced",
     "HTTP/1.0 401 No\r\nWWW-Authenticate: Basic\r\n\r\n",
     401,
     MyWebInfo::Unauthorized,
     " No Code401",
     -1,
     {"in Error Code : 401", "in Reason:  No"}},
    {"a realm without its closing quote runs to the end",
     "HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"open\r\n\r\n",
     401,
     MyWebInfo::Unauthorized,
     " No Code401",
     -1,
     {"in Error Code : 401", "in Reason:  No", "out Authenticate:open"}},
    {"a code outside the table",
     "HTTP/1.0 202 Accepted\r\n\r\n",
     202,
     MyWebInfo::NoError,
     " Accepted Code202",
     -1,
     {"in Error Code : 202", "in Reason:  Accepted"}},
    {"no reason",
     "HTTP/1.0 204\r\n\r\n",
     204,
     MyWebInfo::NoContent,
     " Code204",
     -1,
     {"in Error Code : 204", "in Reason: "}},
    {"two equal lengths",
     "HTTP/1.0 200 OK\r\nContent-Length: 4\r\ncontent-length: 4\r\n\r\n",
     200,
     MyWebInfo::Accepted,
     " OK Code200",
     4,
     {"in Error Code : 200", "in Reason:  OK"}},
};

} // namespace

TEST(ResponseHead, ParsedFieldsTracesAndResult)
{
    for (const ParsedCase &c : ParsedCases) {
        SCOPED_TRACE(c.name);
        ResponseHead head;
        ASSERT_EQ(feed(head, c.head, 255), ResponseHead::Collect::Complete);
        // Fatal, because the fields compared below mean nothing after a refused parse; the message
        // shows the line that was refused.
        ASSERT_TRUE(head.parse()) << head.failure().toByteArray().constData();
        EXPECT_EQ(head.statusCode(), c.code);
        EXPECT_EQ(head.result(), c.result);
        EXPECT_EQ(head.resultText().toByteArray(), c.resultText);
        EXPECT_EQ(head.AnnouncedLength(), c.announced);
        EXPECT_EQ(traceTexts(head), c.traces);
    }
}

TEST(ResponseHead, HeadsThatCannotBeReadNameTheirLine)
{
    // `failure` is the offending line without its CR LF. 65736 is 65536 + 200, so a code cut to 16
    // bits would pass for 200. Where two lengths differ, the second line is the one named, as the
    // first was readable by itself.
    struct Case
    {
        const char *name;
        QByteArray head;
        QByteArray failure;
    } cases[] = {
        {"status code not a number", "HTTP/1.0 2OO OK\r\n\r\n", "HTTP/1.0 2OO OK"},
        {"no code at all", "HTTP/1.0\r\n\r\n", "HTTP/1.0"},
        {"status wider than three digits", "HTTP/1.0 65736 OK\r\n\r\n", "HTTP/1.0 65736 OK"},
        {"status of two digits", "HTTP/1.0 20 OK\r\n\r\n", "HTTP/1.0 20 OK"},
        {"status of two digits, a length after it",
         "HTTP/1.0 14 Not Found\r\nContent-Length: 153\r\n\r\n", "HTTP/1.0 14 Not Found"},
        {"content length not a number", "HTTP/1.0 200 OK\r\nContent-length: lots\r\n\r\n",
         "Content-length: lots"},
        {"negative content length", "HTTP/1.0 200 OK\r\nContent-length: -5\r\n\r\n",
         "Content-length: -5"},
        {"content length beyond 32 bits", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n",
         "Content-Length: 99999999999"},
        {"two different content lengths",
         "HTTP/1.0 200 OK\r\nContent-Length: 9\r\ncontent-length: 4\r\n\r\n", "content-length: 4"},
        {"no status line", "220 mail.example ESMTP\r\n\r\n", "220 mail.example ESMTP"},
        {"nothing but the end", "\r\n\r\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResponseHead head;
        // These heads are all complete: collect() looks for the end and leaves judging the lines
        // to parse().
        ASSERT_EQ(feed(head, c.head, 255), ResponseHead::Collect::Complete);
        EXPECT_FALSE(head.parse());
        EXPECT_FALSE(head.parsed());
        // For the head that is nothing but its end the text is empty, so an empty failure()
        // doesn't mean success; parse() and parsed() tell that.
        EXPECT_EQ(head.failure().toByteArray(), c.failure);
        // A refused head announces nothing, even where a readable length was met, as with 9 before
        // the conflicting 4.
        EXPECT_EQ(head.AnnouncedLength(), -1);
    }
}

// The validators a publisher records: read whole, in any spelling of their names, the ETag as
// sent so that its strength shows.
TEST(ResponseHead, Validators)
{
    // 302 bytes with the quotes. The value starts at byte 23 of the head, so it crosses from the
    // first piece of 255 into the second and must come back unbroken.
    const QByteArray longTag = "\"" + QByteArray(300, 'e') + "\"";
    struct Case
    {
        const char *name;
        QByteArray fields;
        QByteArray etag, lastModified;
        // True for the tag sent with W/ before its quotes; the prefix stays part of etag().
        bool weak;
    } cases[] = {
        {"none", "Content-Length: 5\r\n", "", "", false},
        {"strong ETag and Last-Modified",
         "ETag: \"6b2dce9c-5\"\r\nLast-Modified: Fri, 25 Dec 2026 02:02:04 GMT\r\n",
         "\"6b2dce9c-5\"", "Fri, 25 Dec 2026 02:02:04 GMT", false},
        {"weak ETag, names in lower case, blanks around the values",
         "etag:   W/\"5-6636bb5e5ac32\"  \r\nlast-modified:Fri, 25 Dec 2026 02:02:04 GMT\r\n",
         "W/\"5-6636bb5e5ac32\"", "Fri, 25 Dec 2026 02:02:04 GMT", true},
        {"an ETag longer than a piece", "ETag: " + longTag + "\r\n", longTag, "", false},
        {"a name inside another header is not one", "X-ETag: \"no\"\r\n", "", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResponseHead head;
        // Each row's fields bring their own CR LF, so the one added here makes the empty line that
        // closes the head.
        ASSERT_EQ(feed(head, "HTTP/1.1 200 OK\r\n" + c.fields + "\r\n", 255),
                  ResponseHead::Collect::Complete);
        ASSERT_TRUE(head.parse());
        EXPECT_EQ(head.etag(), c.etag);
        EXPECT_EQ(head.weakEtag(), c.weak);
        EXPECT_EQ(head.lastModified(), c.lastModified);
    }
}

TEST(ResponseHead, DecimalValues)
{
    // Blanks may lead but not trail, and a sign needs a digit after it. Both ends of the 32-bit
    // range are taken, while 2147483648, one above it, gives no value instead of wrapping to a
    // negative one.
    const std::pair<const char *, std::optional<std::int32_t>> cases[] = {
        {"80", 80},
        {"  81", 81},
        {"+7", 7},
        {"-5", -5},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"8o", std::nullopt},
        {"80 ", std::nullopt},
        {"-", std::nullopt},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(decimalValue(text), value) << text;
}

TEST(ResponseHead, FieldValuesInEverySpellingAndFoldedLinesJoined)
{
    const struct
    {
        const char *name;
        QByteArray head;
        // In the order of the head. A line that begins with a blank or a tab continues the field
        // above, joined by one blank however deep its indent; the continued Server line must not
        // land in the list. Inside a value a lone CR becomes a blank, and a lone LF ends it, so
        // "X-Evil: 1" is dropped.
        QList<QByteArray> values;
    } cases[] = {
        {"two fields, any spelling",
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"a\"\r\n"
         "Content-Length: 0\r\nwww-authenticate:Digest realm=\"a\", nonce=\"n\"  \r\n\r\n",
         {"Basic realm=\"a\"", "Digest realm=\"a\", nonce=\"n\""}},
        {"folded over lines",
         "HTTP/1.0 401 No\r\nWWW-Authenticate: Digest realm=\"a\",\r\n  nonce=\"n\",\r\n"
         "\tqop=\"auth\"\r\nServer: x\r\n continued server\r\n\r\n",
         {"Digest realm=\"a\", nonce=\"n\", qop=\"auth\""}},
        {"empty first line",
         "HTTP/1.0 401 No\r\nWWW-Authenticate:\r\n Basic realm=\"b\"\r\n\r\n",
         {"Basic realm=\"b\""}},
        {"a stray CR or LF inside a value",
         "HTTP/1.0 401 No\r\nWWW-Authenticate: Digest realm=\"a\rb\"\nX-Evil: 1\r\n\r\n",
         {"Digest realm=\"a b\""}},
        {"a name that only begins the same",
         "HTTP/1.0 401 No\r\nWWW-Authenticate-X: y\r\n\r\n",
         {}},
        {"none", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResponseHead head;
        ASSERT_EQ(feed(head, c.head, 255), ResponseHead::Collect::Complete);
        // Asked without parse() before it: a collected head is enough for fieldValues().
        EXPECT_EQ(head.fieldValues("WWW-Authenticate"), c.values);
    }
    // The field's own line is whole here, but the empty line after it has not come. Until the head
    // is complete no values are given, since a next line could still continue the last one.
    ResponseHead incomplete;
    ASSERT_EQ(feed(incomplete, "HTTP/1.0 401 No\r\nWWW-Authenticate: Basic\r\n", 255),
              ResponseHead::Collect::More);
    EXPECT_TRUE(incomplete.fieldValues("WWW-Authenticate").isEmpty());
}
