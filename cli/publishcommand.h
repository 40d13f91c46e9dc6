// PublishCommand: "sitelark publish [options] DIR URL", the dry run or the run, said as it goes.
#pragma once

#include "cli/commandline.h"
#include "cli/progressline.h"
#include "cli/terminalcredentials.h"
#include "publishing/s3access.h"

#include "publish/credentialsprovider.h"
#include "publish/publishplan.h"
#include "publish/publishrecord.h"
#include "publish/publishrunner.h"
#include "publish/s3runner.h"

#include "settings/settingsstore.h"
#include "transfer/transferprogress.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>

// Reads the site's record, walks and hashes its folder and plans the run with the settings'
// exclude list; a dry run prints the plan on standard output and changes nothing (the record is
// not even locked), a run hands the plan to the publisher's runner and prints each action as it
// ends, the notices and the summary on standard error, with the progress on a terminal.
class PublishCommand : public QObject
{
    Q_OBJECT
public:
    PublishCommand(const SettingsStore &settings, CredentialsProvider &credentials,
                   const TerminalCredentials &terminal, ProgressLine &output,
                   QObject *parent = nullptr);
    ~PublishCommand() override;

    // Starts; `finished` tells the exit status (0, 1 or 3) from the event loop.
    void start(const QByteArray &folder, const QByteArray &url, const PublishOptions &options);
    // For an s3:// URL: --endpoint and --region, when given.
    // `keyring` may keep the secret of the settings' access key id.
    void setS3Overrides(const QString &endpoint, const QString &region, Keyring *keyring)
    {
        m_endpoint = endpoint;
        m_region = region;
        m_keyring = keyring;
    }
    // Starts nothing more and ends the requests under way.
    void abort();

signals:
    void finished(int status);

private:
    // The plan, its record kept open in m_record; nullptr having said why there is none.
    std::unique_ptr<PublishPlan> plan(const Site &site, const PublishOptions &options,
                                      bool objectStore = false);
    void run(std::unique_ptr<PublishPlan> plan, const PublishOptions &options);
    void startS3(const QByteArray &folder, const QByteArray &url, const PublishOptions &options);
    void planS3(const QByteArray &folder, const PublishOptions &options, S3Target target);
    // The dry run reads the bucket's listing as a run does, so its plan is the run's.
    void checkS3(std::unique_ptr<PublishPlan> plan, const PublishOptions &options, S3Target target);
    void runS3(std::unique_ptr<PublishPlan> plan, const PublishOptions &options, S3Target target);
    // Each action, notice, the progress and the end of either runner.
    template <typename Runner> void follow(Runner &runner);
    void progressed(const RunProgress &progress);
    void ran(const RunSummary &summary);
    void end(int status);
    static void printOut(const QString &text);

    const SettingsStore &m_settings;
    CredentialsProvider &m_credentials;
    const TerminalCredentials &m_terminal;
    ProgressLine &m_output;
    std::unique_ptr<PublishRecord> m_record;
    std::unique_ptr<PublishRunner> m_runner;
    std::unique_ptr<S3Runner> m_s3Runner;
    QString m_endpoint, m_region;
    Keyring *m_keyring = nullptr;
    std::unique_ptr<S3Access> m_access;
    TransferProgress m_bytes;
    QElapsedTimer m_clock;
    bool m_ended = false;
};
