// Where the credentials for a server come from, in order: remembered ones (the keyring, else the
// settings file), then ~/.netrc, then the caller asks the user.
#pragma once

#include "credentials/credentialkey.h"
#include "credentials/keyring.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <map>
#include <optional>

// The window, the command line and the publisher share one. It never shows anything and never
// asks: an answer of Origin::Ask tells the caller to ask (a dialog, a prompt without echo, or a
// failure), with the user name to suggest. Every answer comes from the event loop.
class CredentialsSource : public QObject
{
    Q_OBJECT

public:
    enum class Origin
    {
        Keyring,
        SettingsFile,
        Netrc,
        ThisRun, // typed earlier in this run and not remembered
        Ask,
    };
    Q_ENUM(Origin)

    // What the settings remember, and the server it was given for (its realm unused: the file's
    // password is for every realm of its server). The password is empty when the keyring keeps
    // it and it was not read yet; `origin` says where it was read (the file, the keyring at the
    // window's start, a dialog earlier in this run), which is what the log names.
    struct Remembered
    {
        CredentialKey server;
        QByteArray user, password;
        Origin origin = Origin::SettingsFile;
    };

    struct Answer
    {
        Origin origin = Origin::Ask;
        QByteArray user;     // for Ask: the name to suggest, perhaps empty
        QByteArray password; // empty for Ask
    };

    // The first line said, once, when the keyring cannot be used.
    static QString noKeyringNotice();
    // "the keyring", "the settings file", "~/.netrc", "the user"...: for a log line.
    static QString originName(Origin origin);

    // Without a keyring (nullptr) the settings file is the only place remembered ones are.
    explicit CredentialsSource(Keyring *keyring, QObject *parent = nullptr);

    void setRemembered(const std::optional<Remembered> &remembered) { m_remembered = remembered; }
    // ~/.netrc unless set; read anew for every search (it is small and may have been edited).
    void setNetrcPath(const QString &path) { m_netrcPath = path; }

    // Looks for the credentials of that server and realm; found() answers.
    quint64 find(const CredentialKey &key);
    // Only the keyring's password for the user remembered for that server and realm: found()
    // answers Keyring, or Ask when it holds none (the settings file and ~/.netrc are not read).
    quint64 recall(const CredentialKey &key);
    // Whether a keyring is there and has not yet failed in this run: a password to remember goes
    // there rather than into the settings file.
    bool keyringAvailable() const { return m_keyring && !m_saidNoKeyring; }
    // The keyring it asks; nullptr when none (S3 keys are asked of it too).
    Keyring *keyring() const { return m_keyring; }
    // Keeps a password in the keyring; remembered() says whether it went there, and when it did
    // not the caller keeps it in the settings file as before.
    quint64 remember(const CredentialKey &key, const QByteArray &user, const QByteArray &password);
    // Takes the password out of the keyring; forgotten() answers (also when none was there).
    quint64 forget(const CredentialKey &key, const QByteArray &user);

signals:
    void found(quint64 request, const CredentialsSource::Answer &answer);
    void remembered(quint64 request, bool inKeyring);
    void forgotten(quint64 request);
    // A line for the log: ~/.netrc refused, no keyring. Never holds a password.
    void notice(const QString &line);

private:
    enum class Step
    {
        Find,
        Recall,
        Remember,
        Forget,
    };
    // A search goes on with what was remembered when it started, whatever is set meanwhile.
    struct Waiting
    {
        Step step;
        quint64 request;
        CredentialKey key;
        std::optional<Remembered> remembered;
    };

    static bool remembersServer(const std::optional<Remembered> &remembered,
                                const CredentialKey &key);
    quint64 askKeyring(Step step, const CredentialKey &key, quint64 keyringRequest);
    void keyringDone(quint64 keyringRequest, const QByteArray &password);
    void keyringFailed(quint64 keyringRequest, Keyring::Failure failure);
    // The steps after the keyring, and the answer, from the event loop.
    void afterKeyring(const Waiting &search);
    void fromNetrc(const Waiting &search);
    void answer(quint64 request, const Answer &answer);

    Keyring *m_keyring;
    std::optional<Remembered> m_remembered;
    QString m_netrcPath;
    quint64 m_lastRequest = 0;
    std::map<quint64, Waiting> m_waiting; // by the keyring's request number
    bool m_saidNoKeyring = false;
};
