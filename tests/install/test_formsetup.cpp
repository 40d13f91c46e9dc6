// TFormSetup: the destination edit, the setup run from a medium into a destination (progress,
// the settings-file question, copy and open errors, how a failed run ends), the menu group and
// what it leaves of an earlier one, the launchers every destination gets, and the painting.
#include "install/formsetup.h"

#include "filesizelimit.h"
#include "smallvolume.h"
#include "syncwatch.h"
#include "szdd.h"
#include "tempdir.h"
#include "xdghomes.h"

#include "platform/core/winapi.h"
#include "platform/desktop/programmanager.h"
#include "platform/files/inifile.h"
#include "shared/gauge95.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The installed program writes its working folder and its arguments, one a line, where the
// test's environment says, so that a launcher started by gio shows what it ran.
const QByteArray Program = "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                           "> \"$SITELARK_TEST_RECORD\"\n";
// Contents that differ from one another, so the bytes show which medium file ended up under an
// installed name.
const QByteArray Help = "<html><body><h1 id=\"INDEX\">SiteLark help</h1></body></html>\n";
const QByteArray Settings = "[Main]\nURL=http://medium/\n";
const QByteArray ReadMe = "Read me first.\n";

// Presses Return on a box, as a user taking its default button, or Escape.
constexpr QMessageBox::StandardButton PressReturn = QMessageBox::Default;
// Default and Escape are flags, not buttons a box can hold, so as map values they cannot be
// confused with a real button. BoxAnswers turns them into key presses.
constexpr QMessageBox::StandardButton PressEscape = QMessageBox::Escape;

// Answers every message box while it lives: the button given for its object name (OK by
// default), recording what each said and, apart, its informative text.
class BoxAnswers
{
public:
    // Polls with a timer because a modal box blocks the code that opened it but still runs an
    // event loop, and that loop fires the timer.
    explicit BoxAnswers(std::map<QString, QMessageBox::StandardButton> buttons = {})
        : m_buttons(std::move(buttons))
    {
        // The connection has no receiver object; it ends with m_timer, a member, so `this` is
        // valid whenever the function runs.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Skips a box that is not up yet, and one already answered: it can still be the active
            // one on the next tick, and a second record would upset the tests that compare the
            // whole list.
            if (!box || !box->isVisible() || box == m_answered)
                return;
            // Marked before the answer is given, so a tick that comes while the click or key is
            // handled leaves the box alone.
            m_answered = box;
            seen.append(box->objectName() + ": " + box->text());
            details.append(box->informativeText());
            const auto found = m_buttons.find(box->objectName());
            // A box not in the map gets OK, so a test lists just the questions it wants answered
            // otherwise.
            const auto button = found == m_buttons.end() ? QMessageBox::Ok : found->second;
            if (button == PressReturn || button == PressEscape)
                QTest::keyClick(box, button == PressReturn ? Qt::Key_Return : Qt::Key_Escape);
            else
                box->button(button)->click();
        });
        m_timer.start(10);
    }
    // Grows together with `details`: the same index in both lists is the same box. An entry reads
    // as the object name, a colon and the text.
    QStringList seen;
    QStringList details;

private:
    std::map<QString, QMessageBox::StandardButton> m_buttons;
    QTimer m_timer;
    // Becomes null when the box is deleted, so a later box at the same address is not mistaken for
    // this one.
    QPointer<QMessageBox> m_answered;
};

// Program Manager with every command and the window's progress at the start of the group step
// written down; `refuse` makes every command fail before it reaches Program Manager.
struct ProgmanRecorder
{
    // Holds refused commands too, since a command is recorded before it is passed on.
    QStringList commands;
    QStringList progressAtConnect;
    bool refuse = false;
    // Set by a test that wants the progress noted; left empty, nothing is noted.
    std::function<QString()> progress;
    // The service that was registered before, kept to be put back by the destructor.
    DdeClientConv::Service previous;

    // Stands between the installer and the real conversation: it notes a command, then passes it
    // on. The owner is a plain pointer, so the recorder has to outlive the conversations it hands
    // out.
    struct Conversation : DdeConversation
    {
        ProgmanRecorder *owner;
        std::unique_ptr<DdeConversation> real;
        bool execute(const QByteArray &command) override
        {
            owner->commands.append(QString::fromUtf8(command));
            // With `refuse` set, the && stops before the real conversation, so nothing reaches
            // Program Manager and the installer is told of a failure.
            return !owner->refuse && real->execute(command);
        }
        bool end() override { return real->end(); }
    };

    ProgmanRecorder()
    {
        previous = DdeClientConv::registerService(
            "progman", [this](const ShortString &topic) -> std::unique_ptr<DdeConversation> {
                // Connects to the real service first. If that gives nothing, null is passed on and
                // no progress is noted, so the installer sees the same lack of a link as without
                // the recorder.
                auto real = ProgramManager::connect(topic);
                if (!real)
                    return nullptr;
                if (progress)
                    progressAtConnect.append(progress());
                auto conversation = std::make_unique<Conversation>();
                conversation->owner = this;
                conversation->real = std::move(real);
                return conversation;
            });
    }
    // Without this the service would go on calling a function that refers to a destroyed recorder.
    ~ProgmanRecorder() { DdeClientConv::registerService("progman", previous); }
};

