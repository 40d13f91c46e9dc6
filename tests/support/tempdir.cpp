// A temporary folder for one test.
#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Makes a uniquely named folder and resolves each name against its path through file(). By default
// QTemporaryDir deletes the folder when the object goes.
TempDir::TempDir()
    : m_dir(QDir::tempPath() + QStringLiteral("/sitelark-test-XXXXXX"))
    , m_path(m_dir.path())
{}

QString TempDir::file(const QString &name) const
{
    return m_path + QLatin1Char('/') + name;
}

QString TempDir::write(const QString &name, const QByteArray &content) const
{
    const QString target = file(name);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile out(target);
    // A short write counts as a failure, and qFatal() ends the program, so callers need no check.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(target));
    return target;
}

QByteArray TempDir::read(const QString &name) const
{
    QFile in(file(name));
    // A missing file reads as empty; exists() tells the two apart.
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

bool TempDir::exists(const QString &name) const
{
    return QFileInfo::exists(file(name));
}

QString TempDir::mkdir(const QString &name) const
{
    QDir().mkpath(file(name));
    return file(name);
}
