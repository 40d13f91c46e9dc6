// Credentials per realm: the questions' count, the answers, the protection spaces.
#include "realmcredentials.h"

namespace {

// The folder of a path with its '/': the protection space of a page refused there.
QByteArray folderOf(const QByteArray &path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

} // namespace

RealmCredentials::Use RealmCredentials::use(const QByteArray &path) const
{
    // The deepest space that holds the path decides.
    const QByteArray *realm = nullptr;
    qsizetype deepest = -1;
    for (auto space = m_spaces.constBegin(); space != m_spaces.constEnd(); ++space) {
        if (path.startsWith(space.key()) && space.key().size() > deepest) {
            deepest = space.key().size();
            realm = &space.value();
        }
    }
    if (!realm)
        return {};
    const Realm found = m_realms.value(*realm);
    if (!found.digest)
        return {found.authorization, {}, found.generation};
    return {{},
            [digest = found.digest, user = found.user,
             password = found.password](const QByteArray &method, const QByteArray &target) {
                return digest->authorization(method, target, user, password);
            },
            found.generation};
}

bool RealmCredentials::challenged(const QByteArray &realm,
                                  const std::optional<AuthChallenge> &challenge, int sent)
{
    Realm &r = m_realms[realm];
    // A Digest challenge this program cannot answer gets Basic at the answer, as a transfer does.
    if (!challenge || !challenge->isScheme("Digest")) {
        r.digestChallenge.reset();
        return false;
    }
    r.digestChallenge = challenge;
    // Only the nonce of the credentials in use is renewed: older ones were refused already.
    return r.digest && sent != 0 && sent == r.generation && r.digest->setChallenge(*challenge) &&
           r.digest->stale();
}

RealmCredentials::Refusal RealmCredentials::refused(const QByteArray &path, const QByteArray &realm,
                                                    int sent, Resume resume)
{
    m_spaces.insert(folderOf(path), realm);
    Realm &r = m_realms[realm];
    if (r.givenUp)
        return Refusal::GiveUp;
    if (r.generation > sent)
        return Refusal::Retry;
    r.waiting.push_back(std::move(resume));
    if (r.asking)
        return Refusal::Wait;
    if (r.tries >= MaxTries) {
        r.givenUp = true;
        r.failure = QStringLiteral("401 Unauthorized after %1 tries").arg(MaxTries);
        r.waiting.clear();
        return Refusal::GiveUp;
    }
    ++r.tries;
    r.asking = true;
    return Refusal::Ask;
}

void RealmCredentials::answered(const QByteArray &realm,
                                const std::optional<Credentials> &credentials)
{
    Realm &r = m_realms[realm];
    if (!r.asking)
        return;
    r.asking = false;
    if (credentials) {
        r.user = credentials->user.toUtf8();
        r.password = credentials->password.toUtf8();
        r.authorization = "Basic " + (r.user + ':' + r.password).toBase64();
        // A realm that asked for Digest gets Digest: one nonce count for all its requests.
        r.digest.reset();
        if (r.digestChallenge) {
            auto digest = std::make_shared<DigestAuth>();
            if (digest->setChallenge(*r.digestChallenge))
                r.digest = std::move(digest);
        }
        r.generation = ++m_generations;
    } else {
        r.givenUp = true;
        // Credentials sent before (remembered, ~/.netrc, typed) were refused: saying none were
        // given would send the user looking in the wrong place.
        r.failure =
            r.generation != 0
                ? QStringLiteral("401 Unauthorized: the server refused this user name or password")
                : QStringLiteral("401 Unauthorized: no credentials were given");
    }
    std::vector<Resume> waiting = std::move(r.waiting);
    r.waiting.clear();
    for (const Resume &resume : waiting)
        resume();
}

void RealmCredentials::dropWaiting()
{
    for (Realm &r : m_realms) {
        r.waiting.clear();
        r.asking = false;
    }
}
