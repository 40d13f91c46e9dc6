// The socket base on non-blocking POSIX sockets and QSocketNotifier.
#include "starsock.h"

#include "platform/core/windowmessage.h"
#include "platform/net/tlssession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum NotificationCode
{
    FD_READ = 1,
    FD_CONNECT = 16,
    FD_CLOSE = 32
};

// One read or gathered write moves up to this much; the pieces stay 255 bytes.
constexpr std::size_t StreamBlock = 64 * 1024;
// A drain looks at the clock after this many pieces (4 KiB).
constexpr unsigned ClockEvery = 16;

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
TStarSock::Connector s_connector;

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

void WSACancelBlockingCall()
{
    const auto sockets = s_instances;
    bool lookups = false;
    for (TStarSock *sock : sockets) {
        if (sock->m_lookup && sock->thread() == QThread::currentThread()) {
            sock->CancelLookup();
            lookups = true;
        }
    }
    if (lookups)
        return;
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
    TStarSock::Close();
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

void TStarSock::setConnector(Connector connector)
{
    s_connector = std::move(connector);
}

void TStarSock::Open()
{
    if (!s_started) {
        m_connectError = 0;
        throw ESockError(QStringLiteral("WINSOCK not started"));
    }
    if (m_socket >= 0 || m_lookup)
        throw ESockError(QStringLiteral("Can't open an open socket"));
    m_connectError = 0;
    if (m_host.isEmpty())
        throw ESockError(QStringLiteral("No address specified"));
    ++m_generation;
    m_lookupFailure.clear();
    const std::string host(m_host.view());
    // Only four dotted decimals are an address as they stand; any other text, one that begins
    // with a digit included ("3com.example"), is a name to look up.
    if (in_addr address{}; ::inet_pton(AF_INET, host.c_str(), &address) == 1) {
        m_dotted = m_host;
        startConnect(address.s_addr);
        return;
    }
    // The name is looked up on a worker thread; the message loop goes on meanwhile.
    Resolver resolver = s_resolver ? s_resolver : Resolver(systemResolve);
    m_lookup = Lookup::start(
        this, [resolver = std::move(resolver), host] { return resolver(host); },
        [this](std::optional<std::uint32_t> address) { resolved(address); });
}

void TStarSock::resolved(std::optional<std::uint32_t> address)
{
    m_lookup.reset();
    if (!address) {
        failLookup();
        return;
    }
    in_addr found{};
    found.s_addr = *address;
    m_dotted = ShortString(::inet_ntoa(found));
    try {
        startConnect(*address);
    } catch (const ESockError &) {
        if (m_connectError == 0)
            m_connectError = errno ? errno : EIO;
        postNotification(FD_CONNECT);
        m_connectPending = true;
        return;
    }
    if (m_onLookup)
        m_onLookup();
}

void TStarSock::CancelLookup()
{
    if (!m_lookup)
        return;
    m_lookup->abandon();
    m_lookup.reset();
    failLookup();
}

void TStarSock::failLookup()
{
    m_lookupFailure = QStringLiteral("Can't find host ") + m_host.toQString();
    m_connectError = EHOSTUNREACH;
    m_connectPending = true;
    postNotification(FD_CONNECT);
}

void TStarSock::startConnect(std::uint32_t address)
{
    const int fd = s_connector ? s_connector(address, m_port)
                               : ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw ESockError(s_connector ? QStringLiteral("Open failed")
                                     : QStringLiteral("Can't create new socket"));
    if (m_noDelay) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(m_port);
    target.sin_addr.s_addr = address;
    if (!s_connector && ::connect(fd, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0 &&
        errno != EINPROGRESS) {
        m_connectError = errno; // the owner tells the user why
        ::close(fd);
        throw ESockError(QStringLiteral("Open failed"));
    }
    m_socket = fd;
    m_connected = false;
    m_connectPending = true;
    m_stage = Stage::Connecting;
    m_secureFailure.clear();
    m_readArmed = false;
    m_draining = false;
    m_readPosted = false;
    m_lastCount = 0;
    resetBuffers();
    m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &TStarSock::readNotification);
    // Writable once the attempt has ended, successfully or not: that is the connect notification.
    m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this,
            &TStarSock::writeNotification);
}

bool TStarSock::tlsReady() const
{
    // Nothing goes in or out in the clear on a connection meant to be secure.
    if (m_tls && m_stage == Stage::Ready)
        return true;
    errno = ENOTCONN;
    return false;
}

ssize_t TStarSock::readRaw(char *buffer, std::size_t size)
{
    if (Secure())
        return tlsReady() ? m_tls->read(buffer, size) : -1;
    ssize_t got;
    do
        got = ::recv(m_socket, buffer, size, 0);
    while (got < 0 && errno == EINTR);
    return got;
}

