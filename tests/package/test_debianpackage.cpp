// The Debian package, packed from this build folder: its files and fields, lintian and the
// desktop's validators; and, as root, installed with apt, started, and removed without a trace.
#include "peers.h"
#include "tempdir.h"
#include "xdghomes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString Version = QStringLiteral(SITELARK_VERSION);
const QString AppId = QStringLiteral("org.example.sitelark");

struct Outcome
{
    int exitCode = -1;
    QByteArray out, err;
};

// Runs a program to its end; a program that does not end in time, or crashes, has exit code -1.
Outcome run(const QString &program, const QStringList &arguments,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Outcome outcome;
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        outcome.err =
            (program + QStringLiteral(" did not finish: ") + process.errorString()).toUtf8();
        return outcome;
    }
    outcome.exitCode = process.exitCode();
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray gunzip(const QString &path)
{
    return run(QStringLiteral("gzip"), {QStringLiteral("-dc"), path}).out;
}

// The package packed from this build folder into a temporary folder of its own (readable by
// apt's sandbox user), and its files unpacked there.
class BuiltPackage
{
public:
    BuiltPackage()
    {
        QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ReadOther |
                                                QFile::ExeOther | QFile::ReadGroup |
                                                QFile::ExeGroup);
        const Outcome packed =
            run(QStringLiteral(SITELARK_CPACK),
                {QStringLiteral("--config"), QStringLiteral(SITELARK_CPACK_CONFIG),
                 QStringLiteral("-B"), m_dir.path()});
        const QStringList debs =
            QDir(m_dir.path()).entryList({QStringLiteral("sitelark_*.deb")}, QDir::Files);
        if (packed.exitCode != 0 || debs.size() != 1) {
            m_error = QStringLiteral("cpack made no package:\n") +
                      QString::fromUtf8(packed.out + packed.err);
            return;
        }
        m_deb = m_dir.file(debs.first());
        const Outcome unpacked =
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, root()});
        if (unpacked.exitCode != 0)
            m_error = QStringLiteral("dpkg-deb -x failed: ") + QString::fromUtf8(unpacked.err);
    }

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    const QString &deb() const { return m_deb; }
    // The folder the package's files are unpacked in, as they would be in "/".
    QString root() const { return m_dir.file(QStringLiteral("root")); }
    QString field(const char *name) const
    {
        return QString::fromUtf8(run(QStringLiteral("dpkg-deb"),
                                     {QStringLiteral("-f"), m_deb, QString::fromLatin1(name)})
                                     .out.trimmed());
    }

private:
    TempDir m_dir;
    QString m_deb, m_error;
};

// What the package must hold, with each file's permissions: everything under /usr.
QStringList expectedFiles()
{
    const QString file = QStringLiteral("-rw-r--r-- ");
    QStringList files{
        QStringLiteral("-rwxr-xr-x /usr/bin/sitelark"),
        file + QStringLiteral("/usr/share/sitelark/sitelark.hlp"),
        file + QStringLiteral("/usr/share/sitelark/sitelark.ini"),
        file + QStringLiteral("/usr/share/applications/") + AppId + QStringLiteral(".desktop"),
        file + QStringLiteral("/usr/share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"),
        file + QStringLiteral("/usr/share/man/man1/sitelark.1.gz"),
        file + QStringLiteral("/usr/share/doc/sitelark/copyright"),
        file + QStringLiteral("/usr/share/doc/sitelark/changelog.gz"),
        file + QStringLiteral("/usr/share/lintian/overrides/sitelark"),
        file + QStringLiteral("/usr/share/icons/hicolor/scalable/apps/sitelark.svg"),
    };
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        files << file +
                     QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/sitelark.png").arg(size);
    files.sort();
    return files;
}

} // namespace

