// S3TransferCommand: "sitelark get s3://BUCKET/KEY FILE" and "sitelark put FILE s3://BUCKET/KEY".
#pragma once

#include "cli/progressline.h"

#include "publishing/s3access.h"

#include "publish/s3exchange.h"
#include "publish/s3target.h"

#include <QObject>

#include <memory>

// One object fetched into a file (written beside it, synced and renamed over it, so a failure
// leaves the file as it was) or a file sent as an object (with its SHA-256 and MD5, which the
// store checks), signed with the target's keys. The outcome is one line on standard error: what
// was done, or the store's answer with its code.
class S3TransferCommand : public QObject
{
    Q_OBJECT
public:
    enum class Direction
    {
        Get,
        Put,
    };
    // `keyring` may keep the secret of the settings' access key id.
    S3TransferCommand(Keyring *keyring, ConnectionSettings connection, ProgressLine &output,
                      QObject *parent = nullptr);
    ~S3TransferCommand() override;

    // `url` names the object; its endpoint and keys as S3Access finds them (`endpoint`,
    // `region` from the command line, `iniPath` the settings file). `finished` tells the exit
    // status (0 or 1).
    void start(Direction direction, const QByteArray &url, const QByteArray &local,
               const QString &endpoint, const QString &region, const QString &iniPath);
    void abort();

signals:
    void finished(int status);

private:
    void transfer(const QByteArray &local);
    void replied(const S3Reply &reply);
    void end(int status, const QString &line);

    ConnectionSettings m_connection;
    std::optional<S3Target> m_target;
    S3Access m_access;
    ProgressLine &m_output;
    std::unique_ptr<S3Exchange> m_exchange;
    Direction m_direction = Direction::Get;
    QString m_local;
    bool m_ended = false;
};
