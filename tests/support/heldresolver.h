// A name resolver whose lookups are held for half a minute, for the tests of a cancelled lookup.
#pragma once

#include "platform/net/starsock.h"

#include <memory>

// A wait that ends while its lookup is still held was cut short by a cancellation, however slow
// the machine: no clock is needed to tell. The worker threads stay blocked as a lookup of an
// unreachable name server would, and go with the test program.
class HeldResolver
{
public:
    HeldResolver();

    TStarSock::Resolver resolver() const;
    // Whether some lookup came back after its half minute.
    bool returned() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
