// Parsing the aws CLI's INI-style configuration and credentials files.
#include "awsconfigfile.h"

#include <QFile>

namespace {

// Counts leading blanks and tabs, a tab as one, so two blanks and a tab give 3.
qsizetype indentOf(const QByteArray &line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i;
}

} // namespace

AwsConfigFile AwsConfigFile::read(const QString &path)
{
    QFile file(path);
    // A missing file is no error: m_exists stays false and the problem empty, whereas a file that
    // is there but cannot be opened has both set.
    if (!file.exists()) {
        AwsConfigFile missing;
        missing.m_path = path;
        return missing;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        AwsConfigFile unreadable;
        unreadable.m_path = path;
        unreadable.m_exists = true;
        unreadable.m_problem =
            QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return unreadable;
    }
    return parse(file.readAll(), path);
}

AwsConfigFile AwsConfigFile::parse(const QByteArray &content, const QString &path)
{
    AwsConfigFile file;
    file.m_path = path;
    file.m_exists = true;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size() && file.m_problem.isEmpty(); ++i) {
        QByteArray line = lines[i];
        // Lines ending in CR LF are split at the LF, which leaves the CR to be taken off here.
        if (line.endsWith('\r'))
            line.chop(1);
        if (!file.parseLine(line, int(i + 1)))
            break;
    }
    // An error on a late line also drops the sections already read, so a caller that does not look
    // at problem() finds no values from half a file.
    if (!file.m_problem.isEmpty())
        file.m_sections.clear();
    return file;
}

void AwsConfigFile::fail(int line, const QString &what)
{
    m_problem = QStringLiteral("%1, line %2: %3").arg(m_path).arg(line).arg(what);
}

bool AwsConfigFile::parseLine(const QByteArray &line, int number)
{
    // Blank lines and comments are passed over before the continuation test, so an indented
    // comment is not added to the value above it.
    const QByteArray text = line.trimmed();
    if (text.isEmpty() || text.startsWith('#') || text.startsWith(';'))
        return true;
    const qsizetype indent = indentOf(line);
    // The comparison is with the key's own indent: after a key at 0, a line at 2 continues it;
    // after a key at 2, another at 2 is a new setting. After "s3 =" the first nested line becomes
    // the value and later ones follow a line feed.
    if (!m_lastKey.isEmpty() && indent > m_keyIndent) {
        QByteArray &value = m_sections[m_section][m_lastKey];
        value += (value.isEmpty() ? "" : "\n") + text;
        return true;
    }
    // The ']' must be beyond position 1, so "[]" is no section. The name runs to the last ']', so
    // "[a]b]" names "a]b".
    if (text.startsWith('[') && text.indexOf(']') > 1) {
        m_section = text.mid(1, text.lastIndexOf(']') - 1).trimmed();
        // Without this, an indented first setting of the new section could be taken as continuing
        // the last key of the section before.
        m_lastKey.clear();
        if (m_sections.contains(m_section)) {
            fail(number, QStringLiteral("the section [%1] is there twice")
                             .arg(QString::fromUtf8(m_section)));
            return false;
        }
        m_sections.insert(m_section, {});
        return true;
    }
    const qsizetype equals = text.indexOf('='), colon = text.indexOf(':');
    // The earlier of the two signs splits the line: "a:b=c" gives key "a" and value "b=c". With
    // neither the result is -1, and with an empty key 0; both are refused below.
    const qsizetype split = equals < 0 ? colon : colon < 0 ? equals : std::min(equals, colon);
    if (split <= 0) {
        fail(number, QStringLiteral("the line is no section, setting or comment"));
        return false;
    }
    if (m_section.isNull()) {
        fail(number, QStringLiteral("a setting comes before any [section]"));
        return false;
    }
    // Keys are stored in lower case and value() lowers the one it is asked for. Section names keep
    // their case.
    const QByteArray key = text.left(split).trimmed().toLower();
    QHash<QByteArray, QByteArray> &section = m_sections[m_section];
    if (section.contains(key)) {
        fail(number, QStringLiteral("%1 is set twice in [%2]")
                         .arg(QString::fromUtf8(key), QString::fromUtf8(m_section)));
        return false;
    }
    section.insert(key, text.mid(split + 1).trimmed());
    m_lastKey = key;
    m_keyIndent = indent;
    return true;
}

std::optional<QByteArray> AwsConfigFile::value(const QByteArray &section,
                                               const QByteArray &key) const
{
    const auto found = m_sections.constFind(section);
    if (found == m_sections.constEnd())
        return std::nullopt;
    // A key that is set to nothing gives an empty value, which differs from the nullopt for a key
    // that is not there.
    const auto value = found->constFind(key.toLower());
    if (value == found->constEnd())
        return std::nullopt;
    return *value;
}
