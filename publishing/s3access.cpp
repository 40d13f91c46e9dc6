// S3Access: the settings' endpoints, the profile's region, the keyring's secret and the key chain.
#include "s3access.h"

#include "s3/s3keychain.h"
#include "s3/s3profile.h"
#include "s3/s3settings.h"

#include "platform/files/inifile.h"

#include <QTimer>

namespace {

// The keys the keyring gave, first in the chain.
class KeyringKeys : public S3KeySource
{
public:
    KeyringKeys(S3Credentials keys, QString origin)
        : m_keys(std::move(keys))
        , m_origin(std::move(origin))
    {}
    // The query is ignored because the keyring was already asked for this very endpoint. The empty
    // last field means no problem.
    S3KeyLookup lookup(const S3KeyQuery &) const override { return {m_keys, m_origin, {}}; }
    QString hint() const override { return {}; }

private:
    S3Credentials m_keys;
    QString m_origin;
};

} // namespace

S3Access::S3Access(Keyring *keyring, QProcessEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_keyring(keyring)
    , m_environment(std::move(environment))
{
    if (m_keyring) {
        // The keyring's signals carry a request number, and the two slots drop answers that are
        // not to this object's own request.
        connect(m_keyring, &Keyring::done, this, &S3Access::keyringAnswered);
        connect(m_keyring, &Keyring::failed, this, &S3Access::keyringFailed);
    }
}

CredentialKey S3Access::keyringKey(const S3Endpoint &endpoint)
{
    // Scheme, host, port and realm name the item; the access key id is not part of it and goes to
    // readPassword() separately as the user name. A secret must be stored under these same values
    // to be found.
    return {endpoint.https ? QStringLiteral("https") : QStringLiteral("http"),
            QString::fromUtf8(endpoint.host), endpoint.port, QString::fromLatin1(KeyringRealm)};
}

void S3Access::resolve(const S3Url &url, const QString &endpoint, const QString &region,
                       const QString &iniPath, Answer answer)
{
    // The URL and the callback are kept in members because the answer comes after this call has
    // returned. A second resolve() overwrites them, so let one be answered before starting the
    // next.
    m_url = url;
    m_answer = std::move(answer);
    const TIniFile ini(iniPath);
    const S3Settings settings = S3Settings::read(ini);
    const S3Profile profile(m_environment);
    const S3Overrides overrides{endpoint, region};
    QString problem;
    m_endpoint = settings.endpointFor(url.bucket, overrides, profile.region(), &problem);
    // Without an endpoint there is nothing to ask the keyring for, so the answer is the problem
    // found, through the event loop.
    if (!m_endpoint)
        return answerLater(problem);
    const S3Settings::Entry *entry = settings.entryOf(url.bucket, overrides);
    // Copied out of the entry, which belongs to the local `settings`. m_entry holds the setting's
    // name, such as "[S3] AccessKey2" for number 2, so that notices can point to it without
    // showing the key id.
    m_accessKey = entry ? entry->accessKey : QString();
    m_entry = entry ? QStringLiteral("[S3] AccessKey%1").arg(entry->number) : QString();
    if (m_accessKey.isEmpty() || !m_keyring) {
        // Nothing to ask the keyring: the chain is searched without it, from a timer so that the
        // callback does not run inside resolve().
        QTimer::singleShot(0, this, [this] { finish(std::nullopt); });
        return;
    }
    m_request = m_keyring->readPassword(keyringKey(*m_endpoint), m_accessKey);
}

void S3Access::keyringAnswered(quint64 request, const QByteArray &secret)
{
    if (request != m_request || !m_endpoint)
        return;
    // Zero marks that no request is pending.
    m_request = 0;
    finish(S3Credentials(m_accessKey.toUtf8(), secret));
}

void S3Access::keyringFailed(quint64 request, Keyring::Failure failure, const QString &reason)
{
    if (request != m_request || !m_endpoint)
        return;
    m_request = 0;
    emit notice(failure == Keyring::Failure::NotFound
                    ? QStringLiteral("%1: the keyring holds no secret for it at %2; the other "
                                     "places of keys are looked at")
                          .arg(m_entry, QString::fromUtf8(m_endpoint->origin()))
                    : QStringLiteral("%1: no keyring to ask (%2); the other places of keys are "
                                     "looked at")
                          .arg(m_entry, reason));
    // A keyring that fails does not end the search, whatever the reason: the standard chain may
    // still have keys.
    finish(std::nullopt);
}

void S3Access::finish(const std::optional<S3Credentials> &keyringKeys)
{
    S3KeyChain chain = S3KeyChain::standard(m_environment);
    // Put at the front so that the keyring's keys win over those of the environment and the
    // profile.
    if (keyringKeys)
        chain.prepend(std::make_unique<KeyringKeys>(*keyringKeys, QStringLiteral("the keyring")));
    const S3KeyLookup keys = chain.lookup({m_endpoint->origin(), m_url.bucket});
    // The member is emptied before the callback runs, so the callback may call resolve() again
    // without its new answer being overwritten.
    const Answer answer = std::exchange(m_answer, {});
    if (!keys.found())
        return answer(std::nullopt, keys.problem);
    answer(S3Target{S3Bucket(*m_endpoint, m_url.bucket), m_url.key,
                    SigV4Signer(*keys.credentials, m_endpoint->region)},
           {});
}

void S3Access::answerLater(const QString &problem)
{
    // With `this` as the timer's context, the answer is dropped if the object is destroyed first.
    QTimer::singleShot(0, this,
                       [this, problem] { std::exchange(m_answer, {})(std::nullopt, problem); });
}
