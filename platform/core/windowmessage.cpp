// Private window messages.
#include "windowmessage.h"

#include <QCoreApplication>

// Posts numbered events under one event type, registered on first use and shared by every message.
QEvent::Type WindowMessage::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void postMessage(QObject *target, int number)
{
    // The event queue owns the event and deletes it after delivery.
    QCoreApplication::postEvent(target, new WindowMessage(number));
}
