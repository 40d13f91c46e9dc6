// The tests' own HTTP/1.0 request over a blocking loopback socket.
#include "httpclient.h"

#include "loopback.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

QByteArray HttpAnswer::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

namespace {

// A chunked body's data; what a cut or malformed body holds up to the fault.
QByteArray dechunked(const QByteArray &body)
{
    // For "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1, the data starts at 3 and the
    // next size line at 1 + 2 + 5 + 2 = 10, where the size 0 ends the loop.
    QByteArray data;
    for (qsizetype at = 0; at < body.size();) {
        const qsizetype lineEnd = body.indexOf("\r\n", at);
        bool ok = false;
        const qsizetype size =
            lineEnd < 0 ? 0
                        : body.mid(at, lineEnd - at).split(';')[0].trimmed().toLongLong(&ok, 16);
        // The closing chunk of size 0, a missing line end and a size that is not hexadecimal all
        // stop here; trailers are not read.
        if (!ok || size <= 0)
            break;
        // mid() gives what there is of a chunk cut short; the position then lies past the end and
        // the loop stops.
        data += body.mid(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
    return data;
}

HttpAnswer parseAnswer(const QByteArray &raw)
{
    HttpAnswer answer;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = raw.left(end).split('\n');
    const QList<QByteArray> status = lines[0].trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/"))
        return answer;
    answer.status = status[1].toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // The first colon divides name from value, so a value may contain more of them.
        if (colon > 0)
            answer.headers.push_back(
                {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    answer.body = raw.mid(end + 4);
    // RGW sends listings chunked even to an HTTP/1.0 request.
    if (answer.header("Transfer-Encoding").toLower() == "chunked")
        answer.body = dechunked(answer.body);
    return answer;
}

} // namespace

HttpAnswer httpRequest(std::uint16_t port, const QByteArray &method, const QByteArray &target,
                       const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    const int fd = connectToLoopback(port);
    if (fd < 0)
        return {};
    const timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    QByteArray request =
        method + ' ' + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    // A PUT states its length even when the body is empty.
    if (!body.isEmpty() || method == "PUT")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto &[name, value] : headers)
        request += name + ": " + value + "\r\n";
    request += "\r\n" + body;
    // send() may take only part of the request. MSG_NOSIGNAL turns a closed connection into an
    // error instead of a signal that ends the test program.
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.constData() + sent, std::size_t(request.size() - sent),
                                 MSG_NOSIGNAL);
        // Reading still follows, since the peer may have answered before it closed.
        if (n <= 0)
            break;
        sent += n;
    }
    QByteArray raw;
    char buffer[16384];
    // The close, an error and the timeout all end the loop, and whatever arrived is parsed.
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        raw.append(buffer, got);
    ::close(fd);
    return parseAnswer(raw);
}
