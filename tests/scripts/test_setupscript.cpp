// The set-up script: its wait for a package lock that another program holds, the packages each
// mode asks for, the way it gets root, and the services the packages it installs bring.
#include "tempdir.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A write lock of the kind apt and dpkg take (fcntl), held by this process.
class HeldLock
{
public:
    // The lock belongs to the process, not to the descriptor: if this process opened the same file
    // again and closed it, the lock would go too. So the file has to be written before a HeldLock
    // is made on it, and left alone while it lives.
    explicit HeldLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, 0600))
    {
        set(F_WRLCK);
    }
    // Closing the descriptor also drops the lock, so a test that ends early leaves nothing locked.
    ~HeldLock() { ::close(m_fd); }
    void release() { set(F_UNLCK); }

private:
    // A void function because ASSERT_EQ returns from the function it is in. A failure is recorded
    // and set() ends, but the caller carries on.
    void set(short type)
    {
        // The empty braces zero l_start and l_len. With SEEK_SET that means from the first byte to
        // the end of the file, however long it grows, so even an empty file can be locked.
        struct flock lock
        {
        };
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        // F_SETLK fails at once if another process holds the lock, where F_SETLKW would block the
        // test.
        ASSERT_EQ(::fcntl(m_fd, F_SETLK, &lock), 0);
    }
    int m_fd;
};

// Runs the script's wait with one lock file and a bound in seconds.
void startWait(QProcess &script, const QString &lock, int bound)
{
    // After -c and the command, bash takes the next argument as $0, so "wait" is just a name and
    // the script is $1, the lock file $2 and the bound $3. The variables are set after the script
    // is sourced, so that they replace whatever it assigned to them. The second lock path stands
    // for a lock file that does not exist, which must not count as held.
    script.start(QStringLiteral("bash"),
                 {QStringLiteral("-c"),
                  QStringLiteral("source \"$1\"; package_locks=(\"$2\" /nonexistent/lock); "
                                 "lock_wait=$3; wait_for_package_lock"),
                  QStringLiteral("wait"), QStringLiteral(SITELARK_SETUP_SCRIPT), lock,
                  QString::number(bound)});
    ASSERT_TRUE(script.waitForStarted());
}

// A lock file that this process holds, and the script's wait started on it.
struct WaitOnHeldLock
{
    // The members are initialised in the order they are declared, and each needs the one before:
    // the folder, the file in it, the lock on that file. The script starts in the body, when the
    // lock is already held, so it cannot find the file free by chance.
    WaitOnHeldLock(const QString &name, int bound)
        : path(dir.write(name, ""))
        , lock(path)
    {
        startWait(script, path, bound);
    }
    TempDir dir;
    QString path;
    HeldLock lock;
    // Declared last and so destroyed first: a script still waiting is killed before the lock is
    // let go.
    QProcess script;
};

} // namespace

TEST(SetupScript, WaitsForAPackageLockHeldByAnotherProcess)
{
    WaitOnHeldLock held("lock-frontend", 60);
    QProcess &script = held.script;
    // peek() leaves the output in the buffer, so the same text can be searched again below and
    // readAllStandardOutput() still returns all of it. qWaitFor() runs the event loop between
    // tries, which lets the output arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.peek(4096).contains("waiting up to 60 s"); }));
    // The lock's holder is the test program itself, so the process number expected in the message
    // is its own.
    EXPECT_TRUE(script.peek(4096).contains(QByteArray::number(::getpid())))
        << "names the process holding it";
    // Long enough to tell a script that waits from one that prints its message and goes on.
    QTest::qWait(1500);
    EXPECT_EQ(script.state(), QProcess::Running) << "still waiting";
    held.lock.release();
    // Ten seconds is far below the bound of 60, so finishing in time shows that the release ended
    // the wait and not the bound.
    ASSERT_TRUE(script.waitForFinished(10000));
    EXPECT_EQ(script.exitCode(), 0);
    EXPECT_TRUE(script.readAllStandardOutput().contains("free again"));
}

