// WorkerResult: work done on a worker thread, its result handed back by a queued completion.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The worker and its receiver may end in either order: the worker queues the completion only
// while the receiver still wants it, so it never touches an object that is gone, and a
// completion queued before the receiver gave up is dropped when it arrives.
template <typename T> class WorkerResult
{
public:
    using Done = std::function<void(T)>;

    // Runs `work` on a worker thread; `done` then runs with its result from the message loop of
    // `receiver`'s thread, unless abandon() came first.
    template <typename Work>
    static std::shared_ptr<WorkerResult> start(QObject *receiver, Work work, Done done)
    {
        auto result = std::shared_ptr<WorkerResult>(new WorkerResult(receiver, std::move(done)));
        std::thread([result, work = std::move(work)]() mutable {
            finish(result, work());
        }).detach();
        return result;
    }

    // On the receiver's thread: `done` will not run. The worker may still be running.
    void abandon()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_receiver = nullptr;
    }

private:
    WorkerResult(QObject *receiver, Done done)
        : m_receiver(receiver)
        , m_done(std::move(done))
    {}

    // On the worker. The queued call holds `self`: the completion needs it until it has run.
    static void finish(const std::shared_ptr<WorkerResult> &self, T value)
    {
        const std::lock_guard<std::mutex> lock(self->m_mutex);
        if (!self->m_receiver)
            return;
        QMetaObject::invokeMethod(
            self->m_receiver,
            [self, value = std::move(value)]() mutable {
                if (self->wanted())
                    self->m_done(std::move(value));
            },
            Qt::QueuedConnection);
    }

    bool wanted()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_receiver != nullptr;
    }

    std::mutex m_mutex;
    QObject *m_receiver; // null once abandoned
    Done m_done;
};
