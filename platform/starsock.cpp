// The socket base on non-blocking POSIX sockets and QSocketNotifier.
#include "starsock.h"

#include "platform/windowmessage.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum NotificationCode
{
    FD_CONNECT = 16,
    FD_CLOSE = 32
};

// A notification the base posts to itself, so it is handled from the message loop, never from
// inside the call that caused it.
class SocketEvent : public QEvent
{
public:
    SocketEvent(int code, unsigned generation)
        : QEvent(type())
        , code(code)
        , generation(generation)
    {}
    static QEvent::Type type()
    {
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    const int code;
    const unsigned generation;
};

bool s_started = false;
std::vector<TStarSock *> s_instances;
TStarSock::Resolver s_resolver;

std::optional<std::uint32_t> systemResolve(const std::string &host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    const auto address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return address;
}

} // namespace

// One lookup under way; shared with its worker thread, which may outlive a cancelled wait, the
// socket, the waiting thread and its event dispatcher.
struct TStarSock::Lookup
{
    std::atomic<bool> done{false};
    bool cancelled = false; // touched on the waiting thread only
    std::optional<std::uint32_t> result;
    // The dispatcher to wake when the worker ends, while someone waits on it: the waiter clears
    // it under the lock before it stops waiting, so the worker never wakes a dispatcher gone.
    std::mutex mutex;
    QAbstractEventDispatcher *waiter = nullptr;

    void finish(std::optional<std::uint32_t> address)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        result = address;
        done.store(true, std::memory_order_release);
        if (waiter)
            waiter->wakeUp();
    }
    void stopWaiting()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        waiter = nullptr;
    }
};

std::vector<std::shared_ptr<TStarSock::Lookup>> TStarSock::s_lookups;

void WSACancelBlockingCall()
{
    auto &s_lookups = TStarSock::s_lookups;
    if (!s_lookups.empty()) {
        s_lookups.back()->cancelled = true;
        if (auto *dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
        return;
    }
    const auto sockets = s_instances;
    for (TStarSock *sock : sockets)
        if (sock->m_connectPending && sock->m_socket >= 0)
            sock->abortConnect();
}

TStarSock::TStarSock(QObject *owner)
    : QObject(owner)
{
    s_instances.push_back(this);
}

TStarSock::~TStarSock()
{
    Close();
    s_instances.erase(std::remove(s_instances.begin(), s_instances.end(), this), s_instances.end());
    if (s_instances.empty())
        s_started = false;
}

bool TStarSock::WinsockStarted()
{
    return s_started;
}

void TStarSock::setWinsockStarted(bool started)
{
    // Nothing to load on Linux: sends pass MSG_NOSIGNAL, so the process needs no preparing.
    s_started = started;
}

void TStarSock::setResolver(Resolver resolver)
{
    s_resolver = std::move(resolver);
}

std::uint32_t TStarSock::resolve(const ShortString &name)
{
    const std::string host(name.view());
    if (!name.isEmpty() && name[0] >= '0' && name[0] <= '9') {
        in_addr address{};
        if (::inet_aton(host.c_str(), &address) == 0)
            throw EARPError(QStringLiteral("Can't find host ") + name.toQString());
        m_dotted = name;
        return address.s_addr;
    }
    auto lookup = std::make_shared<Lookup>();
    lookup->waiter = QAbstractEventDispatcher::instance();
    Resolver resolver = s_resolver ? s_resolver : Resolver(systemResolve);
    std::thread([lookup, resolver = std::move(resolver), host] {
        lookup->finish(resolver(host));
    }).detach();
    s_lookups.push_back(lookup);
    while (!lookup->done.load(std::memory_order_acquire) && !lookup->cancelled)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    lookup->stopWaiting();
    s_lookups.erase(std::find(s_lookups.begin(), s_lookups.end(), lookup));
    if (lookup->cancelled || !lookup->result)
        throw EARPError(QStringLiteral("Can't find host ") + name.toQString());
    in_addr address{};
    address.s_addr = *lookup->result;
    m_dotted = ShortString(::inet_ntoa(address));
    return address.s_addr;
}

void TStarSock::Open()
{
    if (!s_started)
        throw ESockError(QStringLiteral("WINSOCK not started"));
    if (m_socket >= 0)
        throw ESockError(QStringLiteral("Can't open an open socket"));
    if (m_host.isEmpty())
        throw ESockError(QStringLiteral("No address specified"));
    const std::uint32_t address = resolve(m_host);
    // The lookup ran the message loop: someone may have opened this socket meanwhile.
    if (m_socket >= 0)
        throw ESockError(QStringLiteral("Can't open an open socket"));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw ESockError(QStringLiteral("Can't create new socket"));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(m_port);
    target.sin_addr.s_addr = address;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        throw ESockError(QStringLiteral("Open failed"));
    }
    m_socket = fd;
    ++m_generation;
    m_connected = false;
    m_connectPending = true;
    m_connectError = 0;
    m_readArmed = false;
    m_lastCount = 0;
    m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &TStarSock::readNotification);
    // Writable once the attempt has ended, successfully or not: that is the connect notification.
    m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this,
            &TStarSock::writeNotification);
}

