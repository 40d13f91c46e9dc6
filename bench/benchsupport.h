// What the benches share: sample files, child processes timed with their peak memory, medians.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

// Writes `size` random bytes (a whole number of MiB) to `path`.
inline void writeRandomFile(const QString &path, qint64 size)
{
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 i = 0; i < size / block.size(); ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()),
                                              block.size() / 4);
        out.write(block);
    }
}

// Writes `size` bytes (a whole number of MiB) of a web page's kind to `path`: lines of tags and
// words of varied length, no control characters.
inline void writeHtmlFile(const QString &path, qint64 size)
{
    static const char *const words[] = {
        "the",        "site",  "maintainer", "keeps",  "pages",
        "of",         "text",  "and",        "links",  "<a href=\"index.htm\">home</a>",
        "<b>new</b>", "&amp;", "updated",    "weekly", "for",
        "you"};
    QByteArray block;
    QRandomGenerator random(7);
    while (block.size() < (1 << 20)) {
        QByteArray line = "<p class=\"item\">";
        const int count = 3 + int(random.bounded(10));
        for (int i = 0; i < count; ++i)
            line += QByteArray(words[random.bounded(16)]) + ' ';
        line += "</p>\r\n";
        block += line;
    }
    block.truncate(1 << 20);
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    for (qint64 i = 0; i < size / block.size(); ++i)
        out.write(block);
}

// The best of a few runs of `run`, which returns seconds: one run on a shared machine varies
// by a third.
constexpr int BenchRuns = 3;
template <typename Run> double bestOf(Run run)
{
    double fastest = run();
    for (int i = 1; i < BenchRuns; ++i)
        fastest = std::min(fastest, run());
    return fastest;
}

// A program run to its end: its wall time, its peak resident memory and what it printed.
struct ChildRun
{
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
    QByteArray output;
};

// A child's high-water mark of resident memory, in KiB, when higher than `peakKiB`. The kernel's
// own peak figure for a child counts the memory of the process that started it, so the child's
// is read from /proc while it runs.
inline long higherPeakKiB(pid_t pid, long peakKiB)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return peakKiB;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            peakKiB = std::max(peakKiB, line.mid(6).trimmed().split(' ')[0].toLong());
    return peakKiB;
}

// Reads what the child prints up to its end, and its high-water mark every 10 ms meanwhile and
// once its output is closed (it is ending, its memory still there to read).
inline void readChild(int output, pid_t pid, ChildRun &run)
{
    char buffer[4096];
    for (;;) {
        pollfd p{output, POLLIN, 0};
        if (::poll(&p, 1, 10) == 0) {
            run.peakKiB = higherPeakKiB(pid, run.peakKiB);
            continue;
        }
        const ssize_t got = ::read(output, buffer, sizeof buffer);
        if (got <= 0)
            break;
        run.output.append(buffer, got);
    }
    run.peakKiB = higherPeakKiB(pid, run.peakKiB);
}

// Null-ended pointers into `words`, as exec takes them.
inline std::vector<char *> execWords(std::vector<QByteArray> &words)
{
    std::vector<char *> pointers;
    for (QByteArray &word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// `withErrors`: what the child writes on standard error joins its output.
inline ChildRun runChild(const QStringList &arguments, const QByteArray &extraEnvironment = {},
                         bool withErrors = false)
{
    ChildRun run;
    std::vector<QByteArray> argumentWords, environmentWords;
    for (const QString &argument : arguments)
        argumentWords.push_back(QFile::encodeName(argument));
    if (!extraEnvironment.isEmpty())
        environmentWords.push_back(extraEnvironment);
    for (char **e = environ; *e; ++e)
        environmentWords.push_back(QByteArray(*e));
    std::vector<char *> argv = execWords(argumentWords), envp = execWords(environmentWords);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (withErrors)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    timespec begin{}, end{};
    ::clock_gettime(CLOCK_MONOTONIC, &begin);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return run;
    }
    readChild(pipeFds[0], pid, run);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    run.seconds = double(end.tv_sec - begin.tv_sec) + double(end.tv_nsec - begin.tv_nsec) / 1e9;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The median and the spread of a few figures.
struct Spread
{
    double median = 0, low = 0, high = 0;
};

inline Spread spreadOf(std::vector<double> values)
{
    Spread s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.low = values.front();
    s.high = values.back();
    return s;
}

// Whether two files hold the same bytes.
inline bool sameFile(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}