TEST(DebianPackage, HoldsTheProgramAndItsFilesOwnedByRootUnderUsr)
{
    const BuiltPackage package;
    ASSERT_TRUE(package.ok()) << package.error().toStdString();
    const Outcome listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), package.deb()});
    ASSERT_EQ(listing.exitCode, 0) << listing.err.constData();
    QStringList files;
    for (const QByteArray &line : listing.out.trimmed().split('\n')) {
        // "-rw-r--r-- root/root 332 2026-12-25 01:18 ./usr/share/..."
        const QStringList words =
            QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_EQ(words.size(), 6) << line.constData();
        const QString path = words[5].mid(1);
        EXPECT_EQ(words[1], QStringLiteral("root/root")) << line.constData();
        EXPECT_TRUE(path.startsWith(QStringLiteral("/usr/"))) << line.constData();
        if (words[0].startsWith(QLatin1Char('d')))
            EXPECT_EQ(words[0], QStringLiteral("drwxr-xr-x")) << line.constData();
        else
            files << words[0] + QLatin1Char(' ') + path;
    }
    files.sort();
    EXPECT_EQ(files.join(QLatin1Char('\n')).toStdString(),
              expectedFiles().join(QLatin1Char('\n')).toStdString());
}

TEST(DebianPackage, FieldsNameTheMaintainerTheSectionAndTheComputedDependencies)
{
    const BuiltPackage package;
    ASSERT_TRUE(package.ok()) << package.error().toStdString();
    const QString architecture = QString::fromUtf8(
        run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).out.trimmed());
    const struct
    {
        const char *field;
        QString value;
    } fields[] = {
        {"Package", QStringLiteral("sitelark")},
        {"Version", Version},
        {"Architecture", architecture},
        {"Maintainer", QStringLiteral("SITELARK team <developers@sitelark.example.org>")},
        {"Section", QStringLiteral("web")},
        {"Priority", QStringLiteral("optional")},
    };
    for (const auto &f : fields)
        EXPECT_EQ(package.field(f.field).toStdString(), f.value.toStdString()) << f.field;
    EXPECT_EQ(QFileInfo(package.deb()).fileName(),
              QStringLiteral("sitelark_%1_%2.deb").arg(Version, architecture));
    // From the libraries the program links, with their versions, and what it needs besides:
    // the fonts, and libsecret, which QtKeychain loads only at run time.
    const QString depends = package.field("Depends");
    for (const char *needed :
         {"libc6 (>= ", "libqt6core6 (>= ", "libqt6widgets6 (>= ", "libssl3 (>= ",
          "libqt6keychain1 (>= ", "fonts-liberation", "libsecret-1-0"})
        EXPECT_TRUE(depends.contains(QLatin1String(needed)))
            << needed << " in " << depends.toStdString();
    EXPECT_FALSE(package.field("Description").isEmpty());
}

TEST(DebianPackage, ChangelogReleaseAndManualPageNameThePackagesVersion)
{
    const BuiltPackage package;
    ASSERT_TRUE(package.ok()) << package.error().toStdString();
    const QString root = package.root();
    const QByteArray changelog =
        gunzip(root + QStringLiteral("/usr/share/doc/sitelark/changelog.gz"));
    EXPECT_TRUE(changelog.startsWith("sitelark (" + Version.toUtf8() + ") "))
        << changelog.left(80).constData();
    const QByteArray metainfo = readFile(root + QStringLiteral("/usr/share/metainfo/") + AppId +
                                         QStringLiteral(".metainfo.xml"));
    const QRegularExpressionMatch release =
        QRegularExpression(QStringLiteral("<release version=\"([^\"]*)\""))
            .match(QString::fromUtf8(metainfo));
    EXPECT_EQ(release.captured(1), Version) << "the newest release comes first";
    const QByteArray page = gunzip(root + QStringLiteral("/usr/share/man/man1/sitelark.1.gz"));
    const QRegularExpressionMatch title =
        QRegularExpression(QStringLiteral("^\\.TH SITELARK 1 \\S+ \"SITELARK ([^\"]*)\""),
                           QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(page));
    EXPECT_EQ(title.captured(1), Version);
}

