// The publish record's appends on a thread of their own, synced in groups.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>

#include <sys/types.h>

class QObject;

// Lines queued while a sync runs go together into the next write and fdatasync, so the run's
// thread never waits for the disk and a thousand pages do not cost a thousand syncs in a row.
// Each line gets a ticket, counting from 1 in the order queued; a sync covers every line up to
// the last ticket it took. A write that fails (a full disk) cuts the file back to its last
// synced line and every line from then on is refused.
class RecordSyncer
{
public:
    // Every line up to `synced` is on the disk; `error` (an errno) is not 0 once a write failed.
    using Listener = std::function<void(quint64 synced, int error)>;

    // Appends to `fd` (opened O_APPEND), whose synced length is `end`.
    RecordSyncer(int fd, off_t end);
    // Writes and syncs what is queued, then ends its thread.
    ~RecordSyncer();
    RecordSyncer(const RecordSyncer &) = delete;
    RecordSyncer &operator=(const RecordSyncer &) = delete;

    // The line's ticket; 0 once a write failed.
    quint64 append(const QByteArray &line);
    // Blocks until `ticket` is on the disk (true) or a write failed (false).
    bool waitFor(quint64 ticket);
    int error() const;
    // After each sync, `listener` is called from `context`'s message loop (queued); a null
    // context calls nobody. Whoever sets it takes it back before `context` goes.
    void setListener(QObject *context, Listener listener);

    static bool writeAll(int fd, const QByteArray &bytes);

private:
    void run();

    const int m_fd;
    off_t m_end; // the synced length: only the thread touches it
    mutable QMutex m_mutex;
    QWaitCondition m_work, m_synced;
    QByteArray m_queue;
    quint64 m_queuedTicket = 0, m_syncedTicket = 0;
    int m_error = 0;
    bool m_closing = false;
    QObject *m_context = nullptr;
    Listener m_listener;
    std::unique_ptr<QThread> m_thread;
};
