// CommandLine: the command words, their operands and the publisher's options.
#include "commandline.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace CommandLine {

namespace {

// Qt's options for a window, each given with one '-' or two; those taking a value take the next
// argument too.
constexpr std::array<std::string_view, 15> WindowOptionsWithValue = {
    "platform",      "platformpluginpath",
    "platformtheme", "plugin",
    "qmljsdebugger", "qwindowgeometry",
    "qwindowicon",   "qwindowtitle",
    "session",       "display",
    "geometry",      "style",
    "stylesheet",    "name",
    "title"};
// These flags stand alone, where the names above also consume the following argument.
// isWindowOption() looks in both tables and treats a match in either the same way.
constexpr std::array<std::string_view, 5> WindowFlags = {"reverse", "widgetcount", "nograb",
                                                         "dograb", "sync"};

// Ties a command word to the kind that parse() hands to readCommand().
struct Word
{
    std::string_view word;
    Command::Kind kind;
};
// The words match byte for byte, so "get" is a command while "GET" ends as an unknown command.
constexpr std::array<Word, 3> CommandWords = {{{"get", Command::Kind::Get},
                                               {"put", Command::Kind::Put},
                                               {"publish", Command::Kind::Publish}}};

// Builds a fresh Command, so operands and options read before the mistake are dropped and only the
// kind and the problem reach the caller.
Command usageError(const QString &problem)
{
    Command command;
    command.kind = Command::Kind::Usage;
    command.problem = problem;
    return command;
}

Command ofKind(Command::Kind kind)
{
    Command command;
    command.kind = kind;
    return command;
}

// For messages only: decoding with the locale can lose bytes that are not valid in it, which is
// why operands stay QByteArray and never pass through here.
QString shown(const QByteArray &argument)
{
    return QStringLiteral("\"") + QString::fromLocal8Bit(argument) + QStringLiteral("\"");
}

// "--jobs N" or "--jobs=N": a number from 1 to 16.
bool readJobs(const QByteArray &text, int &jobs)
{
    bool number = false;
    const int value = text.toInt(&number);
    // toInt() alone would also take a sign or surrounding blanks, so the digit test refuses "+4"
    // and " 4", while "04" still reads as 4. Empty text fails in toInt(). On any refusal `jobs`
    // keeps the value it had.
    if (!number || value < 1 || value > PublishOptions::MaxJobs ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    jobs = value;
    return true;
}

// One option of publish at `i` (the value of --jobs may take the next argument); an empty
// problem when it was read.
QString readPublishOption(const QList<QByteArray> &arguments, qsizetype &i, PublishOptions &options)
{
    // The reference stays on the option itself even after `i` moves on to its value below.
    const QByteArray &argument = arguments[i];
    if (argument == "--dry-run")
        options.dryRun = true;
    else if (argument == "--delete")
        options.deleteGone = true;
    else if (argument == "--force")
        options.force = true;
    else if (argument == "--atomic")
        options.atomic = true;
    else if (argument == "--jobs" || argument.startsWith("--jobs=")) {
        QByteArray value;
        if (argument == "--jobs") {
            // Steps onto the value, and the caller's loop then steps past it. The bound has to be
            // tested before arguments[i] is read, since "--jobs" may be the last argument.
            if (++i == arguments.size())
                return QStringLiteral("--jobs needs a number");
            value = arguments[i];
        } else {
            // "--jobs=" is 7 characters long, so "--jobs=8" leaves "8". A bare "--jobs=" leaves
            // empty text, which readJobs() refuses.
            value = argument.mid(int(std::string_view("--jobs=").size()));
        }
        if (!readJobs(value, options.jobs))
            return QStringLiteral("--jobs takes a number from 1 to %1, not %2")
                .arg(PublishOptions::MaxJobs)
                .arg(shown(value));
    } else {
        return QStringLiteral("unknown option ") + shown(argument);
    }
    return QString();
}

// "--NAME VALUE" or "--NAME=VALUE" at `i`: false when `arguments[i]` is not that option.
bool readValue(const QList<QByteArray> &arguments, qsizetype &i, const QByteArray &name,
               QString &value, QString &problem)
{
    const QByteArray &argument = arguments[i];
    // The '=' is part of the prefix, so a longer word such as "--regional" is not taken for
    // "--region". On false, `i`, `value` and `problem` are untouched and the caller can try
    // another name.
    if (argument != name && !argument.startsWith(name + '='))
        return false;
    // A missing value still returns true: the option was recognised, and `problem` carries the
    // error. Returning false would let the caller go on to read the same argument as something
    // else.
    if (argument == name && ++i == arguments.size()) {
        problem = QString::fromLatin1(name) + QStringLiteral(" needs a value");
        return true;
    }
    // With "--region=eu" the name has 8 characters, so the value starts at index 9 and is "eu". In
    // the two-argument form `i` already stands on the value.
    value = QString::fromLocal8Bit(argument == name ? arguments[i] : argument.mid(name.size() + 1));
    if (value.isEmpty())
        problem = QString::fromLatin1(name) + QStringLiteral(" needs a value");
    return true;
}

bool isS3Url(const QByteArray &name)
{
    return name.toLower().startsWith("s3://");
}

// The operands and options after the command word.
Command readCommand(Command::Kind kind, const QList<QByteArray> &arguments)
{
    Command command = ofKind(kind);
    bool options = true;
    QString problem;
    // Starts at 1 because arguments[0] is the command word. The option readers may advance `i`
    // themselves when a value is a separate argument.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray &argument = arguments[i];
        if (options && argument == "--") {
            // Only the first "--" is swallowed. With `options` off, everything later is an
            // operand, a second "--" included.
            options = false;
        } else if (options && (argument == "--help" || argument == "-h")) {
            // Returns before the operands are counted, so "get --help" works without any. A
            // mistake earlier on the line has already returned its usage error by then.
            return ofKind(Command::Kind::Help);
        } else if (options && argument == "--version") {
            return ofKind(Command::Kind::Version);
        } else if (options && (readValue(arguments, i, "--endpoint", command.endpoint, problem) ||
                               readValue(arguments, i, "--region", command.region, problem))) {
            // Has to be tested here, because readValue() returns true for a recognised option with
            // a missing or empty value as well.
            if (!problem.isEmpty())
                return usageError(problem);
        } else if (options && argument.size() > 1 && argument.startsWith('-')) {
            // get and put have no options beyond those handled above. A lone "-" never gets here,
            // since the size test makes it an operand.
            if (kind != Command::Kind::Publish)
                return usageError(QStringLiteral("unknown option ") + shown(argument) +
                                  QStringLiteral(" (give \"--\" before a name starting with "
                                                 "\"-\")"));
            // This `problem` hides the outer one and lives only for the test.
            if (const QString problem = readPublishOption(arguments, i, command.publish);
                !problem.isEmpty())
                return usageError(problem);
        } else {
            command.operands << argument;
        }
    }
    const char *const expected = kind == Command::Kind::Get   ? "URL and FILE"
                                 : kind == Command::Kind::Put ? "FILE and URL"
                                                              : "DIR and URL";
    // Also guards the indexing further down, which relies on exactly two operands. "get URL" alone
    // gives "get takes URL and FILE, given 1 name(s)".
    if (command.operands.size() != 2)
        return usageError(QString::fromLatin1(arguments[0]) + QStringLiteral(" takes ") +
                          QString::fromLatin1(expected) +
                          QStringLiteral(", given %1 name(s)").arg(command.operands.size()));
    for (const QByteArray &operand : command.operands)
        if (operand.isEmpty())
            return usageError(QString::fromLatin1(arguments[0]) +
                              QStringLiteral(": an empty name cannot be used"));
    // get names its URL first, put and publish name it second.
    const QByteArray &url = command.operands[kind == Command::Kind::Get ? 0 : 1];
    // An empty string here means the option was not given, because readValue() refuses empty
    // values. With any other URL the options are refused rather than silently ignored.
    if ((!command.endpoint.isEmpty() || !command.region.isEmpty()) && !isS3Url(url))
        return usageError(QStringLiteral("--endpoint and --region are for s3:// URLs only"));
    return command;
}

} // namespace

