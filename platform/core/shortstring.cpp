// The counted text of at most 255 bytes.
#include "shortstring.h"

#include <algorithm>

// Fills, cuts and searches byte text held in place beside a one-byte count. Lengths are clamped
// before any byte is copied, so text that is too long is shortened without an error. No
// terminating zero is written, so readers must go by the count. Only the conversion from QString
// looks for a character boundary when it cuts.
ShortString ShortString::fromQString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // With a three-byte character at 254 to 256, the cut at 255 lands on a continuation byte and
    // moves back to 254.
    qsizetype length = std::min<qsizetype>(utf8.size(), MaxLength);
    if (length < utf8.size()) {
        // Back off to the start of a character so the cut never leaves half of one.
        while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
            --length;
    }
    return ShortString(utf8.constData(), length);
}

ShortString ShortString::number(long long value)
{
    return ShortString(QByteArray::number(value));
}

void ShortString::assign(const char *text, qsizetype length)
{
    m_length = static_cast<std::uint8_t>(std::clamp<qsizetype>(length, 0, MaxLength));
    // Null text with length 0 must not reach memcpy.
    if (m_length)
        std::memcpy(m_data, text, m_length);
}

ShortString &ShortString::append(const char *text, qsizetype length)
{
    const qsizetype room = MaxLength - m_length;
    // With 250 bytes held, appending 10 copies 5.
    const qsizetype n = std::clamp<qsizetype>(length, 0, room);
    if (n) {
        std::memmove(m_data + m_length, text, n);
        m_length = static_cast<std::uint8_t>(m_length + n);
    }
    return *this;
}

int ShortString::indexOf(std::string_view needle, int from) const
{
    // A start equal to the length is allowed, so an empty needle is found at the end.
    if (from < 0 || from > m_length)
        return -1;
    const auto found = view().find(needle, std::size_t(from));
    return found == std::string_view::npos ? -1 : int(found);
}

int ShortString::indexOf(char c, int from) const
{
    if (from < 0 || from >= m_length)
        return -1;
    const void *hit = std::memchr(m_data + from, c, m_length - from);
    return hit ? int(static_cast<const char *>(hit) - m_data) : -1;
}

int ShortString::lastIndexOf(char c) const
{
    for (int i = m_length - 1; i >= 0; --i)
        if (m_data[i] == c)
            return i;
    return -1;
}

ShortString ShortString::mid(int position, int count) const
{
    if (position < 0)
        position = 0;
    if (position >= m_length || count <= 0)
        return {};
    // Comparing with what remains avoids a sum that could overflow for a huge count.
    return ShortString(m_data + position, std::min(count, m_length - position));
}

void ShortString::remove(int position, int count)
{
    if (position < 0 || position >= m_length || count <= 0)
        return;
    count = std::min(count, m_length - position);
    // The ranges may overlap: removing 2 at 1 from "abcdef" moves "def" down, giving "adef".
    std::memmove(m_data + position, m_data + position + count, m_length - position - count);
    m_length = static_cast<std::uint8_t>(m_length - count);
}

void ShortString::truncate(int length)
{
    if (length >= 0 && length < m_length)
        m_length = static_cast<std::uint8_t>(length);
}