TEST(DebianPackage, PassesLintianAndTheDesktopAppStreamAndManualPageChecks)
{
    const BuiltPackage package;
    ASSERT_TRUE(package.ok()) << package.error().toStdString();
    const Outcome lintian =
        run(QStringLiteral("lintian"),
            {QStringLiteral("--fail-on"), QStringLiteral("error,warning"), package.deb()});
    QByteArrayList findings;
    for (const QByteArray &line : (lintian.out + lintian.err).split('\n'))
        if (line.startsWith("E:") || line.startsWith("W:"))
            findings << line;
    EXPECT_EQ(findings.join('\n').toStdString(), "");
    EXPECT_EQ(lintian.exitCode, 0) << lintian.err.constData();

    const QString root = package.root();
    EXPECT_EQ(XdgHomes::validate(root + QStringLiteral("/usr/share/applications/") + AppId +
                                 QStringLiteral(".desktop"))
                  .toStdString(),
              "");
    // The metadata beside the desktop entry it launches, as installed.
    const Outcome appstream =
        run(QStringLiteral("appstreamcli"),
            {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), root});
    EXPECT_EQ(appstream.exitCode, 0) << appstream.out.constData() << appstream.err.constData();
    // man passes -ww to groff with --warnings=w: every warning groff knows.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    const Outcome page =
        run(QStringLiteral("man"),
            {QStringLiteral("--warnings=w"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
             QStringLiteral("-l"), root + QStringLiteral("/usr/share/man/man1/sitelark.1.gz")},
            environment);
    EXPECT_EQ(page.exitCode, 0);
    EXPECT_EQ(page.err.toStdString(), "");
    EXPECT_TRUE(page.out.contains("EXIT STATUS"));
}

namespace {

// The package's state in dpkg's database: empty when dpkg has never heard of it.
QString packageStatus()
{
    return QString::fromUtf8(run(QStringLiteral("dpkg-query"),
                                 {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Status}"),
                                  QStringLiteral("sitelark")})
                                 .out.trimmed());
}

Outcome apt(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    return run(QStringLiteral("apt-get"),
               QStringList{QStringLiteral("-y"), QStringLiteral("-q"), QStringLiteral("-o"),
                           QStringLiteral("DPkg::Lock::Timeout=120")} +
                   arguments,
               environment);
}

// The packages other than sitelark that an apt rehearsal would install ("Inst NAME ...").
QStringList installedBesides(const QByteArray &rehearsal)
{
    QStringList others;
    for (const QByteArray &line : rehearsal.split('\n'))
        if (line.startsWith("Inst ") && !line.startsWith("Inst sitelark "))
            others << QString::fromUtf8(line.split(' ').value(1));
    return others;
}

// The package installed with apt for the object's life, by root (CI's machine is a throwaway
// one), where no sitelark package of anybody's is there already. Tests take
// turns through a lock, so that one never removes what another is trying.
class InstalledPackage
{
public:
    explicit InstalledPackage(const QString &deb)
    {
        m_lock = ::open("/run/lock/sitelark-package-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0) {
            m_error = QStringLiteral("cannot take /run/lock/sitelark-package-test.lock");
            return;
        }
        const QString status = packageStatus();
        if (!status.isEmpty() && status != QLatin1String("not-installed")) {
            m_skip = QStringLiteral("a sitelark package is on this machine already (") + status +
                     QStringLiteral("): left alone");
            return;
        }
        // Offline: whatever the package needs must be here already (debian-packages.txt), as
        // apt's rehearsal shows.
        const QStringList install{QStringLiteral("--no-install-recommends"),
                                  QStringLiteral("install"), deb};
        const Outcome rehearsal = apt(QStringList{QStringLiteral("--simulate")} + install);
        const QStringList fetched = installedBesides(rehearsal.out);
        if (rehearsal.exitCode != 0 || !fetched.isEmpty()) {
            m_error = QStringLiteral("apt would also install ") + fetched.join(QLatin1Char(' ')) +
                      QLatin1Char('\n') + QString::fromUtf8(rehearsal.out + rehearsal.err);
            return;
        }
        const Outcome installed = apt(install);
        m_installed = packageStatus() == QLatin1String("installed");
        if (installed.exitCode != 0 || !m_installed)
            m_error = QStringLiteral("apt-get install failed:\n") +
                      QString::fromUtf8(installed.out + installed.err);
    }
    ~InstalledPackage()
    {
        if (m_installed)
            remove();
        if (m_lock >= 0)
            ::close(m_lock);
    }
    InstalledPackage(const InstalledPackage &) = delete;
    InstalledPackage &operator=(const InstalledPackage &) = delete;

