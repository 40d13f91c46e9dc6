// DdeClientConv over a table of in-process services.
#include "ddeclientconv.h"

#include "programmanager.h"

#include <QString>

#include <map>

namespace {
// Connects a client to services kept in one table for the whole process, keyed by lowercased name.
// SetLink stores the names, OpenLink looks the service up and keeps the conversation it returns,
// and ExecuteMacro passes commands to it until CloseLink ends it.
QString key(const ShortString &name)
{
    return name.toQString().toLower();
}

std::map<QString, DdeClientConv::Service> &services()
{
    static std::map<QString, DdeClientConv::Service> table{
        {QStringLiteral("progman"), &ProgramManager::connect}};
    return table;
}
} // namespace

DdeClientConv::DdeClientConv() = default;

DdeClientConv::~DdeClientConv() = default;

DdeClientConv::Service DdeClientConv::registerService(const ShortString &name, Service service)
{
    auto &table = services();
    Service previous;
    if (const auto found = table.find(key(name)); found != table.end()) {
        // Handed back so that the caller can register it again later.
        previous = std::move(found->second);
        table.erase(found);
    }
    if (service)
        table.emplace(key(name), std::move(service));
    return previous;
}

bool DdeClientConv::CloseLink()
{
    // Moved out first, so the link is already closed while end() runs; the conversation is
    // destroyed on return.
    const std::unique_ptr<DdeConversation> conversation = std::move(m_conversation);
    return !conversation || conversation->end();
}

bool DdeClientConv::SetLink(const ShortString &service, const ShortString &topic)
{
    // The old conversation ends even if the new name is refused, and its result is dropped.
    CloseLink();
    if (service.isEmpty())
        return false;
    m_service = service;
    m_topic = topic;
    return true;
}

bool DdeClientConv::OpenLink()
{
    if (m_conversation)
        return true;
    const auto &table = services();
    const auto found = table.find(key(m_service));
    if (found == table.end())
        return false;
    // A refusal leaves this null, so a later OpenLink asks again.
    m_conversation = found->second(m_topic);
    return m_conversation != nullptr;
}

bool DdeClientConv::ExecuteMacro(const QByteArray &command, bool)
{
    return m_conversation && m_conversation->execute(command);
}
