// ChunkedBody: the size lines, the chunks' bytes and their line ends, the trailers.
#include "chunkedbody.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

// A line longer than this is no size line or trailer a server would write.
constexpr qsizetype MaxLine = 4096;

} // namespace

// Takes a chunked body apart as a state machine, so a piece may end anywhere, even inside a size
// line. add() copies chunk data straight through and gathers other bytes in m_line until a line
// feed; m_step then tells what that line means. sizeLine() turns m_line into the count m_left,
// which add() runs down to zero. Done and Broken are final: add() then takes no more bytes.
bool ChunkedBody::sizeLine()
{
    // "1a3f" or "1a3f;name=value": the extensions are dropped.
    QByteArray digits = m_line;
    const qsizetype extension = digits.indexOf(';');
    if (extension >= 0)
        digits.truncate(extension);
    digits = digits.trimmed();
    // Fifteen hexadecimal digits are 60 bits, so the count fits the signed 64-bit m_left.
    if (digits.isEmpty() || digits.size() > 15)
        return false;
    bool ok = false;
    m_left = digits.toLongLong(&ok, 16);
    // The digit check refuses a sign or a "0x" prefix, which toLongLong would accept.
    return ok && m_left >= 0 && std::all_of(digits.begin(), digits.end(), [](char c) {
               return std::isxdigit(uchar(c));
           });
}

ChunkedBody::State ChunkedBody::add(const char *bytes, std::int64_t size, QByteArray &data)
{
    std::int64_t at = 0;
    while (m_state == State::More && at < size) {
        if (m_step == Step::Data) {
            // With 10 bytes left and 4 at hand, 4 are taken and 6 wait for the next call.
            const std::int64_t take = std::min(m_left, size - at);
            data.append(bytes + at, qsizetype(take));
            at += take;
            m_left -= take;
            if (m_left == 0)
                m_step = Step::DataEnd;
            continue;
        }
        const char c = bytes[at++];
        if (c != '\n') {
            m_line += c;
            if (m_line.size() > MaxLine)
                m_state = State::Broken;
            continue;
        }
        if (m_line.endsWith('\r'))
            m_line.chop(1);
        const QByteArray line = std::exchange(m_line, {});
        switch (m_step) {
        case Step::Size:
            m_line = line;
            if (!sizeLine())
                m_state = State::Broken;
            else
                m_step = m_left == 0 ? Step::Trailer : Step::Data;
            m_line.clear();
            break;
        case Step::DataEnd:
            if (!line.isEmpty())
                m_state = State::Broken;
            m_step = Step::Size;
            break;
        case Step::Trailer:
            if (line.isEmpty())
                m_state = State::Done;
            break;
        case Step::Data:
            break;
        }
    }
    return m_state;
}
