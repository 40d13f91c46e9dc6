// Loopback sockets for the tests: a listener on a free port, a port that refuses, a connect.
#include "loopback.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackListener::LoopbackListener(int backlog, int receiveBuffer)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set before listen(), because an accepted socket starts with the listening socket's buffer
    // size.
    if (receiveBuffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    ::listen(m_fd, backlog);
}

LoopbackListener::~LoopbackListener()
{
    ::close(m_fd);
}

int LoopbackListener::accept() const
{
    return ::accept(m_fd, nullptr, nullptr);
}

std::uint16_t freeLoopbackPort()
{
    // The temporary listener closes its socket at the end of this statement, so the port is free
    // again when the caller gets it.
    return LoopbackListener().port();
}

RefusingPort::RefusingPort()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    ::close(m_fd);
}

int connectToLoopback(std::uint16_t port, int flags)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | flags, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    // A non-blocking connect normally fails at once with EINPROGRESS, so its socket is returned
    // and the caller learns the outcome later.
    if (!connected && !(flags & SOCK_NONBLOCK)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// The inodes of the sockets listening on 127.0.0.1:port, from the kernel's table.
QList<QByteArray> listeningInodes(std::uint16_t port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    // "sl local_address rem_address st ... uid timeout inode": 127.0.0.1 as the kernel writes
    // it, the port in hexadecimal, and 0A for LISTEN.
    const QByteArray local =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QList<QByteArray> inodes;
    for (const QByteArray &line : table.readAll().split('\n')) {
        // simplified() collapses the padding, so the column numbers hold; for port 80 the match is
        // 0100007F:0050. The size check drops the empty last line.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 9 && fields[1] == local && fields[3] == "0A")
            inodes.push_back(fields[9]);
    }
    return inodes;
}

} // namespace

bool listensOn(long long pid, std::uint16_t port)
{
    const QList<QByteArray> inodes = listeningInodes(port);
    if (inodes.isEmpty())
        return false;
    const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd/";
    const QDir folder(QString::fromLatin1(fds));
    // These links name no real file, and QDir lists such broken links only with QDir::System.
    for (const QString &fd :
         folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64];
        const ssize_t length =
            ::readlink((fds + fd.toLatin1()).constData(), target, sizeof target - 1);
        // The descriptor may have been closed since the folder was listed.
        if (length <= 0)
            continue;
        const QByteArray link(target, length); // "socket:[INODE]"
        for (const QByteArray &inode : inodes)
            if (link == "socket:[" + inode + ']')
                return true;
    }
    return false;
}
