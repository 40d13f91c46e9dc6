// The codes, commands and report type that pass between the SMTP component and its owner.
#pragma once

#include "platform/core/shortstring.h"

#include <cstdint>
#include <functional>

class QObject;

// The ordinals are part of the interface: owners switch on them.
enum class MailInfo : std::uint8_t
{
    Available,
    ServerConnected,
    ServerDisconnected,
    SendingMessage,
    TraceIn,
    TraceOut,
    AttachmentName,
    AttachmentSize,
    AttachmentBytes,
    MessageAccepted,
    Recipient,
    BadAddress,
    Busy,
    AlreadyBusy,
    NoWinsock,
    NoMailServer,
    MailDestinationError,
    MailOriginError,
    TimeOutError,
    InvalidServer,
    SocketError,
    ReadError,
    WriteError,
    ProtocolError,
    BadAttachment,
    PrematureDisconnect
};

enum class TMailAction : std::uint8_t
{
    None,
    Send_Mail,
    Cancel_SendMail
};

// (Sender, info, addinfo): progress and outcome of a send.
using TMailInfoEvent = std::function<void(QObject *sender, MailInfo info, const ShortString &)>;
