// RememberedCredentials: a realm's first question looked up before anyone is asked.
#include "rememberedcredentials.h"

#include "transfer/credentialskeeper.h"

// Puts a lookup in front of another provider. askCredentials() starts the lookup and keeps the
// question in m_waiting under the source's request number; found() takes it out again and either
// replies or hands it to m_next.
RememberedCredentials::RememberedCredentials(CredentialsSource &source,
                                             const SettingsStore &settings,
                                             CredentialsProvider &next, QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_settings(settings)
    , m_next(next)
{
    connect(&m_source, &CredentialsSource::found, this, &RememberedCredentials::found);
}

void RememberedCredentials::askCredentials(const CredentialsQuestion &question,
                                           CredentialsReply reply)
{
    const std::optional<CredentialKey> key =
        CredentialsKeeper::keyOf(question.origin, QString::fromUtf8(question.realm));
    // A second attempt or a refusal means a looked-up pair could just be the one that failed, so
    // these questions skip the source.
    if (!key || question.attempt != 1 || question.refused) {
        m_next.askCredentials(question, std::move(reply));
        return;
    }
    m_source.setRemembered(CredentialsKeeper::remembered(m_settings));
    // The number exists only once find() has returned, so found() can match the question only from
    // here on.
    m_waiting.emplace(m_source.find(*key), Waiting{question, std::move(reply)});
}

void RememberedCredentials::withdrawCredentials(int id)
{
    std::erase_if(m_waiting,
                  [id](const auto &waiting) { return waiting.second.question.id == id; });
    // Passed on in either case, as the question may already have been handed to m_next.
    m_next.withdrawCredentials(id);
}

void RememberedCredentials::found(quint64 request, const CredentialsSource::Answer &answer)
{
    const auto it = m_waiting.find(request);
    // A number not in the map belongs to a withdrawn question or to another user of the source.
    if (it == m_waiting.end())
        return;
    Waiting waiting = std::move(it->second);
    // Taken out before replying, so a reply that brings a new question meets a map without this
    // one.
    m_waiting.erase(it);
    if (answer.origin == CredentialsSource::Origin::Ask)
        m_next.askCredentials(waiting.question, std::move(waiting.reply));
    else
        waiting.reply.give(
            Credentials{QString::fromUtf8(answer.user), QString::fromUtf8(answer.password)});
}