bool isWindowOption(const QByteArray &argument)
{
    if (!argument.startsWith('-') || argument == "-" || argument == "--")
        return false;
    const QByteArray name = argument.mid(argument.startsWith("--") ? 2 : 1);
    // The view borrows the bytes of `name`, which therefore has to be a named local that outlives
    // both searches.
    const std::string_view view(name.constData(), std::size_t(name.size()));
    return std::find(WindowOptionsWithValue.begin(), WindowOptionsWithValue.end(), view) !=
               WindowOptionsWithValue.end() ||
           std::find(WindowFlags.begin(), WindowFlags.end(), view) != WindowFlags.end();
}

Command parse(const QList<QByteArray> &arguments)
{
    // Only the first argument decides. Once it is a window option, nothing after it is examined
    // here, and the window gets the whole line.
    if (arguments.isEmpty() || isWindowOption(arguments[0]))
        return ofKind(Command::Kind::Window);
    const QByteArray &first = arguments[0];
    // Tested before the options and command words, and only for a single argument. With a second
    // argument, a first one ending in ".hlp" falls through to the unknown command error.
    if (arguments.size() == 1 && first.toLower().endsWith(".hlp")) {
        Command command = ofKind(Command::Kind::HelpFile);
        command.operands << first;
        return command;
    }
    if (first == "--help" || first == "-h")
        return ofKind(Command::Kind::Help);
    if (first == "--version")
        return ofKind(Command::Kind::Version);
    const std::string_view word(first.constData(), std::size_t(first.size()));
    for (const Word &command : CommandWords)
        if (command.word == word)
            return readCommand(command.kind, arguments);
    // Any known option has returned by now, so this only chooses the wording of the error.
    if (first.startsWith('-'))
        return usageError(QStringLiteral("unknown option ") + shown(first));
    return usageError(QStringLiteral("unknown command ") + shown(first));
}

