// Reading S3 answers with QXmlStreamReader within fixed bounds.
#include "s3xmlreader.h"

#include <QList>
#include <QXmlStreamReader>

namespace {

// Walks an XML answer token by token over a stack of the open elements, and calls the visitor as
// each element below the root begins and ends. The three lists are pushed and popped together, so
// their last items describe the innermost open element. read() repeats step() until the document
// ends, the parser fails or a bound is broken. The visitor may have been called many times before
// a refusal, so what it gathered counts only when read() returns true.
struct Walk
{
    QList<QByteArray> names;
    QList<QString> texts;
    QList<bool> holdsElements;

    // The root is skipped: ListBucketResult, Contents, Key gives "Contents/Key".
    QByteArray path() const { return names.mid(1).join('/'); }
};

// One token of the walk; false with the reason when the document is refused.
bool step(QXmlStreamReader &xml, Walk &walk, const QByteArray &root,
          const S3XmlReader::Visitor &visit, QString &why)
{
    switch (xml.readNext()) {
    case QXmlStreamReader::DTD:
        why = QStringLiteral("a document type declaration is not accepted");
        return false;
    case QXmlStreamReader::StartElement: {
        const QByteArray name = xml.name().toUtf8();
        if (walk.names.isEmpty() && name != root) {
            why = QStringLiteral("<%1> where <%2> was expected")
                      .arg(QString::fromUtf8(name), QString::fromUtf8(root));
            return false;
        }
        // Checked before the push and with the root counted, so at most seven levels fit below it.
        if (walk.names.size() >= S3XmlReader::MaxDepth) {
            why = QStringLiteral("elements nested too deep");
            return false;
        }
        // The parent is marked so that its own text, usually the line breaks between its children,
        // is left out at its end.
        if (!walk.holdsElements.isEmpty())
            walk.holdsElements.back() = true;
        walk.names.push_back(name);
        walk.texts.push_back({});
        walk.holdsElements.push_back(false);
        if (walk.names.size() > 1)
            visit(S3XmlReader::Event::Start, walk.path(), {});
        return true;
    }
    case QXmlStreamReader::Characters:
        // One element's text can arrive in several pieces, so it is appended and the sum is
        // checked. Text outside the root has no element to join.
        if (!walk.texts.isEmpty()) {
            walk.texts.back() += xml.text();
            if (walk.texts.back().size() > S3XmlReader::MaxText) {
                why = QStringLiteral("an element's text is too long");
                return false;
            }
        }
        return true;
    case QXmlStreamReader::EndElement:
        // Reported before the pops, because the path still needs this element's name.
        if (walk.names.size() > 1)
            visit(S3XmlReader::Event::End, walk.path(),
                  walk.holdsElements.back() ? QString() : walk.texts.back());
        walk.names.pop_back();
        walk.texts.pop_back();
        walk.holdsElements.pop_back();
        return true;
    // Comments and the like are passed over; a parser error also lands here and is left for read()
    // to report.
    default:
        return true;
    }
}

} // namespace

bool S3XmlReader::read(const QByteArray &body, const QByteArray &root, const Visitor &visit,
                       QString *error)
{
    QString why;
    // With a reason set already, the loop below does not run and nothing is visited.
    if (body.size() > MaxBody)
        why = QStringLiteral("the answer is larger than %1 MiB").arg(MaxBody >> 20);
    QXmlStreamReader xml(body);
    Walk walk;
    bool sawRoot = false;
    while (why.isEmpty() && !xml.atEnd()) {
        if (!step(xml, walk, root, visit, why))
            break;
        // Remembered along the way, since the list of names is empty again once the root closes.
        sawRoot = sawRoot || !walk.names.isEmpty();
    }
    if (why.isEmpty() && xml.hasError())
        why = QStringLiteral("not well-formed XML (line %1: %2)")
                  .arg(xml.lineNumber())
                  .arg(xml.errorString());
    if (why.isEmpty() && !sawRoot)
        why = QStringLiteral("no <%1> in the answer").arg(QString::fromUtf8(root));
    if (!why.isEmpty() && error)
        *error = why;
    return why.isEmpty();
}

QByteArray S3XmlReader::rootName(const QByteArray &body)
{
    QXmlStreamReader xml(body.left(MaxBody));
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement)
            return xml.name().toUtf8();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::Invalid)
            return {};
    }
    return {};
}

QString S3XmlReader::printable(const QString &text, qsizetype limit)
{
    QString shown;
    shown.reserve(std::min(text.size(), limit));
    for (const QChar c : text) {
        // Format characters, such as marks that change the writing direction, become blanks too.
        const bool blank = c.isSpace() || c.category() == QChar::Other_Control ||
                           c.category() == QChar::Other_Format;
        if (blank && (shown.isEmpty() || shown.back() == QLatin1Char(' ')))
            continue;
        shown += blank ? QLatin1Char(' ') : c;
        if (shown.size() >= limit)
            break;
    }
    return shown.trimmed();
}
