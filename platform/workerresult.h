// WorkerResult: what a worker thread hands to a thread that waits for it with its message loop
// running.
#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <atomic>
#include <mutex>

// Shared by the worker and the waiting thread, as either may end first: the worker wakes the
// waiting thread's event dispatcher only while that thread still waits, so it never touches a
// dispatcher that is gone.
template <typename T> class WorkerResult
{
public:
    // On the worker: the result, and the waiting thread woken.
    void finish(T value)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_value = std::move(value);
        m_done.store(true, std::memory_order_release);
        if (m_waiter)
            m_waiter->wakeUp();
    }
    // On the waiting thread: runs its message loop until the result has come or `stopped()`
    // says to give up waiting.
    template <typename Stopped> void waitUntilDone(Stopped stopped)
    {
        setWaiter(QAbstractEventDispatcher::instance());
        while (!m_done.load(std::memory_order_acquire) && !stopped())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        setWaiter(nullptr);
    }
    // The result; read it only once waitUntilDone has seen it come.
    const T &value() const { return m_value; }

private:
    void setWaiter(QAbstractEventDispatcher *waiter)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_waiter = waiter;
    }

    std::atomic<bool> m_done{false};
    T m_value{};
    std::mutex m_mutex;
    QAbstractEventDispatcher *m_waiter = nullptr;
};