TEST(SetupScript, GivesUpAfterItsBoundAndSaysWhy)
{
    // The lock is held until the end of the test, so the bound of 2 seconds is the one thing that
    // can end the wait. The 20 seconds allowed below leave room for a slow machine.
    WaitOnHeldLock held("lock", 2);
    QProcess &script = held.script;
    ASSERT_TRUE(script.waitForFinished(20000));
    EXPECT_EQ(script.exitCode(), 1);
    EXPECT_TRUE(script.readAllStandardError().contains("still in use by process"));
}

TEST(SetupScript, GoesOnAtOnceWhenNoLockIsHeld)
{
    TempDir dir;
    QProcess script;
    // No HeldLock is made here. The 5 seconds allowed are less than the bound of 60, so a script
    // that waited for its bound would fail the test.
    startWait(script, dir.write("lock", ""), 60);
    ASSERT_TRUE(script.waitForFinished(5000));
    EXPECT_EQ(script.exitCode(), 0);
    // Standard output has to be empty: the script speaks of the wait only when there is one.
    EXPECT_EQ(script.readAll(), QByteArray());
}

namespace {

// Package tools that act on a state folder instead of the machine: dpkg-query reads
// installed/NAME (the package's file list), apt-get logs its calls, asks the policy-rc.d whether
// a start may happen and installs available/NAME with the packages named in available/NAME.deps,
// systemctl reads and writes units/UNIT (the unit's state), sudo, update-rc.d and invoke-rc.d
// log their calls.
const char *const FakeTools[][2] = {
    {"dpkg-query", R"(#!/bin/bash
if [ "$1" = -L ]; then shift; for p; do cat "$FAKE_STATE/installed/$p"; done; exit 0; fi
if [ $# -ge 3 ]; then [ -e "$FAKE_STATE/installed/$3" ] || exit 1; printf 'install ok installed'; exit 0; fi
for f in "$FAKE_STATE"/installed/*; do [ -e "$f" ] && echo "install ok installed ${f##*/}"; done; exit 0
)"},
    {"apt-get", R"(#!/bin/bash
echo "DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} $*" >>"$FAKE_STATE/apt.log"
set -- "${@:3}"
[ "$1" = install ] || exit 0
if [ -x "$FAKE_POLICY" ]; then "$FAKE_POLICY" nginx start; echo "policy $?" >>"$FAKE_STATE/apt.log"
else echo "no policy" >>"$FAKE_STATE/apt.log"; fi
install() { cp "$FAKE_STATE/available/$1" "$FAKE_STATE/installed/$1"
    for d in $(cat "$FAKE_STATE/available/$1.deps" 2>/dev/null); do install "$d"; done; }
for p in "${@:5}"; do install "$p"; done
exit "${FAKE_APT_STATUS:-0}"
)"},
    {"id", "#!/bin/bash\necho \"$FAKE_UID\"\n"},
    {"systemctl", R"(#!/bin/bash
echo "$*" >>"$FAKE_STATE/systemctl.log"
[ "$1" = is-enabled ] && { cat "$FAKE_STATE/units/$2" 2>/dev/null || echo disabled; exit 0; }
[ "$1" = --quiet ] && [ "$2" = disable ] && for u in "${@:3}"; do
    [ "$u" = --now ] || echo disabled >"$FAKE_STATE/units/$u"; done
exit 0
)"},
    {"update-rc.d", "#!/bin/bash\necho \"update-rc.d $*\" >>\"$FAKE_STATE/systemctl.log\"\n"},
    {"invoke-rc.d", "#!/bin/bash\necho \"invoke-rc.d $*\" >>\"$FAKE_STATE/systemctl.log\"\n"},
};

// The real programs the script and the fakes use; nothing else is on PATH.
const char *const RealTools[] = {"bash", "env",    "grep",    "awk", "sed", "sort",
                                 "comm", "stat",   "sleep",   "cat", "rm",  "chmod",
                                 "tee",  "mktemp", "dirname", "cp",  "ls",  "mkdir"};

// A machine made of fake package tools, and the script's install step run on it.
class FakeMachine
{
public:
    FakeMachine()
    {
        // The fakes rely on the exact shape of the script's calls. apt-get drops its first two
        // arguments, "-o" and the timeout, and takes package names from the fifth of the rest: in
        // "install -y -qq --no-install-recommends cmake" that is cmake. If the script gains or
        // loses an option, the fake has to follow.
        for (const auto &[name, text] : FakeTools)
            tool(QString::fromLatin1(name), text);
        for (const char *name : RealTools) {
            // Looked up on the test's own PATH. A tool that is absent is reported by name here, as
            // the script would otherwise fail later with a less clear error.
            const QString real = QStandardPaths::findExecutable(QString::fromLatin1(name));
            EXPECT_FALSE(real.isEmpty()) << name;
            QFile::link(real, m_dir.file(QStringLiteral("bin/") + QString::fromLatin1(name)));
        }
        // These folders have to exist even when empty: the fake apt-get copies into installed/ and
        // the fake systemctl writes into units/, and neither creates its folder.
        m_dir.mkdir(QStringLiteral("state/installed"));
        m_dir.mkdir(QStringLiteral("state/units"));
        m_dir.mkdir(QStringLiteral("etc/init.d"));
        // The default list has a package in each section, blank lines and a comment, so the plain
        // mode tests also cover how the script skips those.
        packageList(
            "[run]\ncmake\nqt6-base-dev\n\n[package]\ndpkg-dev\n\n[test]\n# the peers\nnginx\n"
            "tinyproxy\n");
    }

