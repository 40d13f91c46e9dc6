// The record's group commit: one thread writes and syncs whatever lines have gathered.
#include "recordsyncer.h"

#include <QObject>

#include <cerrno>

#include <unistd.h>

// Passes lines from the callers of append to a thread that writes and syncs them in groups. append
// adds to the queue and wakes run(), which takes the whole queue, writes it without holding the
// mutex, then publishes the synced ticket or the error to waitFor and the listener. The mutex
// guards the queue, tickets, error and listener. The descriptor is not closed here, so it must
// stay open until the destructor returns.
RecordSyncer::RecordSyncer(int fd, off_t end)
    : m_fd(fd)
    , m_end(end)
    , m_thread(QThread::create([this] { run(); }))
{
    m_thread->start();
}

RecordSyncer::~RecordSyncer()
{
    {
        const QMutexLocker lock(&m_mutex);
        m_closing = true;
        // With no context the last groups are still written, but no listener call is posted for
        // them.
        m_context = nullptr;
        m_work.wakeAll();
    }
    // The lock is released first, because run() needs the mutex to finish.
    m_thread->wait();
}

bool RecordSyncer::writeAll(int fd, const QByteArray &bytes)
{
    // write may take only part of the bytes, so the loop goes on from where it stopped.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t wrote =
            ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

quint64 RecordSyncer::append(const QByteArray &line)
{
    const QMutexLocker lock(&m_mutex);
    if (m_error != 0)
        return 0;
    // Line and ticket are added under one lock, so tickets follow the order of the bytes in the
    // queue.
    m_queue += line;
    m_work.wakeAll();
    return ++m_queuedTicket;
}

bool RecordSyncer::waitFor(quint64 ticket)
{
    QMutexLocker lock(&m_mutex);
    while (m_syncedTicket < ticket && m_error == 0)
        m_synced.wait(&m_mutex);
    // The ticket decides, not the error: a line synced before a later group failed still gives
    // true.
    return m_syncedTicket >= ticket;
}

int RecordSyncer::error() const
{
    const QMutexLocker lock(&m_mutex);
    return m_error;
}

void RecordSyncer::setListener(QObject *context, Listener listener)
{
    // run() posts its calls under the same lock, so once a null context is set no further call is
    // posted.
    const QMutexLocker lock(&m_mutex);
    m_context = context;
    m_listener = std::move(listener);
}

void RecordSyncer::run()
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        while (m_queue.isEmpty() && !m_closing)
            m_work.wait(&m_mutex);
        // Closing ends the loop only when the queue is empty, so lines queued before the
        // destructor are still written.
        if (m_queue.isEmpty())
            return;
        // Queue and last ticket are taken together. If tickets 2 to 40 gathered during the sync of
        // 1, this group holds those 39 lines and last is 40.
        const QByteArray group = std::exchange(m_queue, {});
        const quint64 last = m_queuedTicket;
        lock.unlock();
        int error = 0;
        if (writeAll(m_fd, group) && ::fdatasync(m_fd) == 0) {
            m_end += group.size();
        } else {
            // A write that returns 0 need not set errno, and an error of 0 would mean success to
            // everyone who reads m_error.
            error = errno != 0 ? errno : EIO;
            // A line cut by a full disk must not stay in front of the next run's lines (if it
            // does, being the last line, the next open drops it).
            if (::ftruncate(m_fd, m_end) == 0)
                ::fdatasync(m_fd);
        }
        lock.relock();
        if (error != 0) {
            m_error = error;
            m_queue.clear();
        } else {
            m_syncedTicket = last;
        }
        m_synced.wakeAll();
        if (m_context && m_listener)
            QMetaObject::invokeMethod(
                m_context,
                [listener = m_listener, synced = m_syncedTicket, error] {
                    listener(synced, error);
                },
                Qt::QueuedConnection);
        if (error != 0)
            return;
    }
}