// The commands of a full run, in order, for a destination `d` that ends with a slash: `/x/` gives
// `/x/sitelark` as program and icon. Meant for paths without quotes, which a command has to
// double.
QStringList fiveCommands(const QString &d)
{
    return {"[DeleteGroup(SiteLark)]", "[CreateGroup(SiteLark)]",
            "[AddItem(" + d + "sitelark,SiteLark," + d + "sitelark,0)]", "[CreateGroup(SiteLark)]",
            "[AddItem(" + d + "sitelark.hlp,Aide_SiteLark," + d + "sitelark.hlp,0)]"};
}

// A launcher is named after its group and its item. Other characters appear as an underscore and
// their hex code, so the underscore of Aide_SiteLark becomes `_5F` and a blank becomes `_20`.
const QString ProgramLauncher = "progman-SiteLark-SiteLark.desktop";
const QString HelpLauncher = "progman-SiteLark-Aide_5FSiteLark.desktop";

// Gives empty bytes for a file that cannot be opened, so an empty result alone does not show that
// a file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The system's own words for an errno value, so the expected text follows the machine's messages.
QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A medium whose files fail to install, and what the run must say about them.
struct FailingMedium
{
    const char *name;
    // Applied to a complete, good medium, so a case describes just what it breaks.
    std::function<void(const TempDir &medium)> spoil;
    QStringList failed;      // the installed names that fail
    const char *text;        // the box's designed text
    QString reason;          // the system's reason, or the start of ours; for a full
                             // volume the volume's own
    bool fullVolume = false; // the destination is a small file system that fills up
    // Runs under a limit of 100000 bytes for one file, which the 300010 bytes of bigProgram() go
    // beyond.
    bool fileSizeLimit = false;
};

QByteArray bigProgram()
{
    // 300000 bytes of changing content behind the 10 bytes of the script line. For i = 1 the byte
    // is 7919 >> 3 = 989, cut to its low eight bits: 221.
    QByteArray big(300000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((unsigned(i) * 7919u) >> 3); // unsigned: wraps without overflow
    return "#!/bin/sh\n" + big;
}

// The SZDD file with the expanded length its header gives changed by `delta`.
void changeLength(const QString &path, int delta)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray data = file.readAll();
    // Byte 10 is the low byte of the length. It is changed without a carry, which is enough for
    // steps of one that do not cross 255 or 0.
    data[10] = char(quint8(data[10]) + delta);
    // readAll left the position at the end; without going back the data would be appended instead
    // of replacing the old.
    file.seek(0);
    file.write(data);
}

// Gives each test its own home, menu folders, target and a good medium. A test calls open() for a
// window and run() to install, then compares the progress label, the recorded boxes, the files and
// the menu. Several windows can follow one another in a test, and they share the folders, which is
// how a second install meets the first.
class FormSetupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldHome = qgetenv("HOME");
        // The default destination lies in the home folder, so this keeps a test's install out of
        // the real one.
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("SITELARK_TEST_RECORD", QFile::encodeName(home.file("record.txt")));
        writeMedium(medium);
    }
    void TearDown() override
    {
        // The window goes first, while the environment is still the one it was opened in.
        form.reset();
        qputenv("HOME", m_oldHome);
        qunsetenv("SITELARK_TEST_RECORD");
    }

    // Kept apart from writeMedium so that a test can put another program on a medium that is
    // already written.
    static void writeMediumProgram(const TempDir &dir, const QByteArray &program)
    {
        const QString exe = dir.write("sitelark.ex_", Szdd::mscompress(program));
        ::chmod(QFile::encodeName(exe).constData(), 0755);
    }
    // Four files, two of them compressed under a name ending in an underscore. expectFailedFiles
    // counts on the number four.
    static void writeMedium(const TempDir &dir)
    {
        writeMediumProgram(dir, Program);
        dir.write("sitelark.ini", Settings);
        dir.write("sitelark.hl_", Szdd::mscompress(Help));
        dir.write("README.1ST", ReadMe);
    }

    // Can be called again in a test: the new window replaces the one before. An ASSERT in here
    // ends this function, not the test.
    void open(const QString &source)
    {
        form = std::make_unique<TFormSetup>();
        // The source is handed over with its final slash, so that file names can be put right
        // behind it.
        form->setSourceDirectory(ShortString::fromQString(source + '/'));
        // Notes the exit code instead of ending the process, so the test lives on to check it.
        form->setHalt([this](int code) { halts.append(code); });
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    template <typename T> T *child(const char *name) const
    {
        return form->findChild<T *>(QString::fromLatin1(name));
    }
    QLineEdit *edit() const { return child<QLineEdit>("RepDest"); }
    QLabel *ldd() const { return child<QLabel>("LDD"); }
    TGauge95 *gauge() const { return child<TGauge95>("Filecount"); }
    QPushButton *setUp() const { return child<QPushButton>("SetUp"); }

    // Clicks "Begin Setup" for `dest` (or what the edit shows) and waits for the run's end.
    void run(const QString &dest = QString())
    {
        // Null and empty differ here: without an argument the proposed destination stays, while an
        // empty string would be set as the text.
        if (!dest.isNull())
            edit()->setText(dest);
        QTest::mouseClick(setUp(), Qt::LeftButton);
        // A run can end in three ways: a label starting with `Setup `, as in `Setup Done` and
        // `Setup failed: `, a halt code, or the error box announced through expectErrorEnd(). None
        // of them within 30 seconds is a failure.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return ldd()->text().startsWith("Setup ") || !halts.isEmpty() ||
                       (m_endsWithError && m_errorSeen && m_errorSeen());
            },
            30000));
        QTest::qWait(20);
    }
    // Call before run() when the run is to end in an error box that leaves no `Setup ` text in the
    // label; otherwise run() would wait until its time is up.
    void expectErrorEnd(std::function<bool()> seen)
    {
        m_endsWithError = true;
        m_errorSeen = std::move(seen);
    }
    // The window as it is after a run that failed: ready for another, with the default cursor.
    void expectGivenBack() const
    {
        EXPECT_TRUE(setUp()->isVisible());
        EXPECT_TRUE(edit()->isVisible());
        EXPECT_FALSE(gauge()->isVisible());
        EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
        // The code is already 2 while the window is open, so closing it after a failure reports
        // the failure.
        EXPECT_EQ(form->exitCode(), 2);
    }
    // What the program started from launcher `name` ran: its folder, then its arguments.
    QStringList launch(const QString &name) const
    {
        const QString record = home.file("record.txt");
        // Removed first, so that a record found later comes from this launch.
        QFile::remove(record);
        // The two failure texts cannot equal an expected folder, so they appear in the comparison
        // and tell what went wrong.
        if (QProcess::execute("gio", {"launch", homes.launcherPath(name)}) != 0)
            return {"gio launch failed"};
        // gio can return before the program it started has written anything, hence the wait for
        // the file.
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(record); }, 10000))
            return {"the program did not start"};
        QTest::qWait(100); // the script closes the file after its last line
        // The record ends with a line break, so split() adds an empty last item: a folder and one
        // argument give three parts, and two stay.
        QStringList lines = QString::fromUtf8(readFile(record)).split('\n');
        lines.removeLast();
        return lines;
    }

    // An install whose menu group a later run must leave as it was; the group's files.
    std::map<QString, QByteArray> installEarlier()
    {
        // Lives for this install alone, so the commands of the earlier run do not mix with those a
        // test records later.
        ProgmanRecorder progman;
        open(medium.path());
        run(target.path() + "/earlier/");
        EXPECT_EQ(ldd()->text(), "Setup Done");
        // Maps file names to bytes, so comparing two of these maps shows a changed, missing or
        // added file.
        const auto files = homes.menuFiles();
        EXPECT_EQ(files.size(), 4u);
        return files;
    }
    void expectFailedFiles(const FailingMedium &c, const std::map<QString, QByteArray> &earlier);

    XdgHomes homes;
    // Declared before the window and so destroyed after it.
    TempDir home, medium, target;
    std::unique_ptr<TFormSetup> form;
    // Collects over the whole test; a test with several cases clears it between them.
    QList<int> halts;

