// A local file that refuses writes, for the tests, also when they run as root.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <memory>

// A file at `path` that cannot be opened for writing, also by root: read-only by its mode, and
// when that does not stop a write, a copy of a program that runs while this object lives.
class ReadOnlyFile
{
public:
    ReadOnlyFile(const QString &path, const QByteArray &content);
    ~ReadOnlyFile();

    // Whether the file really refuses a write here.
    bool refusesWrites() const;
    // Its bytes when made, to compare after.
    const QByteArray &content() const { return m_content; }

private:
    QString m_path;
    QByteArray m_content;
    std::unique_ptr<QProcess> m_running;
};