ssize_t TStarSock::writeRaw(const char *data, std::size_t size)
{
    if (Secure())
        return tlsReady() ? m_tls->write(data, size) : -1;
    ssize_t sent;
    do
        sent = ::send(m_socket, data, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent;
}

void TStarSock::resetBuffers()
{
    m_inFrom = m_inTo = m_outFrom = m_outTo = 0;
    m_inEnd = m_inFailed = m_inCut = false;
}

void TStarSock::wantWritable()
{
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(true);
}

void TStarSock::writeGathered()
{
    while (m_outFrom < m_outTo) {
        const ssize_t sent = writeRaw(m_out.data() + m_outFrom, m_outTo - m_outFrom);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            TStarSock::Close();
            throw ESockError(QStringLiteral("Send error"));
        }
        m_outFrom += std::size_t(sent);
    }
    if (m_outFrom == m_outTo) {
        m_outFrom = m_outTo = 0;
    } else if (m_outFrom > 0) {
        std::copy(m_out.begin() + qsizetype(m_outFrom), m_out.begin() + qsizetype(m_outTo),
                  m_out.begin());
        m_outTo -= m_outFrom;
        m_outFrom = 0;
    }
}

void TStarSock::Send(const ShortString &text)
{
    m_lastCount = 0;
    if (m_socket < 0 || !m_connected)
        throw ESockError(QStringLiteral("Send error"));
    // Gathered bytes go first: nothing overtakes them.
    if (!writeAllGathered())
        return;
    const ssize_t sent = writeRaw(text.data(), std::size_t(text.length()));
    if (sent >= 0) {
        m_lastCount = int(sent);
        return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        wantWritable(); // room in the send buffer will come as a write notification
        return;
    }
    TStarSock::Close();
    throw ESockError(QStringLiteral("Send error"));
}

void TStarSock::SendGathered(const ShortString &text)
{
    m_lastCount = 0;
    if (m_socket < 0 || !m_connected)
        throw ESockError(QStringLiteral("Send error"));
    if (m_out.size() < StreamBlock)
        m_out.resize(StreamBlock);
    const std::size_t length = std::size_t(text.length());
    if (length == 0)
        return;
    if (StreamBlock - m_outTo < length)
        writeGathered();
    const std::size_t taken = std::min(length, StreamBlock - m_outTo);
    std::copy_n(text.data(), taken, m_out.begin() + qsizetype(m_outTo));
    m_outTo += taken;
    m_lastCount = int(taken);
    if (taken == 0)
        wantWritable();
}

bool TStarSock::FlushSends()
{
    // A socket closed meanwhile dropped what was gathered: that is a failed send.
    if (m_socket < 0 || !m_connected)
        throw ESockError(QStringLiteral("Send error"));
    return writeAllGathered();
}

bool TStarSock::writeAllGathered()
{
    if (m_outTo > m_outFrom) {
        writeGathered();
        if (m_outTo > m_outFrom) {
            wantWritable();
            return false;
        }
    }
    return true;
}

TStarSock::Fill TStarSock::fillInput()
{
    // What is left of the block moves to the front and the read fills in behind it.
    if (m_in.size() < StreamBlock)
        m_in.resize(StreamBlock);
    if (m_inFrom > 0) {
        std::copy(m_in.begin() + qsizetype(m_inFrom), m_in.begin() + qsizetype(m_inTo),
                  m_in.begin());
        m_inTo -= m_inFrom;
        m_inFrom = 0;
    }
    const ssize_t got = readRaw(m_in.data() + m_inTo, m_in.size() - m_inTo);
    if (got > 0) {
        m_inTo += std::size_t(got);
        return Fill::Data;
    }
    if (got == 0) {
        m_inEnd = true;
        m_inCut = m_tls && m_tls->cutOff();
        return Fill::End;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return Fill::WouldBlock;
    m_inFailed = true;
    return Fill::Failed;
}

ShortString TStarSock::Receive()
{
    // A piece is 255 bytes whenever the socket has them, also across the end of a block.
    if (m_inTo - m_inFrom < std::size_t(ShortString::MaxLength) && !m_inEnd && !m_inFailed &&
        m_socket >= 0)
        fillInput();
    if (m_inFrom < m_inTo) {
        const std::size_t length =
            std::min<std::size_t>(m_inTo - m_inFrom, std::size_t(ShortString::MaxLength));
        const ShortString piece(m_in.data() + m_inFrom, qsizetype(length));
        m_inFrom += length;
        rearmRead(); // the next piece is the next notification
        return piece;
    }
    if (m_inEnd) {
        // All data consumed and the peer closed: now the close notification may come.
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        postNotification(FD_CLOSE);
        return {};
    }
    if (m_socket >= 0 && !m_inFailed) {
        rearmRead();
        return {};
    }
    TStarSock::Close();
    throw ESockError(QStringLiteral("Recv error"));
}

void TStarSock::Close()
{
    if (m_lookup) {
        m_lookup->abandon(); // no notification of it follows
        m_lookup.reset();
    }
    // Notifiers may be the senders of the notification being handled: let the loop delete them.
    for (auto *notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            notifier->release()->deleteLater();
        }
    }
    if (m_tls) {
        m_tls->shutdown();
        m_tls.reset();
    }
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_connected = false;
    m_connectPending = false;
    m_draining = false;
    m_stage = Stage::Connecting;
    resetBuffers();
}

