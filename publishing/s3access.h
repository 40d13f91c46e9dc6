// S3Access: what an s3:// URL of the command line names: the bucket's endpoint and region, the
// keys (the keyring's, the environment's, the aws CLI profile's), the object key or prefix.
#pragma once

#include "publish/s3target.h"

#include "credentials/keyring.h"
#include "s3/s3url.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>

// The endpoint comes from --endpoint, else the settings file's [S3] entry for the bucket, else
// AWS; the region from --region, the entry, the aws CLI's profile, else us-east-1. The keys: when
// the entry names its access key id (AccessKeyN=), the secret the keyring keeps for it at that
// endpoint (realm "S3"); else, or when the keyring has none, the environment's, then the
// profile's. No text holds a secret.
class S3Access : public QObject
{
    Q_OBJECT
public:
    // The realm of the keyring items that hold S3 secrets, the access key id their user name.
    static constexpr char KeyringRealm[] = "S3";
    // `target`, or nullopt and why not (a URL, an endpoint or a setting that cannot be used, no
    // keys); the target's prefix is the URL's key as given.
    using Answer = std::function<void(std::optional<S3Target> target, const QString &problem)>;

    S3Access(Keyring *keyring, QProcessEnvironment environment, QObject *parent = nullptr);

    // Answers from the event loop, never from inside the call.
    void resolve(const S3Url &url, const QString &endpoint, const QString &region,
                 const QString &iniPath, Answer answer);
    static CredentialKey keyringKey(const S3Endpoint &endpoint);

signals:
    // What is said of the keys on the way (a keyring without them).
    void notice(const QString &line);

private:
    void keyringAnswered(quint64 request, const QByteArray &secret);
    void keyringFailed(quint64 request, Keyring::Failure failure, const QString &reason);
    void finish(const std::optional<S3Credentials> &keyringKeys);
    void answerLater(const QString &problem);

    Keyring *m_keyring;
    QProcessEnvironment m_environment;
    std::optional<S3Endpoint> m_endpoint;
    S3Url m_url;
    QString m_accessKey, m_entry;
    quint64 m_request = 0;
    Answer m_answer;
};
