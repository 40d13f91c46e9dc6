// The socket base: one non-blocking stream socket with Windows Sockets' asynchronous-select
// notifications.
#pragma once

#include "platform/core/exception.h"
#include "platform/core/shortstring.h"
#include "platform/core/workerresult.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

class QSocketNotifier;
class TlsSession;

// A socket operation that failed; the message is one of the base's fixed texts.
class ESockError : public Exception
{
public:
    using Exception::Exception;
};

// A host name that could not be resolved ("Can't find host " + name).
class EARPError : public Exception
{
public:
    using Exception::Exception;
};

// Ends the host-name lookups under way in this thread (each fails: its connect notification
// comes with LookupFailed()); with no lookup under way, ends every pending connection attempt
// with a failed connect notification. Both come from the message loop, never from inside the call.
void WSACancelBlockingCall();

class TStarSock : public QObject
{
    Q_OBJECT
public:
    // Resolves a host name to an IPv4 address in network byte order, or nothing. Runs on a worker
    // thread; the result comes back through the message loop.
    using Resolver = std::function<std::optional<std::uint32_t>(const std::string &host)>;
    using Hook = std::function<void()>;
    using MessageHook = std::function<void(int number)>;

    explicit TStarSock(QObject *owner = nullptr);
    ~TStarSock() override;

    // One flag for the whole process; the last instance destroyed clears it.
    static bool WinsockStarted();
    static void setWinsockStarted(bool started);

    // Replaces the name lookup (tests); an empty resolver restores the system's.
    static void setResolver(Resolver resolver);
    // Makes the connection in place of socket() and connect() (tests and fuzzing, which hand
    // in one end of a socket pair): takes the server's address in network byte order and the
    // port, returns a non-blocking stream descriptor the base then owns, or -1 when it fails.
    // An empty connector restores the network's.
    using Connector = std::function<int(std::uint32_t address, std::uint16_t port)>;
    static void setConnector(Connector connector);

    // Four dotted decimals ("127.0.0.1") are an address used as it stands; any other text is a
    // host name that Open looks up.
    const ShortString &Host() const { return m_host; }
    void setHost(const ShortString &host) { m_host = host; }
    std::uint16_t Port() const { return m_port; }
    void setPort(std::uint16_t port) { m_port = port; }
    // After Open: the server's address in dotted form.
    const ShortString &DottedAddress() const { return m_dotted; }

    // Small sends leave at once instead of waiting for the peer to acknowledge the last one
    // (Nagle): for a protocol that writes a burst of pieces and then waits for the answer.
    // Takes effect at the next Open.
    void setNoDelay(bool on) { m_noDelay = on; }

    // Before Open: after the connection, speak TLS with `serverName` (its certificate checked
    // against the system's CAs and CaFile()); the connect notification comes once the handshake
    // is done. An empty name: plain TCP.
    void setSecure(const ShortString &serverName);
    // On a plain connection whose bytes have all been received (a proxy's tunnel, say): speak
    // TLS with `serverName` from now on. A second connect notification comes once the handshake
    // is done, with SecureFailure() when it failed; what was gathered and not written is dropped.
    void StartSecure(const ShortString &serverName);
    bool Secure() const { return !m_tlsName.isEmpty(); }
    // Bytes read from the socket and not handed out as pieces yet.
    bool InputPending() const { return m_inFrom < m_inTo; }
    // An extra file of trusted CA certificates (PEM), for a company's own CA.
    const QString &CaFile() const { return m_caFile; }
    void setCaFile(const QString &path) { m_caFile = path; }
    // At the connect notification: why the TLS handshake failed (the socket is then closed and
    // nothing was sent over it); empty otherwise.
    const QString &SecureFailure() const { return m_secureFailure; }

    // Whether a host-name lookup started by Open is under way.
    bool BlockingCall() const { return m_lookup != nullptr; }
    // Ends this socket's lookup under way as WSACancelBlockingCall does: it fails.
    void CancelLookup();