// help() reuses the first six lines by position, so adding or removing a line here means adjusting
// the range there.
QString usage()
{
    return QStringLiteral(
        "Usage: sitelark get URL FILE\n"
        "       sitelark put FILE URL\n"
        "       sitelark publish [--dry-run] [--delete] [--force] [--atomic] [--jobs N] DIR URL\n"
        "       (with an s3:// URL, each also takes --endpoint URL and --region R)\n"
        "       sitelark --help | --version\n"
        "       sitelark             (the window)\n"
        "Try \"sitelark --help\" for more.\n");
}

// The default and the maximum for --jobs are typed out in this text, so a change to DefaultJobs or
// MaxJobs has to be repeated here.
QString help()
{
    // Sections 0 to 5 are the six usage lines without the closing "Try" line, which would point
    // the reader back to this very text. section() leaves off the last newline, and the one that
    // opens the raw string supplies it.
    return usage().section(QLatin1Char('\n'), 0, 5) + QStringLiteral(R"(
Without a command word the window opens; with a help file alone (NAME.hlp) the help window.
The commands need no display. They read the settings file the window uses (its proxy, the
hosts reached without it, its certificate authorities and its remembered credentials) and never
write it. Where the settings use no proxy, the environment's http_proxy, https_proxy, all_proxy
and no_proxy are read as curl reads them; standard error says which proxy is taken.

  get URL FILE     Fetches URL into FILE. FILE is replaced only once the whole page has come
                   with a success status; on any failure it keeps every byte it had.
  put FILE URL     Sends FILE to URL with an HTTP PUT.
  publish DIR URL  Sends the files of the folder DIR whose content changed since the last
                   publish of that site to the URL prefix URL, with the folders they need. A
                   page someone else changed on the server is not replaced but reported as a
                   conflict by name.

Options of publish:
  --dry-run   prints one line per action (send, mkcol, delete, fail) and a summary on
              standard output; asks nothing of the server and changes nothing
  --delete    also deletes from the server the pages this publisher sent to the site that are
              gone from DIR (never a file it did not send)
  --force     replaces pages in conflict
  --atomic    sends each page under a temporary name in its folder and moves it over the old
              one, so that a visitor never reads half a page
  --jobs N    N transfers at once (4 unless given, at most 16; also --jobs=N)
Give "--" before a name that starts with "-".

S3 object stores: a URL s3://BUCKET/KEY (get, put) or s3://BUCKET/PREFIX/ (publish) names an
object or a site in a bucket. The store is the settings file's [S3] entry for the bucket, else
AWS; the keys come from the keyring when the entry names its AccessKey, else from
AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (and AWS_SESSION_TOKEN), else from the aws CLI's
profile (AWS_PROFILE, ~/.aws/credentials, ~/.aws/config).
  --endpoint URL  the store's URL (http://host:port or https://host), in place of the settings'
  --region R      the region the requests are signed for (us-east-1 unless the settings or the
                  profile say otherwise)

When a server asks for a user name and password, the ones remembered for that server are
tried (in the desktop's keyring, else the settings file), then a private ~/.netrc; then, when
standard input is a terminal, they are asked on the terminal (the password without echo, once
for all the pages of a publish); otherwise the command fails.

Progress goes to standard error: one line rewritten on a terminal, plain lines otherwise.

Exit status:
  0  everything asked succeeded
  1  a transfer or the server failed (the message is on standard error)
  2  a usage error
  3  conflicts were left unresolved (publish)
)");
}

QString version()
{
    // The two literals are joined at compile time, so SITELARK_VERSION has to be defined as a
    // quoted string. There is no newline at the end; the code that prints it adds one.
    return QStringLiteral("sitelark " SITELARK_VERSION);
}

} // namespace CommandLine