private:
    QByteArray m_oldHome;
    bool m_endsWithError = false;
    std::function<bool()> m_errorSeen;
};
} // namespace

// Runs from a medium spoilt as `c` says, after an earlier install whose menu files are `earlier`.
void FormSetupTest::expectFailedFiles(const FailingMedium &c,
                                      const std::map<QString, QByteArray> &earlier)
{
    TempDir spoilt, folder;
    // The good medium comes first, because spoiling changes files that must already be there.
    writeMedium(spoilt);
    c.spoil(spoilt);
    const auto volume =
        c.fullVolume ? std::make_unique<SmallVolume>(SmallVolume::Kind::Full) : nullptr;
    const QString d = (volume ? volume->path() : folder.path()) + '/';
    ProgmanRecorder progman;
    BoxAnswers boxes;
    open(spoilt.path());
    {
        // The limit covers the run alone, so that files the test writes itself are not held to it.
        const auto limit = c.fileSizeLimit ? std::make_unique<FileSizeLimit>(100000) : nullptr;
        run(d);
    }
    QStringList seen, details;
    for (const QString &name : c.failed) {
        // The failed names are `sitelark` or `sitelark.hlp`, so one test is enough to find the
        // medium's file.
        const QString source =
            spoilt.path() + '/' + (name == "sitelark" ? "sitelark.ex_" : "sitelark.hl_");
        seen.append(QString("CopyError: ") + c.text);
        details.append(source + " => " + d + name + "\n" +
                       (volume ? reason(volume->error()) : c.reason));
    }
    EXPECT_EQ(boxes.seen, seen);
    // Fatal, because the loop below uses the same index in both lists.
    ASSERT_EQ(boxes.details.size(), details.size());
    // Only the start is compared: for a bad source the expected reason is just `It expands to `,
    // and the figures behind it are left open.
    for (int i = 0; i < details.size(); ++i)
        EXPECT_TRUE(boxes.details[i].startsWith(details[i])) << boxes.details[i].toStdString();
    // One name reads `sitelark was not installed`, two read `sitelark, sitelark.hlp were not
    // installed`.
    EXPECT_EQ(ldd()->text(), "Setup failed: " + c.failed.join(", ") +
                                 (c.failed.size() == 1 ? " was" : " were") + " not installed");
    expectGivenBack();
    // No group step at all: the earlier group stays, launching the earlier install.
    EXPECT_TRUE(progman.commands.isEmpty());
    // Compared by content: a run that failed must not have rewritten the earlier group even with
    // the same names.
    EXPECT_EQ(homes.menuFiles(), earlier);
    // The other files are installed; a failed one is not there, not even in part.
    EXPECT_EQ(readFile(d + "README.1ST"), ReadMe);
    for (const QString &name : c.failed)
        EXPECT_FALSE(QFileInfo::exists(d + name));
    // Hidden files count too, so a temporary file left behind would be noticed: one failure leaves
    // 4 - 1 = 3 files, two leave 2.
    EXPECT_EQ(QDir(d).entryList(QDir::Files | QDir::Hidden).size(), 4 - c.failed.size());
}