    // Replaces the whole list, including the one the constructor wrote. Call it before run().
    void packageList(const QByteArray &text) { m_dir.write(QStringLiteral("packages.txt"), text); }
    // A package apt-get can install, with its files and the packages it brings along.
    void available(const QString &package, const QByteArray &files, const QByteArray &deps = {})
    {
        // The file list has one path a line, the way dpkg-query -L prints it. Names in the .deps
        // file are split at white space, and the fake installs their own dependencies in turn, so
        // a cycle among them would not end.
        m_dir.write(QStringLiteral("state/available/") + package, files);
        m_dir.write(QStringLiteral("state/available/") + package + QStringLiteral(".deps"), deps);
    }
    // The package counts as installed because its file exists, even an empty one. The content
    // matters only when its file list is asked for.
    void installed(const QString &package, const QByteArray &files = {})
    {
        m_dir.write(QStringLiteral("state/installed/") + package, files);
    }
    // The fake systemctl prints this file as its answer to is-enabled. A unit without a file is
    // reported as disabled, so a test has to name the ones that are enabled.
    void unit(const QString &unit, const QByteArray &state)
    {
        m_dir.write(QStringLiteral("state/units/") + unit, state + '\n');
    }
    // tool() writes relative to bin/, hence the step up. Going through it makes the script
    // executable.
    void initScript(const QString &name)
    {
        tool(QStringLiteral("../etc/init.d/") + name, "#!/bin/sh\n");
    }
    // A System V run-level link that starts a service at boot.
    void bootLink(const QString &link) { m_dir.write(QStringLiteral("etc/") + link, {}); }
    void asUser(bool withSudo)
    {
        // The fake id prints this number whatever it is asked. Without the call the machine runs
        // as root.
        m_uid = 1000;
        // The fake sudo logs its arguments and then runs them as they are. PATH stays the same, so
        // the commands still reach the other fakes. Without it no sudo is found at all, as bin/ is
        // the whole PATH.
        if (withSudo)
            tool(QStringLiteral("sudo"),
                 "#!/bin/bash\necho \"$*\" >>\"$FAKE_STATE/sudo.log\"\nexec \"$@\"\n");
    }
    // The folder's existence is the sign: run() hands its path to the script as systemd_run_dir
    // whether it is there or not.
    void bootedWithSystemd() { m_dir.mkdir(QStringLiteral("run-systemd")); }
    // The fake returns this status only from an install, and after it has copied the packages. So
    // "update" still succeeds, and a failed install leaves packages behind, like a real one that
    // breaks off half-way.
    void aptFails() { m_aptStatus = 100; }
    void withoutSystemctl() { QFile::remove(m_dir.file(QStringLiteral("bin/systemctl"))); }

