// S3TransferCommand: "sitelark get s3://BUCKET/KEY FILE" and "sitelark put FILE s3://BUCKET/KEY".
#pragma once

#include "cli/progressline.h"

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
    S3TransferCommand(S3Target target, ConnectionSettings connection, ProgressLine &output,
                      QObject *parent = nullptr);
    ~S3TransferCommand() override;

    // `target`'s prefix is the object's key. `finished` tells the exit status (0 or 1).
    void start(Direction direction, const QByteArray &local);
    void abort();

signals:
    void finished(int status);

private:
    void replied(const S3Reply &reply);
    void end(int status, const QString &line);

    S3Target m_target;
    ProgressLine &m_output;
    std::unique_ptr<S3Exchange> m_exchange;
    Direction m_direction = Direction::Get;
    QString m_local;
    bool m_ended = false;
};
