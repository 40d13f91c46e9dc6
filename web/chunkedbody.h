// The data of a body sent with Transfer-Encoding: chunked, taken out of its framing piece by piece.
#pragma once

#include <QByteArray>

#include <cstdint>

// Fed the body as it arrives, in pieces of any size; gives the data and tells the end (the
// chunk of size 0) and a framing it cannot read (a size that is no hexadecimal count, a chunk
// not followed by its line end), after which it takes nothing more. Trailers are skipped.
class ChunkedBody
{
public:
    enum class State
    {
        More,   // the body goes on
        Done,   // the last chunk and the trailers have come
        Broken, // not a chunked body
    };

    // Appends the data of `size` bytes of the body to `data`.
    State add(const char *bytes, std::int64_t size, QByteArray &data);
    State state() const { return m_state; }

private:
    enum class Step
    {
        Size,    // the size line
        Data,    // the chunk's bytes
        DataEnd, // the line end after them
        Trailer, // the trailer lines after the last chunk
    };

    bool sizeLine();

    Step m_step = Step::Size;
    State m_state = State::More;
    QByteArray m_line; // a line not yet whole
    std::int64_t m_left = 0;
};