    // Just the path; the constructor creates no such file. Whether it exists before and after a
    // run is what the tests look at.
    QString policy() const { return m_dir.file(QStringLiteral("policy-rc.d")); }
    // A fake creates its log on its first call, so the tests read an empty result as "not called".
    QByteArray log(const char *name) const
    {
        return m_dir.read(QStringLiteral("state/") + QString::fromLatin1(name));
    }
    bool isInstalled(const QString &package) const
    {
        return m_dir.exists(QStringLiteral("state/installed/") + package);
    }

    // Runs a bash command with the script sourced and its paths pointed into this machine.
    void run(const QString &command, const QStringList &arguments = {});
    int exitCode() const { return m_exitCode; }
    const QByteArray &out() const { return m_out; }
    const QByteArray &err() const { return m_err; }

private:
    // The execute bit is what lets the script start the file as a command.
    void tool(const QString &name, const char *text)
    {
        const QString path = m_dir.write(QStringLiteral("bin/") + name, text);
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }
    QProcessEnvironment environment() const;

    TempDir m_dir;
    // Root by default, so a test needs asUser() only when the way to root is its subject.
    int m_uid = 0;
    int m_aptStatus = 0;
    // Stays -1 until a run ends normally, so a run that crashed or hung cannot pass for a success.
    int m_exitCode = -1;
    QByteArray m_out, m_err;
};

QProcessEnvironment FakeMachine::environment() const
{
    // Starts empty and not from the test's own environment. DISPLAY is therefore unset, which the
    // display test needs, and a DEBIAN_FRONTEND seen in the apt log can only have been set by the
    // script.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), m_dir.file(QStringLiteral("bin")));
    env.insert(QStringLiteral("FAKE_STATE"), m_dir.file(QStringLiteral("state")));
    // The same path that run() gives the script as policy_rc_d, so the fake apt-get consults the
    // very file the script writes.
    env.insert(QStringLiteral("FAKE_POLICY"), policy());
    env.insert(QStringLiteral("FAKE_UID"), QString::number(m_uid));
    env.insert(QStringLiteral("FAKE_APT_STATUS"), QString::number(m_aptStatus));
    return env;
}

void FakeMachine::run(const QString &command, const QStringList &arguments)
{
    // Sourcing comes first, so that these assignments replace the script's own. The empty
    // package_locks keeps the real machine's locks out of the test. After "shift 5" the command
    // sees its own arguments from $1 on: install_packages "$1" gets the mode and not the script's
    // path.
    const QString setup = QStringLiteral(
        "source \"$1\"; packages_file=$2; policy_rc_d=$3; systemd_run_dir=$4; init_root=$5; "
        "package_locks=(); shift 5; ");
    QProcess script;
    script.setProcessEnvironment(environment());
    script.start(QStandardPaths::findExecutable(QStringLiteral("bash")),
                 QStringList{QStringLiteral("-c"), setup + command, QStringLiteral("setup"),
                             QStringLiteral(SITELARK_SETUP_SCRIPT),
                             m_dir.file(QStringLiteral("packages.txt")), policy(),
                             m_dir.file(QStringLiteral("run-systemd")),
                             m_dir.file(QStringLiteral("etc"))} +
                     arguments);
    // On a timeout this leaves run() but not the test, which then fails on its own check of the
    // exit code.
    ASSERT_TRUE(script.waitForFinished(30000));
    m_exitCode = script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    m_out = script.readAllStandardOutput();
    m_err = script.readAllStandardError();
}

// The line of the apt-get log that installs, or an empty one.
QByteArray installLine(const QByteArray &aptLog)
{
    // The spaces around the word matter: they match the subcommand and not a part of some other
    // word. The line comes back without its newline, so callers can compare its end.
    for (const QByteArray &line : aptLog.split('\n'))
        if (line.contains(" install "))
            return line;
    return {};
}

} // namespace

