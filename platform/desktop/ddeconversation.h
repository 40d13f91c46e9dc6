// What an in-process DDE service gives one client conversation.
#pragma once

#include <QByteArray>

class DdeConversation
{
public:
    virtual ~DdeConversation() = default;

    // Carries out one execute string, whole, however long; false when the service cannot carry
    // it out.
    virtual bool execute(const QByteArray &command) = 0;

    // The client ends the conversation. False when the service could not complete what the
    // conversation asked of it; it then leaves everything as it was before the conversation.
    virtual bool end() { return true; }
};