void TStarSock::setSecure(const ShortString &serverName)
{
    m_tlsName = serverName;
}

void TStarSock::StartSecure(const ShortString &serverName)
{
    if (m_socket < 0 || !m_connected)
        throw ESockError(QStringLiteral("Send error"));
    m_tlsName = serverName;
    // Until the handshake is done the connection is being made again: no piece is handed out,
    // and what is left of the plain stream has no place in the secure one.
    m_connected = false;
    m_connectPending = true;
    m_readArmed = false;
    resetBuffers();
    startHandshake();
}

void TStarSock::advanceConnect()
{
    switch (m_stage) {
    case Stage::Connecting:
        if (Secure())
            startHandshake();
        else
            connectNotification();
        return;
    case Stage::Handshake:
        handshakeStep();
        return;
    case Stage::Ready:
        return;
    }
}

void TStarSock::startHandshake()
{
    m_stage = Stage::Handshake;
    m_tls = std::make_unique<TlsSession>(m_socket, std::string(m_tlsName.view()), m_caFile);
    handshakeStep();
}

void TStarSock::handshakeStep()
{
    switch (m_tls->handshake()) {
    case TlsSession::Step::Done:
        m_stage = Stage::Ready;
        connectNotification();
        return;
    case TlsSession::Step::WantRead:
        m_writeNotifier->setEnabled(false);
        m_readNotifier->setEnabled(true);
        return;
    case TlsSession::Step::WantWrite:
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(true);
        return;
    case TlsSession::Step::Failed:
        failSecure(m_tls->error());
        return;
    }
}

void TStarSock::failSecure(const QString &reason)
{
    m_secureFailure = reason;
    abortConnect();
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
    m_tls.reset(); // nothing was said over it: no close_notify
    ::close(m_socket);
    m_socket = -1;
    m_connectError = ECANCELED;
    m_stage = Stage::Connecting;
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
    if (m_draining)
        return; // the drain hands out the next piece
    if (m_inFrom < m_inTo) {
        // The socket may hold nothing more: the pieces already read come without it.
        if (!m_readPosted) {
            m_readPosted = true;
            postNotification(FD_READ);
        }
        return;
    }
    if (m_readNotifier && !m_readNotifier->isEnabled())
        m_readNotifier->setEnabled(true);
}

void TStarSock::readNotification()
{
    // One notification, one receive: a notification that comes before the hook has received,
    // or while a drain is handing out pieces, turns the notifier off until it is needed again.
    if (m_connectPending) {
        advanceConnect(); // the handshake
        return;
    }
    if (!m_readArmed || m_draining) {
        m_readNotifier->setEnabled(false);
        return;
    }
    drain();
}

void TStarSock::drain()
{
    // What the socket holds is read in large blocks and handed to the read hook a piece at a
    // time, each piece its own notification, until the socket is empty or the hook stops
    // receiving. After a millisecond the drain goes back to the message loop and goes on from
    // a notification of its own, so the window, the timers and other sockets are served.
    const unsigned generation = m_generation;
    m_draining = true;
    QElapsedTimer slice;
    slice.start();
    bool empty = false;
    // The clock is read every few pieces only: at 255 bytes a piece, reading it costs as much as
    // the piece's own handling, and a few pieces take microseconds.
    unsigned pieces = 0;
    while (m_readArmed) {
        if (m_inFrom == m_inTo && !m_inEnd && !m_inFailed && fillInput() == Fill::WouldBlock) {
            empty = true;
            break;
        }
        m_readArmed = false;
        if (m_onRead)
            m_onRead();
        if (generation != m_generation || m_socket < 0)
            return; // closed, or replaced by a new connection, from inside the hook
        if (m_readArmed && ++pieces % ClockEvery == 0 && slice.hasExpired(1))
            break;
    }
    m_draining = false;
    if (!empty) {
        if (m_readArmed) {
            m_readArmed = false;
            rearmRead(); // the rest from the message loop
        }
        return;
    }
    if (m_readNotifier && !m_readNotifier->isEnabled())
        m_readNotifier->setEnabled(true);
    // TLS may have to answer the peer before it can read on.
    if (m_tls && m_tls->wantsWrite() && m_writeNotifier)
        m_writeNotifier->setEnabled(true);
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
            TStarSock::Close();
            m_connectError = error;
            connectNotification();
            return;
        }
        advanceConnect();
        return;
    }
    if (m_tls && m_tls->wantsWrite() && m_readArmed && !m_draining)
        drain(); // a read that waited for room to answer the peer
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
        TStarSock::Close();
}

bool TStarSock::event(QEvent *event)
{
    if (event->type() == SocketEvent::type()) {
        const auto *notification = static_cast<SocketEvent *>(event);
        if (notification->code == FD_CLOSE) {
            closeNotification(notification->generation);
        } else if (notification->code == FD_READ) {
            if (notification->generation == m_generation) {
                m_readPosted = false;
                if (m_readArmed && !m_draining && m_socket >= 0)
                    drain();
            }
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