void TStarSock::Send(const ShortString &text)
{
    m_lastCount = 0;
    if (m_socket < 0 || !m_connected)
        throw ESockError(QStringLiteral("Send error"));
    const ssize_t sent = ::send(m_socket, text.data(), std::size_t(text.length()), MSG_NOSIGNAL);
    if (sent >= 0) {
        m_lastCount = int(sent);
        return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Room in the send buffer will come as a write notification.
        if (m_writeNotifier)
            m_writeNotifier->setEnabled(true);
        return;
    }
    Close();
    throw ESockError(QStringLiteral("Send error"));
}

ShortString TStarSock::Receive()
{
    char buffer[ShortString::MaxLength];
    const ssize_t got = m_socket < 0 ? -1 : ::recv(m_socket, buffer, sizeof buffer, 0);
    if (got > 0) {
        rearmRead(); // the next piece is the next notification
        return ShortString(buffer, got);
    }
    if (got == 0) {
        // All data consumed and the peer closed: now the close notification may come.
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        postNotification(FD_CLOSE);
        return {};
    }
    if (m_socket >= 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        rearmRead();
        return {};
    }
    Close();
    throw ESockError(QStringLiteral("Recv error"));
}

void TStarSock::Close()
{
    // Notifiers may be the senders of the notification being handled: let the loop delete them.
    for (auto *notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            notifier->release()->deleteLater();
        }
    }
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_connected = false;
    m_connectPending = false;
}

void TStarSock::postNotification(int code)
{
    QCoreApplication::postEvent(this, new SocketEvent(code, m_generation));
}

void TStarSock::abortConnect()
{
    // The attempt ends without a socket; the connect notification still comes and sends then fail.
    for (auto *notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            notifier->release()->deleteLater();
        }
    }
    ::close(m_socket);
    m_socket = -1;
    m_connectError = ECANCELED;
    postNotification(FD_CONNECT);
}

void TStarSock::connectNotification()
{
    m_connectPending = false;
    m_connected = m_connectError == 0;
    if (m_connected)
        rearmRead();
    if (m_onConnect)
        m_onConnect();
}

void TStarSock::rearmRead()
{
    m_readArmed = true;
    if (m_readNotifier && !m_readNotifier->isEnabled())
        m_readNotifier->setEnabled(true);
}

void TStarSock::readNotification()
{
    // One notification, one receive. The notifier stays enabled while the hook receives (turning
    // it off and on for every piece would cost the event loop two wake-ups); a notification that
    // comes before the hook has received turns it off until Receive re-arms it.
    if (!m_readArmed) {
        m_readNotifier->setEnabled(false);
        return;
    }
    m_readArmed = false;
    if (m_onRead)
        m_onRead();
}

void TStarSock::writeNotification()
{
    m_writeNotifier->setEnabled(false);
    if (m_connectPending) {
        // Writable means the attempt has ended, not that it succeeded: a refused or unreachable
        // peer is told by the socket's pending error.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0) {
            Close();
            m_connectError = error;
        }
        connectNotification();
        return;
    }
    if (m_onWrite)
        m_onWrite();
}

void TStarSock::closeNotification(unsigned generation)
{
    if (generation != m_generation || m_socket < 0)
        return; // that socket is gone already
    if (m_onClose)
        m_onClose();
    if (generation == m_generation)
        Close();
}

bool TStarSock::event(QEvent *event)
{
    if (event->type() == SocketEvent::type()) {
        const auto *notification = static_cast<SocketEvent *>(event);
        if (notification->code == FD_CLOSE) {
            closeNotification(notification->generation);
        } else if (notification->generation == m_generation && m_connectPending) {
            connectNotification();
        }
        return true;
    }
    if (event->type() == WindowMessage::eventType()) {
        const int number = static_cast<WindowMessage *>(event)->number();
        if (number >= 1026 && number <= 1044 && m_onMessage)
            m_onMessage(number);
        return true;
    }
    return QObject::event(event);
}
