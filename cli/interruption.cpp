// Interruption: the signals reach the event loop through a pipe, the one thing a handler may do.
#include "interruption.h"

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> Watched = {SIGINT, SIGTERM, SIGHUP};

int writeEnd = -1;
int readEnd = -1;
volatile sig_atomic_t received = 0;

extern "C" void onSignal(int number)
{
    // A second signal while the first is being handled: the user means it.
    if (received != 0) {
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    received = number;
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

Interruption::Interruption(QObject *parent)
    : QObject(parent)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their default: the program ends at once
    readEnd = fds[0];
    writeEnd = fds[1];
    received = 0;
    m_notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &Interruption::readable);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : Watched)
        ::sigaction(number, &action, nullptr);
}

Interruption::~Interruption()
{
    if (!m_notifier)
        return;
    for (const int number : Watched)
        ::signal(number, SIG_DFL);
    m_notifier.reset();
    ::close(readEnd);
    ::close(writeEnd);
    readEnd = writeEnd = -1;
}

void Interruption::readable()
{
    unsigned char byte = 0;
    while (::read(readEnd, &byte, 1) == 1)
        m_signal = byte;
    if (m_signal != 0)
        emit interrupted(m_signal);
}

void Interruption::endAsSignalled()
{
    if (m_signal == 0)
        return;
    ::signal(m_signal, SIG_DFL);
    ::raise(m_signal);
}
