// A loopback HTTP server that answers every request it reads.
#include "answeringserver.h"

#include <QTcpSocket>

#include <memory>

AnsweringServer::AnsweringServer(Answer answer)
    : m_answer(std::move(answer))
{
    // No port is given, so the system picks a free one; url() asks the server for it.
    m_server.listen(QHostAddress::LocalHost);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        QTcpSocket *peer = m_server.nextPendingConnection();
        // One buffer for each connection, kept alive by the lambda below. A header may come in
        // several pieces, and the answer waits for its blank line.
        auto received = std::make_shared<QByteArray>();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [this, peer, received] {
            *received += peer->readAll();
            if (!received->contains("\r\n\r\n"))
                return;
            requests.append(*received);
            peer->write(m_answer(*received));
            // The socket closes only after the written answer has gone out.
            peer->disconnectFromHost();
        });
        QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
    });
}

QByteArray AnsweringServer::url(const QByteArray &path) const
{
    return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()) + path;
}