TEST_F(FormSetupTest, DestinationEditAlwaysEndsWithASlash)
{
    open(medium.path());
    EXPECT_EQ(edit()->text(), home.path() + "/SiteLark/");
    EXPECT_EQ(edit()->accessibleName(), "Destination Directory");
    EXPECT_EQ(ldd()->accessibleDescription(), "Progress");
    EXPECT_EQ(form->windowTitle(), "SiteLark for Windows");

    // Pasting puts in the whole text at once, so the slash has to be added on a change of text and
    // not on a key press.
    QApplication::clipboard()->setText("/apps");
    edit()->selectAll();
    edit()->paste();
    EXPECT_EQ(edit()->text(), "/apps/");

    edit()->selectAll();
    QTest::keyClick(edit(), Qt::Key_Delete);
    // Even an emptied edit keeps its slash.
    EXPECT_EQ(edit()->text(), "/");

    // Typing over the whole text goes on before the slash that was added.
    edit()->selectAll();
    // The first key gives `w/` with the cursor before the slash, so the next keys land between the
    // two and the result is `web/`, not `w/eb`.
    QTest::keyClicks(edit(), "web");
    EXPECT_EQ(edit()->text(), "web/");
}

TEST_F(FormSetupTest, RunInstallsTheRealMediumIntoTheDefaultFolderAndTheProgramStarts)
{
    const QString media = QStringLiteral(SITELARK_MEDIUM_DIR);
    ProgmanRecorder progman;
    open(media);
    // Set after open(), since it reads the window's label and gauge. It is called when the
    // installer connects for the group step.
    progman.progress = [this] {
        return ldd()->text() + " lit " + QString::number(gauge()->litBoxCount());
    };
    QStringList progress;
    QTimer watch;
    // Notes a state when it differs from the last one noted, since the timer fires many times
    // during one file.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString state = ldd()->text() + " lit " + QString::number(gauge()->litBoxCount());
        if (ldd()->text().startsWith("File ") && (progress.isEmpty() || progress.last() != state))
            progress.append(state);
    });
    // An interval of zero fires whenever the event loop has nothing else to do, so short states
    // are not missed between ticks.
    watch.start(0);
    run();
    watch.stop();

    const QString d = home.path() + "/SiteLark/";
    EXPECT_EQ(ldd()->text(), "Setup Done");
    EXPECT_FALSE(gauge()->isVisible());
    EXPECT_FALSE(setUp()->isVisible()); // a run that succeeded is not started again
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(form->exitCode(), 0);
    // The state at the group step comes last. The expected list has it once, so the timer should
    // have seen the first three files and the recorder the fourth.
    progress += progman.progressAtConnect;
    // The lit boxes fit 23 boxes shared out over 4 files and rounded down: 23 / 4 = 5.75 gives 5,
    // then 11.5 gives 11, 17.25 gives 17, and the last file gives 23.
    EXPECT_EQ(progress, QStringList({"File " + media + "/sitelark.ex_ Copying 1/4 lit 5",
                                     "File " + media + "/sitelark.ini Copying 2/4 lit 11",
                                     "File " + media + "/sitelark.hl_ Copying 3/4 lit 17",
                                     "File " + media + "/README.1ST Copying 4/4 lit 23"}));

    // Compared with == inside EXPECT_TRUE, so that a mismatch does not print two whole programs.
    EXPECT_TRUE(readFile(d + "sitelark") == Szdd::msexpand(media + "/sitelark.ex_"));
    EXPECT_TRUE(QFileInfo(d + "sitelark").isExecutable());
    EXPECT_TRUE(readFile(d + "sitelark.hlp") == Szdd::msexpand(media + "/sitelark.hl_"));
    EXPECT_EQ(readFile(d + "sitelark.ini"), readFile(media + "/sitelark.ini"));
    EXPECT_EQ(readFile(d + "README.1ST"), readFile(media + "/README.1ST"));

    EXPECT_EQ(progman.commands, fiveCommands(d));
    const QStringList launchers = homes.launchers();
    ASSERT_EQ(launchers.size(), 2);
    for (const QString &launcher : launchers) {
        const QString path = homes.launcherPath(launcher);
        EXPECT_EQ(XdgHomes::validate(path), "");
        EXPECT_EQ(XdgHomes::entryValue(path, "Icon"), "sitelark");
        // The help launcher names the program here too, because it is the program that opens the
        // help file.
        EXPECT_EQ(XdgHomes::entryValue(path, "TryExec"), d + "sitelark");
    }
    EXPECT_TRUE(QFileInfo::exists(homes.dataHome() + "/icons/hicolor/48x48/apps/sitelark.png"));
    EXPECT_TRUE(QFileInfo::exists(homes.dataHome() + "/icons/hicolor/scalable/apps/sitelark.svg"));

    // The installed program starts, as its window and as the menu's help item.
    for (const QStringList &arguments : {QStringList(), QStringList{d + "sitelark.hlp"}}) {
        QProcess program;
        program.start(d + "sitelark", arguments);
        ASSERT_TRUE(program.waitForStarted());
        // False is the good answer: the program is still running after 1.5 seconds. If it has
        // ended, its error output is shown.
        EXPECT_FALSE(program.waitForFinished(1500)) << program.readAllStandardError().toStdString();
        program.kill();
        program.waitForFinished();
    }
}

