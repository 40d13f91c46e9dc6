// A plain blocking HTTP/1.0 request to a test peer on 127.0.0.1, to look at what it answers.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <cstdint>

struct HttpAnswer
{
    int status = 0; // 0 when no status line came
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name, in any case; empty when none.
    QByteArray header(const QByteArray &name) const;
};

// Sends `method target HTTP/1.0` with Host, Content-Length when there is a body, and `headers`;
// reads the answer to the server's close (at most 10 s of silence). A chunked body is handed over
// as its data.
HttpAnswer httpRequest(std::uint16_t port, const QByteArray &method, const QByteArray &target,
                       const QByteArray &body = {},
                       const QList<QPair<QByteArray, QByteArray>> &headers = {});