TEST(SetupScript, AsksAptOnlyForWhatItsModeNeedsAndIsMissing)
{
    struct Case
    {
        const char *mode;
        QStringList there;
        const char *asked; // nullptr: apt-get is not called
    };
    // The modes build on each other: "package" adds its section to that of "run", and "test" adds
    // its own to both. With cmake and nginx there, "test" asks for the other three of its five, in
    // the order of the list.
    const Case cases[] = {
        {"run", {}, "cmake qt6-base-dev"},
        {"package", {}, "cmake qt6-base-dev dpkg-dev"},
        {"test", {}, "cmake qt6-base-dev dpkg-dev nginx tinyproxy"},
        {"test",
         {QStringLiteral("cmake"), QStringLiteral("nginx")},
         "qt6-base-dev dpkg-dev tinyproxy"},
        {"run", {QStringLiteral("cmake"), QStringLiteral("qt6-base-dev")}, nullptr},
    };
    for (const Case &c : cases) {
        FakeMachine machine;
        for (const QString &package : c.there)
            machine.installed(package);
        // All five can be installed in each case, so a package the script should not ask for would
        // show up in the log and not as an error from the fake.
        for (const char *package : {"cmake", "qt6-base-dev", "dpkg-dev", "nginx", "tinyproxy"})
            machine.available(QString::fromLatin1(package), {});
        machine.run(QStringLiteral("install_packages \"$1\""), {QString::fromLatin1(c.mode)});
        SCOPED_TRACE(testing::Message() << c.mode << " with " << c.there.join(' ').toStdString());
        EXPECT_EQ(machine.exitCode(), 0) << machine.err().constData();
        const QByteArray log = machine.log("apt.log");
        if (!c.asked) {
            EXPECT_EQ(log, QByteArray());
            continue;
        }
        // The package lists have to be refreshed before anything is installed, so the log must
        // begin with the update. Both calls carry the lock timeout, which makes apt itself wait if
        // another program takes the lock after the script's own check.
        EXPECT_TRUE(
            log.startsWith("DEBIAN_FRONTEND=noninteractive -o DPkg::Lock::Timeout=900 update"))
            << log.constData();
        // Comparing the end of the line fixes the whole list of packages: one too many, one
        // missing or another order fails.
        EXPECT_TRUE(installLine(log).endsWith("install -y -qq --no-install-recommends " +
                                              QByteArray(c.asked)))
            << log.constData();
    }
}

TEST(SetupScript, GetsRootThroughSudoOrPrintsTheLineToRun)
{
    FakeMachine withSudo;
    withSudo.asUser(true);
    withSudo.available(QStringLiteral("cmake"), {});
    withSudo.available(QStringLiteral("qt6-base-dev"), {});
    withSudo.run(QStringLiteral("install_packages run"));
    EXPECT_EQ(withSudo.exitCode(), 0) << withSudo.err().constData();
    // The variable is set through env behind sudo, since sudo by default does not pass on the
    // caller's environment.
    EXPECT_TRUE(withSudo.log("sudo.log")
                    .contains("env DEBIAN_FRONTEND=noninteractive apt-get -o "
                              "DPkg::Lock::Timeout=900 install -y -qq "
                              "--no-install-recommends cmake qt6-base-dev"))
        << withSudo.log("sudo.log").constData();
    // 101 is the status by which a policy-rc.d forbids an action. Seeing it here means the file
    // was in place and executable when apt-get ran.
    EXPECT_TRUE(withSudo.log("apt.log").contains("policy 101")) << "its policy written as root";

    FakeMachine noSudo;
    noSudo.asUser(false);
    // With cmake there, the printed line must name just the four that are missing.
    noSudo.installed(QStringLiteral("cmake"));
    noSudo.run(QStringLiteral("install_packages test"));
    EXPECT_EQ(noSudo.exitCode(), 1);
    EXPECT_TRUE(noSudo.err().contains("there is no sudo here")) << noSudo.err().constData();
    // The newlines on both sides require the command to stand on a line of its own, ready to be
    // copied.
    EXPECT_TRUE(noSudo.err().contains(
        "\napt-get install --no-install-recommends qt6-base-dev dpkg-dev nginx tinyproxy\n"))
        << noSudo.err().constData();
    EXPECT_EQ(noSudo.log("apt.log"), QByteArray()) << "nothing tried";
}