    // Starts the connection: a dotted address at once, a host name once a worker thread has
    // looked it up (the lookup hook then tells that the attempt has begun); exactly one connect
    // notification follows, also when the lookup fails. Throws ESockError.
    void Open();
    // Hands the bytes to the socket; LastCount() tells how many it took (0: it would block).
    void Send(const ShortString &text);
    // The same for a run of many small texts (a body): they are gathered and written in large
    // writes, in order after anything sent before. LastCount() as for Send; a count of 0 means
    // the socket is full, and a write notification comes when it has room again.
    void SendGathered(const ShortString &text);
    // Writes what was gathered; true once all of it is written, false when the socket is full
    // (a write notification follows). Throws ESockError as Send does.
    bool FlushSends();
    int LastCount() const { return m_lastCount; }
    // One piece of at most 255 bytes; empty when nothing is there or the peer has closed.
    ShortString Receive();
    // Closes the socket; no notification of it follows. Derived classes drop what belongs to the
    // connection; the base's own closes (a failed send or receive, after the close notification)
    // close the socket only and leave the ending to the derived class.
    virtual void Close();
    bool Connected() const { return m_connected; }
    // At the close notification of a TLS connection: it ended without the peer's close_notify, so
    // the last of the data may have been cut off on the way (a plain TCP close says nothing).
    bool EndedWithoutCloseNotify() const { return m_inCut; }
    // In the connect hook: 0 when the connection stands, else why the attempt failed (an errno
    // value); the socket is then closed already. Also set when Open throws because the connect
    // itself failed.
    int ConnectError() const { return m_connectError; }
    // In the connect hook: the host name could not be looked up, or its lookup was cancelled
    // (ConnectError() is then not 0 either); LookupFailure() says "Can't find host " + the name.
    bool LookupFailed() const { return !m_lookupFailure.isEmpty(); }
    const QString &LookupFailure() const { return m_lookupFailure; }

    void setLookupHook(Hook hook) { m_onLookup = std::move(hook); }
    void setConnectHook(Hook hook) { m_onConnect = std::move(hook); }
    void setReadHook(Hook hook) { m_onRead = std::move(hook); }
    void setWriteHook(Hook hook) { m_onWrite = std::move(hook); }
    void setCloseHook(Hook hook) { m_onClose = std::move(hook); }
    // Window messages 1026 to 1044 posted to this object.
    void setMessageHook(MessageHook hook) { m_onMessage = std::move(hook); }

protected:
    bool event(QEvent *event) override;

private:
    friend void WSACancelBlockingCall();
    using Lookup = WorkerResult<std::optional<std::uint32_t>>;

    enum class Stage
    {
        Connecting,
        Handshake,
        Ready
    };

    void resolved(std::optional<std::uint32_t> address);
    void startConnect(std::uint32_t address);
    void failLookup();
    // Whether the secure connection is up; else errno is ENOTCONN.
    bool tlsReady() const;
    // The byte stream under the pieces: recv and send as the system does them (-1 and errno),
    // through TLS once its handshake is done.
    ssize_t readRaw(char *buffer, std::size_t size);
    ssize_t writeRaw(const char *data, std::size_t size);
    enum class Fill
    {
        Data,
        End,
        WouldBlock,
        Failed
    };
    Fill fillInput();
    void writeGathered();
    // Writes what was gathered; false, waiting for room, while some is left.
    bool writeAllGathered();
    // A write notification is wanted when the socket has room again.
    void wantWritable();
    void resetBuffers();
    void advanceConnect();
    void startHandshake();
    void handshakeStep();
    void failSecure(const QString &reason);
    void connectNotification();
    void readNotification();
    void drain();
    void rearmRead();
    void writeNotification();
    void closeNotification(unsigned generation);
    void postNotification(int code);
    void abortConnect();

    ShortString m_host;
    ShortString m_dotted = "0.0.0.0";
    std::uint16_t m_port = 0;
    int m_socket = -1;
    unsigned m_generation = 0; // tells notifications of an earlier socket from the current one
    bool m_connected = false;
    bool m_connectPending = false;
    std::shared_ptr<Lookup> m_lookup; // the lookup under way
    QString m_lookupFailure;
    bool m_noDelay = false;
    bool m_readArmed = false; // a read notification may be delivered
    bool m_draining = false;  // drain() is handing out pieces
    bool m_readPosted = false;
    int m_lastCount = 0;
    int m_connectError = 0;
    // What one read took from the socket, handed out in pieces; and the gathered sends. Both are
    // kept from one connection to the next.
    std::vector<char> m_in, m_out;
    std::size_t m_inFrom = 0, m_inTo = 0, m_outFrom = 0, m_outTo = 0;
    bool m_inEnd = false;    // the orderly close was read
    bool m_inFailed = false; // the last read failed
    bool m_inCut = false;    // the end was read over TLS without close_notify
    Stage m_stage = Stage::Connecting;
    ShortString m_tlsName;
    QString m_caFile, m_secureFailure;
    std::unique_ptr<TlsSession> m_tls;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    Hook m_onLookup, m_onConnect, m_onRead, m_onWrite, m_onClose;
    MessageHook m_onMessage;
};
