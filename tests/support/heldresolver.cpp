// A name resolver whose lookups are held for half a minute.
#include "heldresolver.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

struct HeldResolver::State
{
    std::mutex mutex;
    std::condition_variable never; // nothing notifies it
    bool returned = false;
};

HeldResolver::HeldResolver()
    : m_state(std::make_shared<State>())
{}

TStarSock::Resolver HeldResolver::resolver() const
{
    // The worker thread outlives this object: it keeps the state alive itself.
    return [state = m_state](const std::string &) -> std::optional<std::uint32_t> {
        std::unique_lock lock(state->mutex);
        state->never.wait_for(lock, std::chrono::seconds(30), [] { return false; });
        state->returned = true;
        return std::nullopt;
    };
}

bool HeldResolver::returned() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->returned;
}
