// The aws CLI's ~/.aws/credentials and ~/.aws/config files: sections of "key = value" lines.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// Read as the aws CLI reads them: "[name]" sections; "key = value" or "key: value" lines, the key
// in any case, blanks around both dropped; whole-line comments after '#' or ';'; an indented
// line continues the value above (a nested setting such as "s3 =" with its lines). A section or
// a key given twice, a line before any section, or a line that is none of these makes the file
// unusable, as it does for the CLI. A problem names the file and the line, never the line's text,
// which may hold a secret.
class AwsConfigFile
{
public:
    // A file that is not there reads as an empty one.
    static AwsConfigFile read(const QString &path);
    static AwsConfigFile parse(const QByteArray &content, const QString &path);

    const QString &path() const { return m_path; }
    bool exists() const { return m_exists; }
    // Why the file cannot be used; empty when it can.
    const QString &problem() const { return m_problem; }

    // Section names as written between the brackets, blanks around them dropped.
    bool hasSection(const QByteArray &section) const { return m_sections.contains(section); }
    std::optional<QByteArray> value(const QByteArray &section, const QByteArray &key) const;

private:
    bool parseLine(const QByteArray &line, int number);
    void fail(int line, const QString &what);

    QString m_path;
    bool m_exists = false;
    QString m_problem;
    QHash<QByteArray, QHash<QByteArray, QByteArray>> m_sections;
    QByteArray m_section; // the section being read
    QByteArray m_lastKey; // the key a continuation line adds to
    qsizetype m_keyIndent = -1;
};
