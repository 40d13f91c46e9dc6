// The folders a publishing run makes on the server: one MKCOL per folder, however many pages
// wait for it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <vector>

class RemoteFolders
{
public:
    enum class State
    {
        Unknown, // not made or seen in this run
        Making,  // a MKCOL is under way
        Ready,   // made, or found there
        Failed,  // refused: failure() says how
    };
    using Resume = std::function<void()>;

    State state(const QByteArray &path) const { return m_folders.value(path).state; }
    QString failure(const QByteArray &path) const { return m_folders.value(path).failure; }
    void making(const QByteArray &path) { m_folders[path].state = State::Making; }
    // For a folder being made: `resume` runs once it is ready or has failed.
    void wait(const QByteArray &path, Resume resume);
    void made(const QByteArray &path) { settle(path, State::Ready, {}); }
    void failed(const QByteArray &path, const QString &why) { settle(path, State::Failed, why); }
    // Ends every wait without resuming it (Abort).
    void dropWaiting();

private:
    struct Folder
    {
        State state = State::Unknown;
        QString failure;
        std::vector<Resume> waiting;
    };
    void settle(const QByteArray &path, State state, const QString &failure);

    QHash<QByteArray, Folder> m_folders;
};
