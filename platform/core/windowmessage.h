// Private window messages: numbered events posted to a window's own queue.
#pragma once

#include <QEvent>

class QObject;

class WindowMessage : public QEvent
{
public:
    explicit WindowMessage(int number)
        : QEvent(eventType())
        , m_number(number)
    {}
    int number() const { return m_number; }
    static QEvent::Type eventType();

private:
    int m_number;
};

// Queues message `number` for `target`; it is handled after the current handler has returned.
void postMessage(QObject *target, int number);
