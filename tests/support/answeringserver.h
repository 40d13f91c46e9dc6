// A loopback HTTP server that answers every request it reads, over any number of connections.
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>

#include <functional>

class AnsweringServer
{
public:
    // `answer` gives the whole response to a request whose header has arrived; the connection
    // is closed after it.
    using Answer = std::function<QByteArray(const QByteArray &request)>;
    explicit AnsweringServer(Answer answer);

    // "http://127.0.0.1:PORT" + path
    QByteArray url(const QByteArray &path) const;

    // Every request read, in order.
    QList<QByteArray> requests;

private:
    Answer m_answer;
    QTcpServer m_server;
};
