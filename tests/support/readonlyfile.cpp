// A local file that refuses writes.
#include "readonlyfile.h"

#include <QFile>
#include <QThread>

// Writes the content, drops the write permission, then tests the result with refusesWrites(). If a
// write would still succeed, the path becomes a running copy of a program, since Linux refuses to
// open an executing file for writing. The destructor ends that process.
ReadOnlyFile::ReadOnlyFile(const QString &path, const QByteArray &content)
    : m_path(path)
    , m_content(content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    file.close();
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (refusesWrites())
        return;
    // Root writes whatever the mode says; nobody writes to a program while it runs.
    QFile::remove(path);
    QFile::copy(QStringLiteral("/bin/sleep"), path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile copy(path);
    copy.open(QIODevice::ReadOnly);
    // content() now returns the program's bytes, not the ones passed in.
    m_content = copy.readAll();
    m_running = std::make_unique<QProcess>();
    m_running->start(path, {QStringLiteral("60")});
    m_running->waitForStarted(5000);
    for (int i = 0; i < 100 && !refusesWrites(); ++i)
        QThread::msleep(10);
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (m_running) {
        m_running->kill();
        m_running->waitForFinished(5000);
    }
}

bool ReadOnlyFile::refusesWrites() const
{
    QFile probe(m_path);
    // ReadWrite does not truncate, so probing leaves the bytes as they were.
    return !probe.open(QIODevice::ReadWrite);
}