namespace {

// nginx, whose service comes with nginx-common, tinyproxy, and a package with a static unit and
// a template, all available; their units enabled as their maintainer scripts leave them.
void offerServers(FakeMachine &machine)
{
    // nginx itself has no unit or init script; they come with nginx-common, which the list does
    // not name. The script finds the service only if it looks at all that was newly installed and
    // not just at what it asked for.
    machine.available(QStringLiteral("nginx"), "/usr/sbin/nginx\n", "nginx-common\n");
    machine.available(QStringLiteral("nginx-common"),
                      "/lib/systemd/system/nginx.service\n/etc/init.d/nginx\n/etc/nginx\n");
    machine.available(QStringLiteral("tinyproxy"),
                      "/usr/bin/tinyproxy\n/lib/systemd/system/tinyproxy.service\n"
                      "/etc/init.d/tinyproxy\n");
    // Neither of these may show up among the changes: a static unit has nothing to disable, and a
    // template is no service until it is given an instance name.
    machine.available(QStringLiteral("helper"), "/usr/lib/systemd/system/helper.service\n"
                                                "/usr/lib/systemd/system/helper@.service\n");
    machine.unit(QStringLiteral("nginx.service"), "enabled");
    machine.unit(QStringLiteral("tinyproxy.service"), "enabled");
    machine.unit(QStringLiteral("helper.service"), "static");
    machine.initScript(QStringLiteral("nginx"));
    machine.initScript(QStringLiteral("tinyproxy"));
    machine.packageList("[run]\ncmake\n[test]\nnginx\ntinyproxy\nhelper\n");
    machine.installed(QStringLiteral("cmake"));
}

// The lines of the service log that change or stop a service, in order.
QByteArrayList serviceChanges(const QByteArray &log)
{
    // The fakes for systemctl, update-rc.d and invoke-rc.d share one log, so the order between a
    // disable and the stop after it can be checked. Questions are left out, as how often the
    // script asks does not matter.
    QByteArrayList changes;
    for (const QByteArray &line : log.split('\n'))
        if (!line.isEmpty() && !line.startsWith("is-enabled"))
            changes << line;
    return changes;
}

} // namespace

