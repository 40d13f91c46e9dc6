// The credentials of one publishing run: per realm, what was given, how often it was asked, and
// which paths it covers.
#pragma once

#include "publish/credentialsprovider.h"

#include "web/authchallenge.h"
#include "web/digestauth.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A request carries credentials only within a protection space where the server asked for them:
// the folder of a page it refused with 401 and everything below it (RFC 7617), so nothing is
// sent where nobody asked. One question per realm serves every page of it; a realm is asked at
// most three times, each after the credentials given last were refused. A realm that asked for
// Digest is answered with Digest, made for each request from its method and target.
class RealmCredentials
{
public:
    // The Authorization value for a request's method and target, as it is sent.
    using Authorizer =
        std::function<QByteArray(const QByteArray &method, const QByteArray &target)>;
    // What a request carries: a Basic value, or for Digest the authorizer (then `authorization`
    // is empty); and the answer it comes from (0: none).
    struct Use
    {
        QByteArray authorization;
        Authorizer authorizer;
        int generation = 0;
    };
    enum class Refusal
    {
        Retry,  // newer credentials than those sent are known: send again with them
        Ask,    // ask the question now (question() says what); `resume` runs at the answer
        Wait,   // a question is under way: `resume` runs at its answer
        GiveUp, // no credentials will come: failure() says why
    };
    using Resume = std::function<void()>;

    // What a request for `path` (the URL's path) carries unasked.
    Use use(const QByteArray &path) const;
    // The strongest challenge of a 401 in `realm` to a request sent with `sent`, before
    // refused(): a Digest one is what the realm's next answer takes. True when it only says the
    // nonce of the Digest credentials sent had expired (stale): the request goes again at once
    // with the new nonce, and no try is counted.
    bool challenged(const QByteArray &realm, const std::optional<AuthChallenge> &challenge,
                    int sent);
    // A request for `path` sent with `sent` was refused with 401 in `realm`.
    Refusal refused(const QByteArray &path, const QByteArray &realm, int sent, Resume resume);
    // For Ask: the realm's attempt (1 to 3) and whether credentials were refused before.
    int attempt(const QByteArray &realm) const { return m_realms.value(realm).tries; }
    // The user name last given for the realm (refused, when it is asked again).
    QByteArray user(const QByteArray &realm) const { return m_realms.value(realm).user; }
    // The answer to the realm's question; every request waiting for it resumes.
    void answered(const QByteArray &realm, const std::optional<Credentials> &credentials);
    bool givenUp(const QByteArray &realm) const { return m_realms.value(realm).givenUp; }
    QString failure(const QByteArray &realm) const { return m_realms.value(realm).failure; }
    // Ends every wait without an answer (Abort): nothing resumes.
    void dropWaiting();

    static constexpr int MaxTries = 3;

private:
    struct Realm
    {
        QByteArray authorization;
        std::optional<AuthChallenge> digestChallenge; // the last Digest challenge, if it was one
        // Digest's nonce and count for the credentials given, shared by every request of the realm
        std::shared_ptr<DigestAuth> digest;
        QByteArray user, password;
        int generation = 0;
        int tries = 0;
        bool asking = false;
        bool givenUp = false;
        QString failure;
        std::vector<Resume> waiting;
    };

    QHash<QByteArray, Realm> m_realms;
    QHash<QByteArray, QByteArray> m_spaces; // folder path ("/a/b/") to realm
    int m_generations = 0;
};
