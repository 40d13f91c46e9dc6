// Fuzz target: the response head's parser alone, fed any bytes in any pieces. Wherever the
// pieces split the input, the head, its end and its parse are the same, and what it holds stays
// bounded.
#include "web/responsehead.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Piece sizes from 1 to 255, from the input's first byte; 0 gives whole pieces of 255.
int pieceSize(std::uint32_t &state)
{
    if (state == 0)
        return ShortString::MaxLength;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return int(state % 255) + 1;
}

struct Outcome
{
    ResponseHead head;
    ResponseHead::Collect collect = ResponseHead::Collect::More;
    QByteArray rest; // the body's first bytes in the piece that ended the head
    bool parsed = false;
};

void feed(Outcome &out, const QByteArray &input, std::uint32_t state)
{
    for (qsizetype at = 0; at < input.size() && out.collect == ResponseHead::Collect::More;) {
        const qsizetype size = std::min<qsizetype>(pieceSize(state), input.size() - at);
        ShortString piece(input.constData() + at, size);
        out.collect = out.head.collect(piece);
        at += size;
        if (out.head.bytes().size() > ResponseHead::MaxSize + ShortString::MaxLength)
            std::abort(); // unbounded
        if (out.collect == ResponseHead::Collect::Complete)
            out.rest = piece.toByteArray();
    }
    if (out.collect == ResponseHead::Collect::Complete)
        out.parsed = out.head.parse();
}

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

void checkSame(const Outcome &a, const Outcome &b)
{
    check(a.collect == b.collect, "the pieces changed where the head ends");
    if (a.collect != ResponseHead::Collect::Complete)
        return;
    check(a.head.bytes() == b.head.bytes() && a.parsed == b.parsed, "the pieces changed the head");
    check(a.head.statusCode() == b.head.statusCode() && a.head.result() == b.head.result() &&
              a.head.AnnouncedLength() == b.head.AnnouncedLength() &&
              a.head.traces().size() == b.head.traces().size(),
          "the pieces changed the parse");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    Outcome pieces, whole;
    feed(pieces, input, data[0] * 2654435761u + (data[0] != 0));
    feed(whole, input, 0);
    checkSame(pieces, whole);
    if (pieces.collect != ResponseHead::Collect::Complete)
        return 0;
    const QByteArray &head = pieces.head.bytes();
    check(head.endsWith("\n\r\n") && input.startsWith(head), "the head is not the input's start");
    check(input.mid(head.size()).startsWith(pieces.rest), "the body's first bytes are not next");
    if (pieces.parsed) {
        check(pieces.head.statusCode() >= 100 && pieces.head.statusCode() <= 999,
              "a status code that is not three digits");
        check(pieces.head.AnnouncedLength() >= -1, "a negative announced length");
    } else {
        check(pieces.head.AnnouncedLength() == -1, "a length announced by a head refused");
    }
    return 0;
}
