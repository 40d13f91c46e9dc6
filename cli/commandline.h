// CommandLine: what the program was asked to do, read from its arguments before anything starts.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct PublishOptions
{
    static constexpr int DefaultJobs = 4;
    static constexpr int MaxJobs = 16;

    bool dryRun = false;
    bool deleteGone = false;
    bool force = false;
    bool atomic = false;
    int jobs = DefaultJobs;
};

struct Command
{
    enum class Kind
    {
        Window,   // no command word: the main window (Qt's own options may follow)
        HelpFile, // a help file alone: the help window
        Help,
        Version,
        Get,     // operands: URL FILE
        Put,     // operands: FILE URL
        Publish, // operands: DIR URL
        Usage,   // a usage error: `problem` says what is wrong
    };

    Kind kind = Kind::Window;
    // As given, byte for byte: a file name that is not UTF-8 still names its file.
    QList<QByteArray> operands;
    PublishOptions publish;
    // For an s3:// URL: the store's URL and the region its signatures name, when given.
    QString endpoint, region;
    QString problem;
};

namespace CommandLine {

// Reads the arguments after the program's name. A command word comes first; options may come
// anywhere after it, and "--" ends them, so a name starting with "-" can be given.
Command parse(const QList<QByteArray> &arguments);

// Whether `argument` is one of Qt's own options for a window ("-platform", "--style", ...),
// which the window takes before anything else reads the arguments.
bool isWindowOption(const QByteArray &argument);

// The few lines a usage error shows after its problem.
QString usage();
// The whole help: the forms, the commands, the options and the exit statuses.
QString help();
// "sitelark 1.0"
QString version();

} // namespace CommandLine
