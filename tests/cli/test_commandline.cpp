// CommandLine: the words, operands and options read, every usage error refused with status 2.
#include "cli/commandline.h"

#include "sitelarkprogram.h"

#include <gtest/gtest.h>

namespace {

using Kind = Command::Kind;

// Keeps the arguments as bytes, the way a program receives them. A file name such as
// "caf\xe9.htm", which is not valid UTF-8, must come through parse() unchanged, and a detour
// through QString would alter it.
QList<QByteArray> words(std::initializer_list<const char *> list)
{
    QList<QByteArray> result;
    for (const char *word : list)
        result << QByteArray(word);
    return result;
}

// The initializer lists only refer to their elements. These live as long as the table because the
// rows are initialised in place with braces; a row built elsewhere and copied in would be left
// pointing at elements that are gone.
struct ReadCase
{
    const char *name;
    std::initializer_list<const char *> arguments;
    Kind kind;
    std::initializer_list<const char *> operands;
    const char *problem; // a part of the usage error's problem
};

// Several rows work in pairs to fix where a rule ends. A lone "a.hlp" is a help file, but with a
// second word it is an unknown command. "--help" wins even where get lacks its names. The job
// counts 0 and 17 lie just outside 1 to 16, and "+4" is refused although many number parsers would
// take it.
const ReadCase ReadCases[] = {
    {"nothing: the window", {}, Kind::Window, {}, ""},
    {"Qt's option: the window", {"-platform", "offscreen"}, Kind::Window, {}, ""},
    {"Qt's option with two dashes", {"--style", "fusion"}, Kind::Window, {}, ""},
    {"a help file", {"sitelark.hlp"}, Kind::HelpFile, {"sitelark.hlp"}, ""},
    {"a help file in capitals", {"/m/SITELARK.HLP"}, Kind::HelpFile, {"/m/SITELARK.HLP"}, ""},
    {"a help file and more", {"a.hlp", "b"}, Kind::Usage, {}, "unknown command \"a.hlp\""},
    {"help", {"--help"}, Kind::Help, {}, ""},
    {"short help", {"-h"}, Kind::Help, {}, ""},
    {"help after a word", {"get", "--help"}, Kind::Help, {}, ""},
    {"version", {"--version"}, Kind::Version, {}, ""},
    {"get", {"get", "http://h/a", "a.htm"}, Kind::Get, {"http://h/a", "a.htm"}, ""},
    {"put", {"put", "a.htm", "http://h/a"}, Kind::Put, {"a.htm", "http://h/a"}, ""},
    {"a name starting with '-' after --",
     {"put", "--", "-a.htm", "u"},
     Kind::Put,
     {"-a.htm", "u"},
     ""},
    {"'-' alone is a name", {"get", "u", "-"}, Kind::Get, {"u", "-"}, ""},
    {"a name that is not UTF-8", {"put", "caf\xe9.htm", "u"}, Kind::Put, {"caf\xe9.htm", "u"}, ""},
    {"get with one name", {"get", "u"}, Kind::Usage, {}, "get takes URL and FILE, given 1"},
    {"put with three names", {"put", "a", "b", "c"}, Kind::Usage, {}, "given 3"},
    {"an empty name", {"get", "", "f"}, Kind::Usage, {}, "an empty name"},
    {"an option get does not take",
     {"get", "--force", "u", "f"},
     Kind::Usage,
     {},
     "unknown option \"--force\""},
    {"publish with one name", {"publish", "--delete", "d"}, Kind::Usage, {}, "DIR and URL"},
    {"jobs of 0", {"publish", "--jobs", "0", "d", "u"}, Kind::Usage, {}, "from 1 to 16"},
    {"jobs of 17", {"publish", "--jobs=17", "d", "u"}, Kind::Usage, {}, "not \"17\""},
    {"jobs not a number", {"publish", "--jobs", "four", "d", "u"}, Kind::Usage, {}, "\"four\""},
    {"jobs with a sign", {"publish", "--jobs=+4", "d", "u"}, Kind::Usage, {}, "\"+4\""},
    {"jobs without its number",
     {"publish", "d", "u", "--jobs"},
     Kind::Usage,
     {},
     "--jobs needs a number"},
    {"an unknown option of publish",
     {"publish", "--dryrun", "d", "u"},
     Kind::Usage,
     {},
     "unknown option \"--dryrun\""},
    {"an unknown word", {"frob"}, Kind::Usage, {}, "unknown command \"frob\""},
    {"an unknown option first", {"-x"}, Kind::Usage, {}, "unknown option \"-x\""},
    {"a word in capitals", {"GET", "u", "f"}, Kind::Usage, {}, "unknown command \"GET\""},
};

} // namespace

TEST(CommandLine, ReadsTheWordsOperandsAndTheirProblems)
{
    for (const ReadCase &c : ReadCases) {
        SCOPED_TRACE(c.name);
        const Command command = CommandLine::parse(words(c.arguments));
        EXPECT_EQ(command.kind, c.kind);
        // A usage error promises nothing about its operands, so they are compared only for
        // commands that can be carried out.
        if (c.kind != Kind::Usage) {
            EXPECT_EQ(command.operands, words(c.operands));
        }
        // Only a part of the text is required, which leaves the rest of the wording free to
        // change. An empty part is contained in any text, so such a row makes no demand on the
        // problem.
        EXPECT_TRUE(command.problem.contains(QString::fromUtf8(c.problem)))
            << command.problem.toStdString();
    }
}

