// DdeClientConv: the client side of a DDE conversation with a service served in this process.
#pragma once

#include "platform/core/shortstring.h"
#include "platform/desktop/ddeconversation.h"

#include <functional>
#include <memory>

// Connection is manual: SetLink only names the service and topic, OpenLink connects.
class DdeClientConv
{
public:
    // Opens a conversation on a topic; null when the service refuses it (is not running).
    using Service = std::function<std::unique_ptr<DdeConversation>(const ShortString &topic)>;

    DdeClientConv();
    ~DdeClientConv();
    DdeClientConv(const DdeClientConv &) = delete;
    DdeClientConv &operator=(const DdeClientConv &) = delete;

    // Ends any conversation, always. The result says whether the service completed what the
    // conversation asked (true without a conversation); a service that could not leaves things
    // as they were before the conversation.
    bool CloseLink();
    // Names the service and topic; true when the names are accepted.
    bool SetLink(const ShortString &service, const ShortString &topic);
    // True when a conversation with the named service is established.
    bool OpenLink();
    // True when the command could be handed to the open conversation and carried out. The
    // command goes whole, however long (a path in it may be long).
    // `waitFlg` is kept for the old interface: services here always answer at once.
    bool ExecuteMacro(const QByteArray &command, bool waitFlg);

    const ShortString &DdeService() const { return m_service; }
    const ShortString &DdeTopic() const { return m_topic; }

    // Serves `name` (matched without regard to case) by `service` for the conversations opened
    // from now on; an empty function withdraws it. "progman" is served by ProgramManager.
    // Returns the service it replaces.
    static Service registerService(const ShortString &name, Service service);

private:
    ShortString m_service;
    ShortString m_topic;
    std::unique_ptr<DdeConversation> m_conversation;
};
