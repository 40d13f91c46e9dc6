// The credentials of one publishing run: per realm, what was given, how often it was asked, and
// which paths it covers.
#pragma once

#include "publish/credentialsprovider.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <vector>

// A request carries credentials only within a protection space where the server asked for them:
// the folder of a page it refused with 401 and everything below it (RFC 7617), so nothing is
// sent where nobody asked. One question per realm serves every page of it; a realm is asked at
// most three times, each after the credentials given last were refused.
class RealmCredentials
{
public:
    // The Authorization value a request carries, and the answer it comes from (0: none).
    struct Use
    {
        QByteArray authorization;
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
    // A request for `path` sent with `sent` was refused with 401 in `realm`.
    Refusal refused(const QByteArray &path, const QByteArray &realm, int sent, Resume resume);
    // For Ask: the realm's attempt (1 to 3) and whether credentials were refused before.
    int attempt(const QByteArray &realm) const { return m_realms.value(realm).tries; }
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
