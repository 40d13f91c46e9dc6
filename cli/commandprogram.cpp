// CommandProgram: the settings read as the window reads them, then one command to its end.
#include "commandprogram.h"

#include "interruption.h"
#include "progressline.h"
#include "terminalcredentials.h"
#include "transfercommand.h"

#include "credentials/credentialssource.h"
#include "credentials/keyringstore.h"
#include "settings/passwordcipher.h"
#include "settings/settingsstore.h"

#include "platform/files/paths.h"

#include <QCoreApplication>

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

int runTransfer(const Command &command, Interruption &interruption)
{
    SettingsStore settings = windowSettings();
    ProgressLine output;
    // The window's credentials too: remembered (the keyring, else the settings file) for their
    // server, then ~/.netrc, then the terminal.
    KeyringStore keyring;
    CredentialsSource source(&keyring);
    TerminalCredentials credentials(::isatty(STDIN_FILENO) == 1);
    TransferCommand transfer(settings, source, credentials, output);
    int status = 1;
    QObject::connect(&transfer, &TransferCommand::finished, [&status](int result) {
        status = result;
        QCoreApplication::exit(result);
    });
    QObject::connect(&interruption, &Interruption::interrupted, &transfer, &TransferCommand::abort);
    const bool get = command.kind == Command::Kind::Get;
    const QByteArray &url = command.operands[get ? 0 : 1];
    const QByteArray &local = command.operands[get ? 1 : 0];
    transfer.start(get ? TransferCommand::Direction::Get : TransferCommand::Direction::Put, url,
                   local);
    QCoreApplication::exec();
    return status;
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
    int status = 1;
    if (command.kind == Command::Kind::Publish) {
        writeTo(stderr, QStringLiteral("sitelark: publish is not available yet\n"));
        status = 1;
    } else {
        status = runTransfer(command, interruption);
    }
    interruption.endAsSignalled();
    return status;
}

} // namespace CommandProgram