// Started without XDG_RUNTIME_DIR (a plain X session), the installer takes the runtime folder
// itself, as the program does, and Qt has nothing to warn about. Its last destination file is a
// pipe here, so the test knows when the installer is past Qt's start: it opens the pipe to read.
TEST_F(FormSetupTest, StartsWithoutARuntimeFolderWarning)
{
    TempDir tmp;
    const QByteArray pipe = QFile::encodeName(TFormSetup::lastDestinationFile());
    // The folder has to exist before a pipe can be made in it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QFile::decodeName(pipe)).absolutePath()));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The installer gets a copy of this environment without the runtime folder; the test's own
    // process keeps it.
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("TMPDIR", tmp.path());
    QProcess installer;
    installer.setProcessEnvironment(environment);
    // Sent to a file, so the output can still be read after the installer is killed.
    installer.setStandardErrorFile(tmp.file("stderr.txt"));
    installer.start(QStringLiteral(SITELARK_MEDIUM_DIR) + "/install");
    ASSERT_TRUE(installer.waitForStarted());
    int writer = -1;
    QDeadlineTimer deadline(30000);
    // Opening a pipe to write without blocking fails with ENXIO as long as nobody reads it. The
    // loop goes on just for that error, and stops when the installer ends or 30 seconds are over;
    // waitForFinished(5) is also the pause between tries.
    while ((writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           errno == ENXIO && !installer.waitForFinished(5) && !deadline.hasExpired()) {
    }
    const bool reading = writer >= 0;
    // Closing the writing end gives the installer an end of file, so its read is not left waiting.
    if (reading)
        ::close(writer); // an empty file: no last destination
    installer.kill();
    installer.waitForFinished();
    // Checked after the kill, so that a failure does not leave an installer running.
    ASSERT_TRUE(reading) << "the installer never read its last destination";
    EXPECT_EQ(tmp.read("stderr.txt"), QByteArray());
}

TEST_F(FormSetupTest, EachInstalledFileIsOnDiskBeforeItTakesItsName)
{
    const QString d = target.path() + "/synced/";
    ProgmanRecorder progman;
    open(medium.path());
    std::vector<SyncWatch::Sync> syncs;
    {
        // Notes the syncs of this run, with what the program's final name held at each of them.
        SyncWatch watch(d + "sitelark");
        run(d);
        syncs = watch.syncs();
    }
    ASSERT_EQ(ldd()->text(), "Setup Done");
    // The program's bytes are synced under a temporary name before it has its own, and its
    // folder once it has.
    const auto copy = std::find_if(syncs.begin(), syncs.end(), [&](const SyncWatch::Sync &s) {
        // A file synced in the destination while the final name still has no content: that is the
        // copy under its temporary name.
        return !s.folder && QFileInfo(s.path).path() + '/' == d && s.watchedContent.isEmpty();
    });
    // Fatal, as the iterator is used below.
    ASSERT_NE(copy, syncs.end());
    EXPECT_NE(copy->path, d + "sitelark");
    // Searches from the copy's sync onwards, so the order is part of the check: data first, then
    // the name, then the folder. With another order a power cut could leave the name on an
    // incomplete file.
    EXPECT_TRUE(std::any_of(copy, syncs.end(), [&](const SyncWatch::Sync &s) {
        return s.folder && s.path + '/' == d && s.watchedContent == Program;
    }));
}

TEST_F(FormSetupTest, ASecondRunProposesTheLastDestinationAndReplacesTheGroup)
{
    // Several folders that do not exist yet, one with a blank in its name.
    const QString d = target.path() + "/My Sites/a/b/";
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ProgmanRecorder progman;
        // The question comes up in the second pass only, when the settings file of the first is in
        // the way.
        BoxAnswers boxes({{"ReplaceQuestion", QMessageBox::Yes}});
        open(medium.path());
        if (pass == 0) {
            run(d);
        } else {
            // A new window proposes what the first pass stored, so run() is called without a
            // destination.
            EXPECT_EQ(edit()->text(), d);
            run();
        }
        EXPECT_EQ(ldd()->text(), "Setup Done");
        EXPECT_EQ(progman.commands, fiveCommands(d));
        EXPECT_EQ(boxes.seen, pass == 0 ? QStringList()
                                        : QStringList{"ReplaceQuestion: " + d +
                                                      "sitelark.ini already exist remplace?"});
        EXPECT_EQ(readFile(d + "sitelark"), Program);
        // Still two launchers and one menu after the second pass: the group was replaced, not
        // added to.
        EXPECT_EQ(homes.launchers().size(), 2);
        EXPECT_EQ(homes.menus().size(), 1);
    }
    EXPECT_EQ(TIniFile(TFormSetup::lastDestinationFile())
                  .ReadString("Install", "Destination", "")
                  .toQString(),
              d);

    // A destination that is gone is not proposed.
    QDir(target.path() + "/My Sites").removeRecursively();
    // The stored destination is unchanged here, but its folder is gone, so the window falls back
    // to the default in the home folder.
    open(medium.path());
    EXPECT_EQ(edit()->text(), home.path() + "/SiteLark/");
}

