// The counted text of at most 255 bytes that every text of the system is.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <string_view>

// Assignment and every concatenation cut at 255 bytes, so no caller has to remember the limit.
// Bytes are UTF-8 when shown in or taken from the GUI.
class ShortString
{
public:
    static constexpr int MaxLength = 255;

    ShortString() = default;
    ShortString(const char *text) { assign(text, text ? qsizetype(std::strlen(text)) : 0); }
    ShortString(const char *text, qsizetype length) { assign(text, length); }
    ShortString(std::string_view text) { assign(text.data(), qsizetype(text.size())); }
    explicit ShortString(const QByteArray &bytes) { assign(bytes.constData(), bytes.size()); }

    // Text from the GUI: cut at 255 bytes without splitting a UTF-8 sequence.
    static ShortString fromQString(const QString &text);
    static ShortString number(long long value);

    QString toQString() const { return QString::fromUtf8(m_data, m_length); }
    QByteArray toByteArray() const { return QByteArray(m_data, m_length); }
    std::string_view view() const { return {m_data, m_length}; }

    int length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }
    const char *data() const { return m_data; }
    char operator[](int index) const { return m_data[index]; }
    char last() const { return m_length ? m_data[m_length - 1] : '\0'; }

    ShortString &operator+=(const ShortString &other)
    {
        return append(other.m_data, other.m_length);
    }
    ShortString &operator+=(char c) { return append(&c, 1); }
    ShortString &append(const char *text, qsizetype length);
    friend ShortString operator+(ShortString left, const ShortString &right)
    {
        return left += right;
    }
    friend ShortString operator+(ShortString left, const char *right) { return left += right; }
    friend ShortString operator+(const char *left, const ShortString &right)
    {
        return ShortString(left) += right;
    }
    friend bool operator==(const ShortString &a, const ShortString &b)
    {
        return a.view() == b.view();
    }

    // Positions are 0-based; -1 when absent.
    int indexOf(std::string_view needle, int from = 0) const;
    int indexOf(char c, int from = 0) const;
    int lastIndexOf(char c) const;
    bool contains(std::string_view needle) const { return indexOf(needle) >= 0; }
    bool contains(char c) const { return indexOf(c) >= 0; }
    bool startsWith(std::string_view prefix) const { return view().starts_with(prefix); }
    bool endsWith(std::string_view suffix) const { return view().ends_with(suffix); }

    ShortString mid(int position, int count = MaxLength) const;
    ShortString left(int count) const { return mid(0, count); }
    void remove(int position, int count);
    void truncate(int length);

private:
    void assign(const char *text, qsizetype length);

    std::uint8_t m_length = 0;
    char m_data[MaxLength];
};