    // Why the package was not installed, when a test may not install it.
    const QString &skip() const { return m_skip; }
    bool ok() const { return m_installed && m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    // What dpkg says the package put on the disk.
    QStringList files() const
    {
        return QString::fromUtf8(
                   run(QStringLiteral("dpkg"), {QStringLiteral("-L"), QStringLiteral("sitelark")})
                       .out)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Removes it as a user would; empty when that worked, else apt's words.
    QString remove()
    {
        const Outcome removed = apt({QStringLiteral("remove"), QStringLiteral("sitelark")});
        m_installed = packageStatus() == QLatin1String("installed");
        return removed.exitCode == 0 && !m_installed ? QString()
                                                     : QString::fromUtf8(removed.out + removed.err);
    }

private:
    int m_lock = -1;
    bool m_installed = false;
    QString m_skip, m_error;
};

// A user's environment with HOME in `home`: no XDG folder of the caller's, a private runtime
// folder, no display.
QProcessEnvironment userEnvironment(const TempDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    const QString runtime = home.mkdir(QStringLiteral("runtime"));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Starts the installed program with `arguments` as that user; waits until it ends, or until its
// window has started (the settings file of its first start is there) and still runs a while
// later. True when it ended by itself.
bool endsByItself(const TempDir &home, const QStringList &arguments)
{
    QProcess program;
    program.setProcessEnvironment(userEnvironment(home));
    program.start(QStringLiteral("/usr/bin/sitelark"), arguments);
    const QString settings = home.file(QStringLiteral(".config/sitelark/sitelark.ini"));
    const bool settled = QTest::qWaitFor(
        [&] { return program.state() == QProcess::NotRunning || QFileInfo::exists(settings); },
        60000);
    EXPECT_TRUE(settled) << "the program neither ended nor started its window";
    if (program.state() != QProcess::NotRunning)
        program.waitForFinished(3000);
    const bool ended = program.state() == QProcess::NotRunning;
    program.kill();
    program.waitForFinished();
    return ended;
}

// Of the files and folders dpkg listed, those still there: a folder is left to the packages
// that share it, anything else is left behind.
QStringList leftBehind(const QStringList &listed)
{
    QStringList left;
    for (const QString &path : listed) {
        const QFileInfo info(path);
        if (path == QLatin1String("/.") || (!info.exists() && !info.isSymLink()))
            continue;
        if (info.isDir() && !info.isSymLink() &&
            run(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), path}).exitCode == 0)
            continue;
        left << path;
    }
    return left;
}

// The package packed and installed for each test, or the test skipped where it may not install.
class InstalledDebianPackage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Said before anything is packed: packing writes into the build folder, which a user
        // other than its owner may not.
        if (::geteuid() != 0)
            GTEST_SKIP() << "installing a package needs root (CI's throwaway machine runs the "
                            "tests as root)";
        m_package = std::make_unique<BuiltPackage>();
        ASSERT_TRUE(m_package->ok()) << m_package->error().toStdString();
        m_installed = std::make_unique<InstalledPackage>(m_package->deb());
        if (!m_installed->skip().isEmpty())
            GTEST_SKIP() << m_installed->skip().toStdString();
        ASSERT_TRUE(m_installed->ok()) << m_installed->error().toStdString();
    }
    // Removed before the package's folder goes.
    void TearDown() override { m_installed.reset(); }

    InstalledPackage &installed() { return *m_installed; }

private:
    std::unique_ptr<BuiltPackage> m_package;
    std::unique_ptr<InstalledPackage> m_installed;
};

} // namespace