TEST_F(FormSetupTest, TheSettingsQuestionKeepsTheOldFileByDefaultAndOnlyIt)
{
    // Return gives the same result as No, which shows that keeping the old file is the default.
    const std::pair<const char *, QMessageBox::StandardButton> answers[] = {
        {"No", QMessageBox::No}, {"Return", PressReturn}, {"Escape", PressEscape}};
    for (const auto &[name, answer] : answers) {
        SCOPED_TRACE(name);
        TempDir dest;
        const QString d = dest.path() + '/';
        // Both files are there before the run, but the question is about the settings alone; the
        // old read-me is replaced without one.
        dest.write("sitelark.ini", "[Main]\nURL=http://mine/\n");
        dest.write("README.1ST", "old read-me");
        ProgmanRecorder progman;
        BoxAnswers boxes({{"ReplaceQuestion", answer}});
        open(medium.path());
        run(d);
        ASSERT_FALSE(boxes.seen.isEmpty());
        EXPECT_EQ(boxes.seen.first(),
                  "ReplaceQuestion: " + d + "sitelark.ini already exist remplace?");
        EXPECT_EQ(dest.read("sitelark.ini"), "[Main]\nURL=http://mine/\n");
        EXPECT_EQ(dest.read("README.1ST"), ReadMe);
        EXPECT_EQ(dest.read("sitelark.hlp"), Help);
        EXPECT_EQ(ldd()->text(), "Setup Done");
    }
}

TEST_F(FormSetupTest, AFailedFileEndsTheRunNamingItAndLeavesTheEarlierGroup)
{
    // Made once for the cases below, as none of them may change it.
    const auto earlier = installEarlier();

    const auto big = [](const TempDir &m) {
        writeMediumProgram(m, bigProgram());
    };
    // The first two fail while the output is written, the others because the expanded length does
    // not match the header. In the last case two files fail in one run, so the first failure must
    // not stop the second from being tried and reported.
    const FailingMedium cases[] = {
        {"full disk",
         big,
         {"sitelark"},
         "There is insufficient space for the output file.",
         {},
         true},
        {"file size limit",
         big,
         {"sitelark"},
         "There is insufficient space for the output file.",
         reason(EFBIG),
         false,
         true},
        {"cut program",
         [](const TempDir &m) { m.write("sitelark.ex_", m.read("sitelark.ex_").chopped(20)); },
         {"sitelark"},
         "The source file format was not valid.",
         "It expands to "},
        {"lying program and help",
         [](const TempDir &m) {
             // One byte too many is claimed for the program and one too few for the help, so both
             // directions of a mismatch are covered.
             changeLength(m.file("sitelark.ex_"), 1);
             changeLength(m.file("sitelark.hl_"), -1);
         },
         {"sitelark", "sitelark.hlp"},
         "The source file format was not valid.",
         "It expands to "},
    };
    for (const FailingMedium &c : cases) {
        SCOPED_TRACE(c.name);
        expectFailedFiles(c, earlier);
    }
}

