// ChainedCredentials: the source first, then the one who asks.
#include "chainedcredentials.h"

#include "platform/net/weburl.h"

ChainedCredentials::ChainedCredentials(CredentialsSource &source, CredentialsProvider &next,
                                       RememberedNow remembered, QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_next(next)
    , m_remembered(std::move(remembered))
{
    connect(&source, &CredentialsSource::found, this, &ChainedCredentials::found);
}

// As CredentialsKeeper::keyOf reads a server: publish may not use transfer, nor credentials
// platform's WebUrl, so each layer keeps its copy.
std::optional<CredentialKey> ChainedCredentials::keyOf(const CredentialsQuestion &question)
{
    const std::optional<WebUrl> url = WebUrl::parse(question.origin + '/');
    if (!url || url->host.isEmpty())
        return std::nullopt;
    const quint16 port = url->port != 0 ? url->port : url->https ? 443 : 80;
    return CredentialKey{url->https ? QStringLiteral("https") : QStringLiteral("http"),
                         QString::fromUtf8(url->host).toLower(), port,
                         QString::fromUtf8(question.realm)};
}

void ChainedCredentials::askCredentials(const CredentialsQuestion &question, CredentialsReply reply)
{
    // After a refusal what the source holds was what the server refused: the user decides.
    const std::optional<CredentialKey> key = keyOf(question);
    if (question.attempt != 1 || question.refused || !key) {
        m_next.askCredentials(question, std::move(reply));
        return;
    }
    if (m_remembered)
        m_source.setRemembered(m_remembered());
    m_pending.insert({m_source.find(*key), Pending{question, std::move(reply)}});
}

void ChainedCredentials::withdrawCredentials(int id)
{
    for (auto pending = m_pending.begin(); pending != m_pending.end(); ++pending) {
        if (pending->second.question.id == id) {
            m_pending.erase(pending); // the source's answer finds nobody waiting
            return;
        }
    }
    m_next.withdrawCredentials(id);
}

void ChainedCredentials::found(quint64 request, const CredentialsSource::Answer &answer)
{
    const auto pending = m_pending.find(request);
    if (pending == m_pending.end())
        return;
    Pending waiting = std::move(pending->second);
    m_pending.erase(pending);
    if (answer.origin == CredentialsSource::Origin::Ask) {
        // A user name known without its password (~/.netrc's login, the remembered user) is
        // proposed.
        if (!answer.user.isEmpty())
            waiting.question.user = answer.user;
        m_next.askCredentials(waiting.question, std::move(waiting.reply));
        return;
    }
    emit said(QStringLiteral("Credentials from %1 for %2")
                  .arg(CredentialsSource::originName(answer.origin),
                       QString::fromUtf8(waiting.question.origin)));
    waiting.reply.give({QString::fromUtf8(answer.user), QString::fromUtf8(answer.password)});
}