TEST_F(InstalledDebianPackage, TheWindowKeepsItsSettingsInTheHomeAndRemovalLeavesNothing)
{
    const QStringList files = installed().files();
    EXPECT_TRUE(files.contains(QStringLiteral("/usr/bin/sitelark")));

    TempDir home;
    EXPECT_FALSE(endsByItself(home, {})) << "the window runs until it is closed";
    const QString folder = home.file(QStringLiteral(".config/sitelark"));
    EXPECT_EQ(home.read(QStringLiteral(".config/sitelark/sitelark.ini")),
              readFile(QStringLiteral("/usr/share/sitelark/sitelark.ini")))
        << "made from the packaged default";
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    for (const char *beside : {"/usr/bin/sitelark.ini", "/usr/bin/sitelark.key"})
        EXPECT_FALSE(QFileInfo::exists(QString::fromLatin1(beside))) << beside;

    ASSERT_EQ(installed().remove().toStdString(), "");
    EXPECT_EQ(leftBehind(files).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral(".config/sitelark/sitelark.ini"))))
        << "the user's settings stay theirs";
}

namespace {

Outcome installedProgram(const QStringList &arguments, const TempDir &home)
{
    return run(QStringLiteral("/usr/bin/sitelark"), arguments, userEnvironment(home));
}

} // namespace

TEST_F(InstalledDebianPackage, TheCommandLineTellsItsVersionAndGetsAPageWithoutADisplay)
{
    TempDir home;
    ASSERT_TRUE(endsByItself(home, {QStringLiteral("--version")})) << "--version opened the window";
    const Outcome version = installedProgram({QStringLiteral("--version")}, home);
    EXPECT_EQ(version.exitCode, 0) << version.err.constData();
    EXPECT_EQ(version.out, "sitelark " + Version.toUtf8() + "\n");

    Peers peers;
    ASSERT_TRUE(peers.ok()) << peers.error().toStdString();
    QFile page(peers.documentRoot() + QStringLiteral("/page.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<p>published</p>\n");
    page.close();
    const QString local = home.file(QStringLiteral("site/page.htm"));
    home.write(QStringLiteral("site/page.htm"), "old\n");
    const struct
    {
        const char *path;
        int exitCode;
        QByteArray content; // of the local file afterwards
    } gets[] = {{"missing.htm", 1, "old\n"}, {"page.htm", 0, "<p>published</p>\n"}};
    for (const auto &get : gets) {
        const Outcome got = installedProgram(
            {QStringLiteral("get"), peers.baseUrl() + QLatin1String(get.path), local}, home);
        EXPECT_EQ(got.exitCode, get.exitCode) << get.path << ": " << got.err.constData();
        EXPECT_EQ(readFile(local), get.content) << get.path;
    }
    const QString settings = QStringLiteral(".config/sitelark/sitelark.ini");
    EXPECT_FALSE(QFileInfo::exists(home.file(settings)))
        << "the command line reads the settings and never writes them, not even a first copy";

    // The settings it reads are the ones in that HOME: their proxy carries the next get.
    const QByteArray proxy = "[Proxy Configuration]\nUseProxy=1\nProxyHost=127.0.0.1\nPort=" +
                             QByteArray::number(peers.proxyPort()) + "\n";
    home.write(settings, proxy);
    QFile::remove(local);
    const Outcome proxied = installedProgram(
        {QStringLiteral("get"), peers.baseUrl() + QStringLiteral("page.htm?proxied"), local}, home);
    EXPECT_EQ(proxied.exitCode, 0) << proxied.err.constData();
    EXPECT_EQ(readFile(local), "<p>published</p>\n");
    const QByteArray forwarded = readFile(peers.proxyLog());
    EXPECT_TRUE(forwarded.contains("/page.htm?proxied")) << forwarded.constData();
    EXPECT_EQ(home.read(settings), proxy) << "read, never written";
    for (const char *beside : {"/usr/bin/sitelark.ini", "/usr/bin/sitelark.key"})
        EXPECT_FALSE(QFileInfo::exists(QString::fromLatin1(beside))) << beside;
}
