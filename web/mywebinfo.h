// The codes, commands and report type that pass between the web component and its owner.
#pragma once

#include "platform/core/shortstring.h"

#include <cstdint>
#include <functional>

class QObject;

// The ordinals are part of the interface: owners switch on them.
enum class MyWebInfo : std::uint8_t
{
    Ready,
    Available,
    PrematureDisconnect,
    Busy,
    AlreadyBusy,
    ServerConnected,
    ServerDisconnected,
    ServerDown,
    TraceIn,
    TraceOut,
    InvalidServer,
    NoWinsock,
    NoServer,
    SocketError,
    ReadError,
    WriteError,
    ProtocolError,
    AccessDenied,
    FileExisted,
    FileOpen,
    FileWrite,
    FileRead,
    FileNotFound,
    TransferDone,
    DoDisconnected,
    WebSize,
    TimeOut,
    PermissionDenied,
    WebNone,
    WebCancel,
    Created,
    Accepted,
    NoContent,
    MovedPermanently,
    MovedTemporarily,
    NotModified,
    NoError,
    BadURL,
    NotOrdinaryFile,
    BadHTTPRequest,
    Unauthorized,
    PaymentRequired,
    Forbidden,
    NotFound,
    InternalError,
    NotImplemented,
    BadGateway,
    ServiceUnavailable,
    // Beyond the original codes: the proxy's tunnel or the TLS handshake of an https:// transfer
    // failed (a certificate refused, say); the text says why.
    TlsError,
};

enum class TMyWebAction : std::uint8_t
{
    None = 0,
    Get = 1,
    Put = 2,
    Cancel = 3,
    // Beyond the original: a request named by TMyWeb::RequestMethod() (HEAD, MKCOL, MOVE, DELETE,
    // GET), without a body; its answer is read and traced, never saved.
    Request = 4
};

// An unassigned (empty) event is skipped.
using TMyWebInfoEvent =
    std::function<void(QObject *Sender, MyWebInfo info, const ShortString &addinfo)>;