TEST(CommandLine, ReadsThePublishersOptionsWhereverTheyStand)
{
    // The expected options are filled by position: force is third, atomic fourth and jobs last, so
    // reordering the fields of PublishOptions would change what these rows mean. The last row
    // shows that jobs is 4 when not given.
    const struct
    {
        const char *name;
        std::initializer_list<const char *> arguments;
        PublishOptions expected;
    } cases[] = {
        {"none", {"publish", "d", "u"}, {}},
        {"every one, before the names",
         {"publish", "--dry-run", "--delete", "--force", "--atomic", "--jobs", "8", "d", "u"},
         {true, true, true, true, 8}},
        {"among the names",
         {"publish", "d", "--jobs=16", "u", "--force"},
         {false, false, true, false, 16}},
        {"after --, a name",
         {"publish", "--atomic", "--", "--force", "u"},
         {false, false, false, true, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Command command = CommandLine::parse(words(c.arguments));
        // Stops here if the command was not read as publish, since its options would then say
        // nothing; the message shows the parser's own complaint.
        ASSERT_EQ(command.kind, Kind::Publish) << command.problem.toStdString();
        // Options must not be counted among the names, wherever they stand. In the last case
        // "--force" follows "--" and is therefore the first of the two names, which is why force
        // stays false there.
        EXPECT_EQ(command.operands.size(), 2);
        const PublishOptions &got = command.publish;
        EXPECT_EQ(got.dryRun, c.expected.dryRun);
        EXPECT_EQ(got.deleteGone, c.expected.deleteGone);
        EXPECT_EQ(got.force, c.expected.force);
        EXPECT_EQ(got.atomic, c.expected.atomic);
        EXPECT_EQ(got.jobs, c.expected.jobs);
    }
}

// The program as a script runs it: a usage error says what is wrong and how to use it on
// standard error, prints nothing on standard output, starts nothing and ends with status 2.
TEST(CommandLine, TheProgramRefusesAUsageErrorWithStatusTwo)
{
    SitelarkProgram program(QStringLiteral(SITELARK_PROGRAM));
    ASSERT_TRUE(program.ok());
    // The full URLs point to this machine, so a command that ran by mistake would not reach out to
    // the network. The two "-platform" rows show that Qt's options open the window only when no
    // command word or unknown option follows them.
    const struct
    {
        QStringList arguments;
        const char *problem;
    } cases[] = {
        {{"frob"}, "sitelark: unknown command \"frob\"\n"},
        {{"get", "http://127.0.0.1:9/a"}, "sitelark: get takes URL and FILE, given 1"},
        {{"put", "--atomic", "a", "http://127.0.0.1:9/a"}, "unknown option \"--atomic\""},
        {{"publish", "--jobs", "99", "d", "http://127.0.0.1:9/"}, "from 1 to 16"},
        {{"-platform", "offscreen", "get", "u", "f"}, "a command word comes first"},
        {{"-platform", "offscreen", "-bogus"}, "unknown option \"-bogus\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const SitelarkProgram::Outcome outcome = program.run(c.arguments);
        // Checked first, because a program that did not finish has no exit status to compare.
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_TRUE(outcome.err.contains(c.problem)) << outcome.err.constData();
        EXPECT_TRUE(outcome.err.contains("Usage: sitelark get URL FILE\n"));
        EXPECT_EQ(outcome.out, "");
    }
    // Looked at after all the runs, which share one settings path, so a file left by any of them
    // would be found.
    EXPECT_FALSE(QFileInfo::exists(program.settingsPath())) << "nothing written";
}

// The window started where there is no display (a terminal over ssh, a cron job, a display that
// has gone): a line that says so and what works without one, status 1, never Qt's abort and its
// core file.
TEST(CommandLine, TheWindowWithoutADisplaySaysSoAndEndsWithStatusOne)
{
    SitelarkProgram program(QStringLiteral(SITELARK_PROGRAM));
    ASSERT_TRUE(program.ok());
    const struct
    {
        const char *display; // none set when empty
        const char *problem;
    } cases[] = {
        {"", "sitelark: no display to open the window on"},
        {":97", "sitelark: the window cannot open: "}, // an X display nobody serves here
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.display);
        // Starts empty, so DISPLAY is passed on only in the case that names one.
        QProcessEnvironment variables;
        if (*c.display)
            variables.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        const SitelarkProgram::Outcome outcome = program.run({}, variables, 60000);
        ASSERT_TRUE(outcome.finished);
        // An abort ends the process by a signal, without an exit status of its own, so this is
        // checked before the status is compared.
        EXPECT_EQ(outcome.signal, 0) << "no abort";
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_TRUE(outcome.err.contains(c.problem)) << outcome.err.constData();
        EXPECT_TRUE(outcome.err.contains("Usage: sitelark get URL FILE\n"));
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_FALSE(QFileInfo::exists(program.settingsPath())) << "nothing written";
}

TEST(CommandLine, TheProgramTellsItsUseAndVersionOnStandardOutput)
{
    SitelarkProgram program(QStringLiteral(SITELARK_PROGRAM));
    ASSERT_TRUE(program.ok());
    // Help that was asked for is a success: it goes to standard output with status 0, while the
    // usage shown after an error goes to standard error.
    const SitelarkProgram::Outcome help = program.run({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    // Samples of the help text, one for each kind of content: a command's synopsis, an option and
    // the exit statuses. Scripts rely on the latter, so a status that changes has to be changed
    // here too.
    for (const char *part : {"sitelark publish [--dry-run] [--delete] [--force] [--atomic]",
                             "--jobs N", "Exit status:\n  0 ", "  3  conflicts"})
        EXPECT_TRUE(help.out.contains(part)) << part;
    const SitelarkProgram::Outcome version = program.run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // SITELARK_VERSION is a string literal that the compiler joins with its neighbours, so the
    // whole output is compared, final newline included.
    EXPECT_EQ(version.out, "sitelark " SITELARK_VERSION "\n");
}
