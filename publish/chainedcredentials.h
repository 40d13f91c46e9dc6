// ChainedCredentials: a run's questions answered first by the one credentials source.
#pragma once

#include "publish/credentialsprovider.h"

#include "credentials/credentialssource.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

// A realm's first question goes to the credentials source, as a transfer's first refusal does:
// remembered for exactly that server (the keyring, else the settings file), then ~/.netrc; what
// it finds is given unasked. When it has none, and for every question after a refusal, `next`
// asks the user (the window's dialog, the terminal).
class ChainedCredentials : public QObject, public CredentialsProvider
{
    Q_OBJECT
public:
    // What the settings remember at the time of a question, handed to the source before it
    // looks; none given leaves the source's as the caller set it.
    using RememberedNow = std::function<std::optional<CredentialsSource::Remembered>()>;

    ChainedCredentials(CredentialsSource &source, CredentialsProvider &next,
                       RememberedNow remembered = {}, QObject *parent = nullptr);

    void askCredentials(const CredentialsQuestion &question, CredentialsReply reply) override;
    void withdrawCredentials(int id) override;

    // The source's key for a question: its server and realm; none for an origin it cannot read.
    static std::optional<CredentialKey> keyOf(const CredentialsQuestion &question);

signals:
    // Where given credentials came from, for the run's log ("Credentials from ~/.netrc for
    // http://host:port"); never the password.
    void said(const QString &line);

private:
    struct Pending
    {
        CredentialsQuestion question;
        CredentialsReply reply;
    };
    void found(quint64 request, const CredentialsSource::Answer &answer);

    CredentialsSource &m_source;
    CredentialsProvider &m_next;
    RememberedNow m_remembered;
    std::map<quint64, Pending> m_pending; // by the source's request
};
