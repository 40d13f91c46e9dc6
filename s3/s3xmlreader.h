// The walk over an S3 answer's XML that every parser of answers shares, with its bounds.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Elements are named by their path below the root ("Contents/Key"), namespaces ignored. A
// document type declaration is refused (no entity of a server's can grow the text), and so are a
// body over MaxBody, elements nested deeper than MaxDepth and an element's text over MaxText.
class S3XmlReader
{
public:
    static constexpr qsizetype MaxBody = 16 << 20;
    static constexpr int MaxDepth = 8;
    static constexpr qsizetype MaxText = 64 << 10;

    enum class Event
    {
        Start, // an element begins; the text is empty
        End,   // it ends; the text is its own (empty for an element that holds elements)
    };
    using Visitor = std::function<void(Event event, const QByteArray &path, const QString &text)>;

    // Walks `body`, whose root must be `root`; false with the reason in `error` when it is not
    // well-formed XML within the bounds or its root is another.
    static bool read(const QByteArray &body, const QByteArray &root, const Visitor &visit,
                     QString *error);
    // The root element's name ("Error", "ListBucketResult"), or an empty one when there is none.
    static QByteArray rootName(const QByteArray &body);
    // A text fit for a message: control characters as blanks, runs of blanks as one, at most
    // `limit` characters.
    static QString printable(const QString &text, qsizetype limit = 300);
};
