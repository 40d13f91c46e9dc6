// A temporary folder for one test, with helpers to create and read files in it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TempDir
{
public:
    TempDir();

    const QString &path() const { return m_path; }
    // The absolute path of `name` inside the folder.
    QString file(const QString &name) const;
    // Writes `content` to `name`, creating missing folders; returns the absolute path.
    QString write(const QString &name, const QByteArray &content) const;
    QByteArray read(const QString &name) const;
    bool exists(const QString &name) const;
    QString mkdir(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};
