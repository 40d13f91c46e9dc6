// RememberedCredentials: the credentials source's answer to a realm's first question.
#pragma once

#include "credentials/credentialssource.h"
#include "publish/credentialsprovider.h"
#include "settings/settingsstore.h"

#include <QObject>

#include <map>

// Answers a realm's first question unasked where the one credentials source has something for
// exactly the server and realm asking (remembered in the keyring or the settings file, bound to
// their `Server=`, else ~/.netrc), as the window's transfers do; every other question, one the
// source has nothing for and one after a refusal, goes on to `next` (the terminal).
class RememberedCredentials : public QObject, public CredentialsProvider
{
    Q_OBJECT
public:
    RememberedCredentials(CredentialsSource &source, const SettingsStore &settings,
                          CredentialsProvider &next, QObject *parent = nullptr);

    void askCredentials(const CredentialsQuestion &question, CredentialsReply reply) override;
    void withdrawCredentials(int id) override;

private:
    struct Waiting
    {
        CredentialsQuestion question;
        CredentialsReply reply;
    };
    void found(quint64 request, const CredentialsSource::Answer &answer);

    CredentialsSource &m_source;
    const SettingsStore &m_settings;
    CredentialsProvider &m_next;
    std::map<quint64, Waiting> m_waiting; // by the source's request number
};
