// CommandProgram: the settings read as the window reads them, then one command to its end.
#include "commandprogram.h"

#include "interruption.h"
#include "progressline.h"
#include "publishcommand.h"
#include "publishing/s3access.h"
#include "s3transfercommand.h"
#include "terminalcredentials.h"
#include "transfercommand.h"

#include "credentials/credentialssource.h"
#include "credentials/keyringstore.h"
#include "publish/chainedcredentials.h"
#include "publishing/publishsettings.h"
#include "settings/passwordcipher.h"
#include "settings/settingsstore.h"
#include "transfer/credentialskeeper.h"

#include "platform/files/paths.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <cstdio>

#include <unistd.h>

namespace CommandProgram {

namespace {

void writeTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

// The settings file of the window, found by the same rule, read and never written: not even
// made from the packaged default, which the store's own defaults are.
SettingsStore windowSettings()
{
    const ProgramFiles files = programFiles(QCoreApplication::applicationFilePath());
    SettingsStore settings(files.settings, PasswordCipher(PasswordCipher::keyFromFile(files.key)));
    settings.LoadSettings();
    return settings;
}

// Runs `start` and the event loop until the command says it has finished.
template <typename Command, typename Start>
int runToItsEnd(Command &command, Interruption &interruption, Start start)
{
    int status = 1;
    QObject::connect(&command, &Command::finished, [&status](int result) {
        status = result;
        QCoreApplication::exit(result);
    });
    QObject::connect(&interruption, &Interruption::interrupted, &command, &Command::abort);
    start();
    QCoreApplication::exec();
    return status;
}

// get or put of an s3:// URL: signed with the store's keys, no server credentials asked.
int runS3Transfer(const Command &command, Interruption &interruption)
{
    const SettingsStore settings = windowSettings();
    ProgressLine output;
    const bool get = command.kind == Command::Kind::Get;
    KeyringStore keyring;
    S3TransferCommand transfer(&keyring, PublishSettings::connection(settings), output);
    return runToItsEnd(transfer, interruption, [&] {
        transfer.start(get ? S3TransferCommand::Direction::Get : S3TransferCommand::Direction::Put,
                       command.operands[get ? 0 : 1], command.operands[get ? 1 : 0],
                       command.endpoint, command.region, settings.iniPath());
    });
}

int runCommand(const Command &command, Interruption &interruption)
{
    const bool s3 =
        command.operands.size() == 2 &&
        command.operands[command.kind == Command::Kind::Get ? 0 : 1].toLower().startsWith("s3://");
    if (s3 && command.kind != Command::Kind::Publish)
        return runS3Transfer(command, interruption);
    SettingsStore settings = windowSettings();
    ProgressLine output;
    // The window's credentials too: remembered (the keyring, else the settings file) for their
    // server, then ~/.netrc, then the terminal (or a refusal).
    KeyringStore keyring;
    CredentialsSource source(&keyring);
    TerminalCredentials terminal(::isatty(STDIN_FILENO) == 1, settings.User.toByteArray());
    const QList<QByteArray> &names = command.operands;
    if (command.kind == Command::Kind::Publish) {
        // The source is asked only once a server refused: a refused ~/.netrc or a keyring that
        // does not answer then matters to the run.
        QObject::connect(&source, &CredentialsSource::notice, [&output](const QString &line) {
            output.clear();
            output.print(line);
        });
        ChainedCredentials chain(source, terminal,
                                 [&settings] { return CredentialsKeeper::remembered(settings); });
        QObject::connect(&chain, &ChainedCredentials::said, [&output](const QString &line) {
            output.clear();
            output.print(line);
        });
        PublishCommand publish(settings, chain, terminal, output);
        publish.setS3Overrides(command.endpoint, command.region, &keyring);
        return runToItsEnd(publish, interruption,
                           [&] { publish.start(names[0], names[1], command.publish); });
    }
    TransferCommand transfer(settings, source, terminal, output);
    const bool get = command.kind == Command::Kind::Get;
    return runToItsEnd(transfer, interruption, [&] {
        transfer.start(get ? TransferCommand::Direction::Get : TransferCommand::Direction::Put,
                       names[get ? 0 : 1], names[get ? 1 : 0]);
    });
}

} // namespace

int run(const Command &command, int &argc, char **argv)
{
    switch (command.kind) {
    case Command::Kind::Help:
        writeTo(stdout, CommandLine::help());
        return 0;
    case Command::Kind::Version:
        writeTo(stdout, CommandLine::version() + QLatin1Char('\n'));
        return 0;
    case Command::Kind::Usage:
        writeTo(stderr, QStringLiteral("sitelark: ") + command.problem + QLatin1Char('\n') +
                            CommandLine::usage());
        return 2;
    case Command::Kind::Get:
    case Command::Kind::Put:
    case Command::Kind::Publish:
        break;
    case Command::Kind::Window:
    case Command::Kind::HelpFile:
        return 2;
    }
    QCoreApplication app(argc, argv);
    Interruption interruption;
    const int status = runCommand(command, interruption);
    interruption.endAsSignalled();
    return status;
}

} // namespace CommandProgram
