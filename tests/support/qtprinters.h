// Qt's texts and bytes as GoogleTest prints them in a failure: quoted and escaped, not the bytes
// of the object nor one line per character. Every test program gets it (the support library's
// forced include), so a comparison never falls back to gtest's container dump.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <ostream>

namespace qtprinters {
// `bytes` between double quotes, a quote, a backslash and a control character escaped, so
// blanks at the end and line ends show. Bytes that are not UTF-8 (a Latin-1 name, a cut
// character) make every byte above 127 show as \xNN, so two arrays that differ there never
// print alike; otherwise UTF-8 shows as its characters.
inline void printQuoted(const QByteArray &bytes, std::ostream *out)
{
    const bool utf8 = QString::fromUtf8(bytes).toUtf8() == bytes;
    *out << '"';
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            *out << '\\' << c;
        } else if (c == '\n') {
            *out << "\\n";
        } else if (c == '\r') {
            *out << "\\r";
        } else if (c == '\t') {
            *out << "\\t";
        } else if (byte < 0x20 || byte == 0x7f || (byte > 0x7f && !utf8)) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(byte));
            *out << escaped;
        } else {
            *out << c;
        }
    }
    *out << '"';
}
} // namespace qtprinters

inline void PrintTo(const QString &text, std::ostream *out)
{
    qtprinters::printQuoted(text.toUtf8(), out);
}

inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    qtprinters::printQuoted(bytes, out);
}

inline void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '[';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        *out << (i ? ", " : "");
        PrintTo(texts[i], out);
    }
    *out << ']';
}

// Geometry as Qt's debug output writes it, not as the bytes of the object.
inline void PrintTo(const QSize &size, std::ostream *out)
{
    *out << "QSize(" << size.width() << ", " << size.height() << ')';
}

inline void PrintTo(const QPoint &point, std::ostream *out)
{
    *out << "QPoint(" << point.x() << ',' << point.y() << ')';
}

inline void PrintTo(const QRect &rect, std::ostream *out)
{
    *out << "QRect(" << rect.x() << ',' << rect.y() << ' ' << rect.width() << 'x' << rect.height()
         << ')';
}