TEST_F(FormSetupTest, AFileThatCannotBeOpenedIsNamedWithTheReasonThenTheProgramEndsWithCode2)
{
    const QString source = "The handle identifying the source file was not valid.";
    const QString dest = "The handle identifying the destination file was not valid.";
    struct Case
    {
        const char *name;
        std::function<void(const TempDir &medium, const QString &d)> spoil;
        QString text, file; // the box's text, and the file it names
        // The errno expected in the details; 0 where the read-only volume supplies its own.
        int error;
        bool readOnly = false;
    };
    const Case cases[] = {
        {"read-only destination", [](const TempDir &, const QString &) {}, dest, "sitelark", 0,
         true},
        {"medium entry that is a folder",
         [](const TempDir &m, const QString &) {
             QFile::remove(m.file("sitelark.hl_"));
             m.mkdir("sitelark.hl_");
         },
         source, "sitelark.hlp", EISDIR},
        {"missing help on the medium",
         [](const TempDir &m, const QString &) { QFile::remove(m.file("sitelark.hl_")); }, source,
         "sitelark.hlp", ENOENT},
        {"folder in the help's place",
         [](const TempDir &, const QString &d) { QDir().mkpath(d + "sitelark.hlp"); }, dest,
         "sitelark.hlp", EISDIR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir spoilt, folder;
        writeMedium(spoilt);
        const auto volume =
            c.readOnly ? std::make_unique<SmallVolume>(SmallVolume::Kind::ReadOnly) : nullptr;
        // Where a read-only folder cannot be had, the case is left out with a note instead of
        // failing.
        if (volume && !volume->refusesWrites()) {
            std::printf("note: no read-only folder can be made here; case skipped\n");
            continue;
        }
        const QString d = (volume ? volume->path() : folder.path()) + '/';
        c.spoil(spoilt, d);
        ProgmanRecorder progman;
        BoxAnswers boxes;
        // Cleared because run() takes a halt code as the end of a run: one from the case before
        // would end the wait at once.
        halts.clear();
        open(spoilt.path());
        run(d);
        const QString from =
            spoilt.path() + (c.file == "sitelark" ? "/sitelark.ex_" : "/sitelark.hl_");
        // Exactly one halt, with code 2.
        EXPECT_EQ(halts, QList<int>{2});
        EXPECT_EQ(boxes.seen, QStringList{"OpenError: " + c.text});
        EXPECT_EQ(boxes.details, QStringList{from + " => " + d + c.file + "\n" +
                                             reason(volume ? volume->error() : c.error) +
                                             "\nSetup stops here, without a menu group."});
        EXPECT_EQ(form->exitCode(), 2);
        EXPECT_TRUE(progman.commands.isEmpty());
        // The files before it stay, as they were copied; nothing after it is.
        EXPECT_EQ(readFile(d + "sitelark") == Program, !c.readOnly);
        // The read-me comes last on the medium, after the files that fail here, so it must not
        // have been reached.
        EXPECT_FALSE(QFileInfo::exists(d + "README.1ST"));
    }
}

TEST_F(FormSetupTest, AnUncreatableDestinationGivesTheWindowBackForARetry)
{
    // A plain file stands where the path needs a folder, so making the folder fails with EEXIST.
    const QString file = target.write("plain-file", "not a folder");
    ProgmanRecorder progman;
    BoxAnswers boxes;
    open(medium.path());
    expectErrorEnd([&] { return !boxes.seen.isEmpty(); });
    run(file + "/sites/");
    EXPECT_EQ(boxes.seen, QStringList{"ErrorReport: Unable to create directory " + file + ": " +
                                      reason(EEXIST)});
    // The box is answered while the installer still waits in it; this gives it time to put the
    // window back.
    QTest::qWait(50);
    EXPECT_EQ(ldd()->text(), "Destination Directory");
    expectGivenBack();
    EXPECT_EQ(edit()->text(), file + "/sites/");
    EXPECT_TRUE(progman.commands.isEmpty());

    // The same window is used again without open(), which is what giving it back is for.
    run(target.path() + "/retry/");
    EXPECT_EQ(ldd()->text(), "Setup Done");
    EXPECT_EQ(form->exitCode(), 0);
    EXPECT_EQ(target.read("retry/sitelark"), Program);
}

TEST_F(FormSetupTest, AGroupThatCannotBeMadeLeavesTheEarlierOneAsItWas)
{
    const auto earlier = installEarlier();
    const QString failed = "Setup Done, but the menu group could not be made";
    {
        SCOPED_TRACE("a service that carries out nothing");
        ProgmanRecorder progman;
        progman.refuse = true;
        BoxAnswers boxes;
        open(medium.path());
        run(target.path() + "/one/");
        // One box for each of the five refused commands, so a failure does not stop the ones after
        // it.
        EXPECT_EQ(boxes.seen, QStringList(5, "NoDdeLink: No DDE link with Program Manager."));
        EXPECT_EQ(ldd()->text(), failed);
        expectGivenBack();
        EXPECT_EQ(homes.menuFiles(), earlier);
    }
    {
        SCOPED_TRACE("one launcher that cannot be written");
        ProgmanRecorder progman;
        BoxAnswers boxes;
        open(medium.path());
        // A third item for the list the installer works through. It adds two commands, CreateGroup
        // and AddItem, which makes the seven expected below.
        child<QListWidget>("Group")->addItem("SiteLark,README.1ST,Read me,README.1ST,0");
        // A folder with the launcher's name is in the way, so this one file cannot be written.
        QDir().mkpath(homes.launcherPath("progman-SiteLark-Read_20me.desktop"));
        run(target.path() + "/two/");
        EXPECT_EQ(progman.commands.size(), 7);
        EXPECT_EQ(boxes.seen, QStringList{"NoDdeLink: No DDE link with Program Manager."});
        EXPECT_EQ(ldd()->text(), failed);
        expectGivenBack();
        // The other commands went through, and still the old group is untouched: a new group takes
        // its place whole or not at all.
        EXPECT_EQ(homes.menuFiles(), earlier);
        EXPECT_EQ(target.read("two/README.1ST"), ReadMe);
    }
    {
        SCOPED_TRACE("menu folders that cannot be written");
        // Comes last in the test, since the blocks above need menu folders that can be written.
        homes.makeUnwritable();
        BoxAnswers boxes;
        open(medium.path());
        expectErrorEnd([&] { return !boxes.seen.isEmpty(); });
        run(target.path() + "/three/");
        // The designed text, then which folder and the system's reason.
        ASSERT_EQ(boxes.seen.size(), 1);
        // Start and end are compared apart because a temporary path lies between them.
        EXPECT_TRUE(boxes.seen[0].startsWith("ErrorReport: OpenLink: the menu folder "))
            << boxes.seen[0].toStdString();
        EXPECT_TRUE(boxes.seen[0].endsWith("plain-file/data cannot be made: Not a directory"))
            << boxes.seen[0].toStdString();
        QTest::qWait(50);
        EXPECT_EQ(ldd()->text(), "Destination Directory");
        expectGivenBack();
        // The files are copied before the group step, so they are installed even when the menu
        // fails.
        EXPECT_EQ(target.read("three/README.1ST"), ReadMe);
    }
}

TEST_F(FormSetupTest, EveryDestinationTheFileSystemAllowsGetsLaunchersThatStart)
{
    const QString t = target.path();
    // Percent signs, quotes, commas and brackets mean something in a launcher or a command. The
    // other rows show how a path is tidied: `//` becomes `/`, `x/../dots/./` becomes `dots/`, and
    // a relative path or `~` starts at the home folder.
    const std::pair<QString, QString> destinations[] = {
        // typed, then as used
        {t + "/50% off/%u %f/", t + "/50% off/%u %f/"},
        {t + "/a, \"b\" and c)]/", t + "/a, \"b\" and c)]/"},
        {t + "/Site Lark//", t + "/Site Lark/"},
        {t + "/x/../dots/./", t + "/dots/"},
        {"relative/sites/", home.path() + "/relative/sites/"},
        {"~/tilde/", home.path() + "/tilde/"},
        {t + "/" + QString(170, 'l') + "/", t + "/" + QString(170, 'l') + "/"},
    };
    for (const auto &[typed, d] : destinations) {
        SCOPED_TRACE(typed.toStdString());
        ProgmanRecorder progman;
        BoxAnswers boxes;
        open(medium.path());
        run(typed);
        EXPECT_EQ(ldd()->text(), "Setup Done");
        // The edit shows the tidied path, the one really used.
        EXPECT_EQ(edit()->text(), d);
        EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join("; ").toStdString();
        ASSERT_EQ(progman.commands.size(), 5);
        // Whole, never cut: both paths and the index are there.
        EXPECT_TRUE(progman.commands[4].endsWith(",0)]"));
        // A quote is written twice inside a command, so `"b"` becomes `""b""`. The help file's
        // path appears two times, as the item and as its icon.
        EXPECT_EQ(progman.commands[4].count(QString(d).replace("\"", "\"\"") + "sitelark.hlp"), 2);
        ASSERT_EQ(homes.launchers(), QStringList({HelpLauncher, ProgramLauncher}));
        for (const QString &launcher : homes.launchers()) {
            EXPECT_EQ(XdgHomes::validate(homes.launcherPath(launcher)), "");
            EXPECT_EQ(XdgHomes::entryValue(homes.launcherPath(launcher), "TryExec"),
                      QString(d + "sitelark").replace("\\", "\\\\"));
        }
        // The program's pwd prints its folder without a final slash.
        const QString folder = d.chopped(1);
        // Without arguments the record holds one line, the folder. The help launcher adds the help
        // file as a single argument, whatever blanks or signs the path holds.
        EXPECT_EQ(launch(ProgramLauncher), QStringList{folder});
        EXPECT_EQ(launch(HelpLauncher), QStringList({folder, d + "sitelark.hlp"}));
    }
}

TEST_F(FormSetupTest, DestinationsNoLauncherCouldNameAreRefusedBeforeTheRun)
{
    const QString t = target.path();
    // The first path has the temporary folder's length plus 242 bytes, which is over the limit of
    // 243. The others hold a tab and a line break.
    const std::pair<QString, QString> cases[] = {
        {t + "/" + QString(240, 'a') + "/",
         "TooLong: The destination directory is too long: at most 243 bytes."},
        {t + "/tab\there/", "ControlCharacter: The destination directory cannot hold a tab, a "
                            "line break or another control character."},
        {t + "/line\nbreak/", "ControlCharacter: The destination directory cannot hold a tab, a "
                              "line break or another control character."},
    };
    for (const auto &[d, message] : cases) {
        SCOPED_TRACE(d.toStdString());
        ProgmanRecorder progman;
        BoxAnswers boxes;
        open(medium.path());
        edit()->setText(d);
        // Clicked directly and not through run(), because a refused destination starts no run
        // whose end could be awaited.
        QTest::mouseClick(setUp(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.isEmpty(); }, 5000));
        EXPECT_EQ(boxes.seen, QStringList{message});
        QTest::qWait(50);
        EXPECT_TRUE(edit()->isVisible());
        // The text stays for the user to correct, and no folder was made for it.
        EXPECT_EQ(edit()->text(), d);
        EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
        EXPECT_FALSE(QFileInfo::exists(d));
        EXPECT_TRUE(progman.commands.isEmpty());
    }
}

TEST_F(FormSetupTest, PaintsTheBlueGradientAndTheShadowedTitle)
{
    open(medium.path());
    const QImage image = form->grab().toImage();
    // The number of two-row bands, less one, that fit the window's height; it is also the step
    // count the blue is scaled by.
    const int n = form->frameGeometry().height() / 2 - 1;
    for (const int row : {0, 1, 2, 3, 60, 101, 124}) {
        // Goes down by one every two rows: rows 0 and 1 give n and so full blue, 255, rows 2 and 3
        // give n - 1, and row 124 gives n - 62.
        const int k = n - row / 2; // each band's last row lies under the next band
        EXPECT_EQ(image.pixelColor(400, row), QColor(0, 0, MulDiv(k, 255, n))) << row;
    }
    // Looks for one pixel each of the shadow's grey and the title's navy in the area where the
    // title is drawn, so the check does not depend on the font's exact shapes.
    bool grey = false, navy = false;
    for (int y = 41; y < 90; ++y)
        for (int x = 50; x < 400; ++x) {
            const QColor c = image.pixelColor(x, y);
            grey = grey || c == QColor(128, 128, 128);
            navy = navy || c == QColor(0, 0, 128);
        }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(navy);
}
