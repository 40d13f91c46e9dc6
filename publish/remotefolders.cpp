// Folder states and the pages waiting for them.
#include "remotefolders.h"

void RemoteFolders::wait(const QByteArray &path, Resume resume)
{
    m_folders[path].waiting.push_back(std::move(resume));
}

void RemoteFolders::settle(const QByteArray &path, State state, const QString &failure)
{
    Folder &folder = m_folders[path];
    folder.state = state;
    folder.failure = failure;
    // A resumed page may look at other folders: the hash may change under the reference.
    std::vector<Resume> waiting = std::move(folder.waiting);
    folder.waiting.clear();
    for (const Resume &resume : waiting)
        resume();
}

void RemoteFolders::dropWaiting()
{
    for (Folder &folder : m_folders)
        folder.waiting.clear();
}
