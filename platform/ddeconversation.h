// What an in-process DDE service gives one client conversation.
#pragma once

#include "platform/shortstring.h"

class DdeConversation
{
public:
    virtual ~DdeConversation() = default;

    // Carries out one execute string; false when the service cannot carry it out.
    virtual bool execute(const ShortString &command) = 0;
};