TEST(SetupScript, LeavesTheServicesOfWhatItInstalledDisabledAndStopped)
{
    struct Case
    {
        const char *name;
        bool booted;
        bool tinyproxyThere; // installed and enabled by the user before
        bool systemctl;
        QByteArrayList changes;
    };
    // With systemd running, "disable --now" also stops the service. Without it, systemctl can only
    // change what starts at boot, so a separate stop through invoke-rc.d has to follow. Without
    // systemctl, update-rc.d does the disabling. A tinyproxy that was there before is enabled as
    // well, yet must not appear in the log.
    const Case cases[] = {
        {"under systemd",
         true,
         false,
         true,
         {"--quiet disable --now nginx.service", "--quiet disable --now tinyproxy.service"}},
        {"without systemd running",
         false,
         false,
         true,
         {"--quiet disable nginx.service", "invoke-rc.d --quiet nginx stop",
          "--quiet disable tinyproxy.service", "invoke-rc.d --quiet tinyproxy stop"}},
        {"a service the user had is left alone",
         true,
         true,
         true,
         {"--quiet disable --now nginx.service"}},
        {"System V only",
         false,
         false,
         false,
         {"update-rc.d nginx disable", "invoke-rc.d --quiet nginx stop",
          "update-rc.d tinyproxy disable", "invoke-rc.d --quiet tinyproxy stop"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine;
        offerServers(machine);
        if (c.booted)
            machine.bootedWithSystemd();
        if (c.tinyproxyThere)
            machine.installed(QStringLiteral("tinyproxy"),
                              "/lib/systemd/system/tinyproxy.service\n/etc/init.d/tinyproxy\n");
        if (!c.systemctl) {
            machine.withoutSystemctl();
            // With no systemctl to ask, the start links are what shows that a service is enabled.
            // They sit in two different run levels, so looking in just one folder would miss a
            // service.
            machine.bootLink(QStringLiteral("rc2.d/S01nginx"));
            machine.bootLink(QStringLiteral("rc3.d/S01tinyproxy"));
        }
        machine.run(QStringLiteral("install_packages test"));
        EXPECT_EQ(machine.exitCode(), 0) << machine.err().constData();
        // Makes sure that the dependency really came along; without it the nginx lines below would
        // have no source.
        EXPECT_TRUE(machine.isInstalled(QStringLiteral("nginx-common")));
        EXPECT_EQ(serviceChanges(machine.log("systemctl.log")), c.changes)
            << machine.log("systemctl.log").constData();
        EXPECT_TRUE(machine.out().contains("Left disabled and stopped"))
            << machine.out().constData();
    }
}

TEST(SetupScript, DisablesTheTargetsThatWouldStartAClusterAtBoot)
{
    // As Ceph's packages leave them: the targets enabled, the daemons' templates not.
    for (const bool booted : {true, false}) {
        SCOPED_TRACE(booted ? "under systemd" : "without systemd running");
        FakeMachine machine;
        // The second target is in a package that only comes along as a dependency, as with
        // nginx-common above.
        machine.available(QStringLiteral("ceph-osd"),
                          "/lib/systemd/system/ceph-osd.target\n"
                          "/lib/systemd/system/ceph-osd@.service\n",
                          "ceph-base\n");
        machine.available(QStringLiteral("ceph-base"), "/lib/systemd/system/ceph.target\n"
                                                       "/lib/systemd/system/ceph-crash.service\n");
        machine.unit(QStringLiteral("ceph-osd.target"), "enabled");
        machine.unit(QStringLiteral("ceph.target"), "enabled");
        // Already disabled, so it must be left out of the changes.
        machine.unit(QStringLiteral("ceph-crash.service"), "disabled");
        machine.packageList("[run]\n[test]\nceph-osd\n");
        if (booted)
            machine.bootedWithSystemd();
        machine.run(QStringLiteral("install_packages test"));
        EXPECT_EQ(machine.exitCode(), 0) << machine.err().constData();
        const QByteArray how = booted ? "--quiet disable --now " : "--quiet disable ";
        // These packages bring no init scripts, so even without systemd running no invoke-rc.d
        // stop may follow the two disable lines.
        EXPECT_EQ(serviceChanges(machine.log("systemctl.log")),
                  QByteArrayList({how + "ceph-osd.target", how + "ceph.target"}))
            << machine.log("systemctl.log").constData();
    }
}

TEST(SetupScript, RefusesServiceStartsWhileItInstallsAndKeepsTheMachinesOwnPolicy)
{
    const QByteArray own = "#!/bin/sh\n# the machine's own\nexit 0\n";
    struct Case
    {
        const char *name;
        QByteArray before; // empty: no policy-rc.d
        bool aptFails;
        const char *seen; // what apt-get's start of a service was told
        QByteArray after;
    };
    // The last case turns on the marker line. That policy would allow starts, so taking it for the
    // machine's own would give "policy 0" and leave the file in place. Recognised as a leftover,
    // it is replaced during the install, giving "policy 101", and gone afterwards.
    const Case cases[] = {
        {"none before", {}, false, "policy 101", {}},
        {"none before, apt fails", {}, true, "policy 101", {}},
        {"the machine's own", own, false, "policy 0", own},
        {"one a killed run left",
         "#!/bin/sh\n# Written by the SITELARK set-up script while it installs packages.\nexit 0\n",
         false,
         "policy 101",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine;
        offerServers(machine);
        machine.bootedWithSystemd();
        if (!c.before.isEmpty()) {
            QFile file(machine.policy());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.before);
            file.close();
            // The fake apt-get asks the policy only if it is executable; otherwise it logs "no
            // policy" and the case would test nothing.
            file.setPermissions(file.permissions() | QFile::ExeOwner);
        }
        if (c.aptFails)
            machine.aptFails();
        machine.run(QStringLiteral("install_packages test"));
        EXPECT_TRUE(machine.log("apt.log").contains(c.seen)) << machine.log("apt.log").constData();
        QFile after(machine.policy());
        EXPECT_EQ(after.exists(), !c.after.isEmpty());
        // Opening fails where no file is expected, and the check above has already covered that,
        // so the content is compared only when there is some.
        if (after.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(after.readAll(), c.after);
        }
        // The script has to pass on apt-get's own status, 100, and not one of its own.
        EXPECT_EQ(machine.exitCode(), c.aptFails ? 100 : 0);
        if (c.aptFails) {
            EXPECT_TRUE(machine.err().contains("Installing the Debian packages failed"));
        }
        // Holds for a failed install too, because the fake has put the packages in place before it
        // fails.
        EXPECT_TRUE(machine.log("systemctl.log").contains("disable --now nginx.service"))
            << "what was installed is disabled either way";
    }
}

TEST(SetupScript, PackageListErrorsNameTheLine)
{
    const struct
    {
        QByteArray list;
        const char *error;
    } cases[] = {
        {"# packages\ncmake\n[run]\n",
         "packages.txt:2: cmake comes before any [run], [package] or [test] section"},
        {"[run]\ncmake\n\n[extras]\nfoo\n", "packages.txt:4: unknown section [extras]"},
    };
    for (const auto &c : cases) {
        FakeMachine machine;
        machine.packageList(c.list);
        machine.run(QStringLiteral("install_packages run"));
        EXPECT_NE(machine.exitCode(), 0);
        EXPECT_TRUE(machine.err().contains(c.error)) << machine.err().constData();
        // The list has to be read in full before apt-get is called, even for the update.
        EXPECT_EQ(machine.log("apt.log"), QByteArray());
    }
}

TEST(SetupScript, ProjectListEachModeTakesTheSectionsOfTheModesBelowIt)
{
    FakeMachine machine;
    // Reads the project's real list, found from the script's own path, in place of the machine's.
    // The "===" lines mark where one mode's packages end.
    machine.run(QStringLiteral("packages_file=$(dirname \"$1\")/../debian-packages.txt; "
                               "for mode in run package test; do listed_packages $mode; echo ===; "
                               "done"),
                {QStringLiteral(SITELARK_SETUP_SCRIPT)});
    ASSERT_EQ(machine.exitCode(), 0) << machine.err().constData();
    QList<QByteArrayList> modes;
    // Splitting at a single '=' turns each marker into empty pieces, which the check below drops.
    // This works because a Debian package name cannot contain that character.
    for (const QByteArray &list : machine.out().split('=')) {
        if (!list.trimmed().isEmpty())
            modes << list.trimmed().split('\n');
    }
    // Must stop the test on failure, as the next line indexes all three lists.
    ASSERT_EQ(modes.size(), 3);
    const QByteArrayList &run = modes[0], &package = modes[1], &test = modes[2];
    EXPECT_TRUE(run.contains("qt6-base-dev"));
    EXPECT_TRUE(package.contains("dpkg-dev"));
    EXPECT_TRUE(test.contains("lintian"));
    // Larger and, by the loops below, containing the smaller list: each mode really adds something
    // and loses nothing.
    EXPECT_GT(package.size(), run.size());
    EXPECT_GT(test.size(), package.size());
    for (const QByteArray &name : run)
        EXPECT_TRUE(package.contains(name)) << name.constData();
    for (const QByteArray &name : package)
        EXPECT_TRUE(test.contains(name)) << name.constData();
    for (const QByteArray &name : test)
        EXPECT_EQ(test.count(name), 1) << name.constData() << " listed twice";
}

TEST(SetupScript, StopsBeforeAnyWorkOnAWrongModeOrWithoutADisplay)
{
    const struct
    {
        const char *mode;
        int exitCode;
        const char *error;
    } cases[] = {
        {"bogus", 2, "usage: "},
        {"run", 1, "sitelark needs an X display and DISPLAY is not set"},
    };
    for (const auto &c : cases) {
        FakeMachine machine;
        // Here the script is run as a program and not just sourced, so its own handling of the
        // mode is what is tested. PATH still holds only bin/, so if it went too far it would meet
        // the fake apt-get and leave a log.
        machine.run(QStringLiteral("bash \"$1\" \"$2\""),
                    {QStringLiteral(SITELARK_SETUP_SCRIPT), QString::fromLatin1(c.mode)});
        // 2 is for a wrong call and 1 for a machine that cannot do what was asked. "run" gets that
        // far because its mode is valid and the environment has no DISPLAY.
        EXPECT_EQ(machine.exitCode(), c.exitCode) << c.mode;
        EXPECT_TRUE(machine.err().contains(c.error)) << machine.err().constData();
        EXPECT_EQ(machine.log("apt.log"), QByteArray()) << "nothing installed";
    }
}
