// TFormSetup: the destination edit, the setup run from a medium into a destination (progress,
// the settings-file question, copy errors, exit code 2), the menu group and the painting.
#include "install/formsetup.h"

#include "filesizelimit.h"
#include "szdd.h"
#include "tempdir.h"
#include "xdghomes.h"

#include "platform/programmanager.h"
#include "platform/winapi.h"
#include "shared/gauge95.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace {
const QByteArray Program = "#!/bin/sh\necho installed\n";
const QByteArray Help = "<html><body><h1 id=\"INDEX\">SiteLark help</h1></body></html>\n";
const QByteArray Settings = "[Main]\nURL=http://medium/\n";
const QByteArray ReadMe = "Read me first.\n";

// Answers every message box while it lives: the button given for its object name (OK by
// default), recording what each said.
class BoxAnswers
{
public:
    explicit BoxAnswers(std::map<QString, QMessageBox::StandardButton> buttons = {})
        : m_buttons(std::move(buttons))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            seen.append(box->objectName() + ": " + box->text());
            const auto found = m_buttons.find(box->objectName());
            box->button(found == m_buttons.end() ? QMessageBox::Ok : found->second)->click();
        });
        m_timer.start(10);
    }
    QStringList seen;

private:
    std::map<QString, QMessageBox::StandardButton> m_buttons;
    QTimer m_timer;
};

// Program Manager with every command and the window's progress at the start of the group step
// written down; `refuse` makes every command fail.
struct ProgmanRecorder
{
    QStringList commands;
    QStringList progressAtConnect;
    bool refuse = false;
    std::function<QString()> progress;
    DdeClientConv::Service previous;

    struct Conversation : DdeConversation
    {
        ProgmanRecorder *owner;
        std::unique_ptr<DdeConversation> real;
        bool execute(const ShortString &command) override
        {
            owner->commands.append(command.toQString());
            return !owner->refuse && real->execute(command);
        }
    };

    ProgmanRecorder()
    {
        previous = DdeClientConv::registerService(
            "progman", [this](const ShortString &topic) -> std::unique_ptr<DdeConversation> {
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
    ~ProgmanRecorder() { DdeClientConv::registerService("progman", previous); }
};

QStringList fiveCommands(const QString &d)
{
    return {"[DeleteGroup(SiteLark)]", "[CreateGroup(SiteLark)]",
            "[AddItem(" + d + "sitelark,SiteLark," + d + "sitelark,0)]", "[CreateGroup(SiteLark)]",
            "[AddItem(" + d + "sitelark.hlp,Aide_SiteLark," + d + "sitelark.hlp,0)]"};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FormSetupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        writeMedium(medium);
    }
    void TearDown() override
    {
        form.reset();
        qputenv("HOME", m_oldHome);
    }

    static void writeMedium(const TempDir &dir, const QByteArray &program = Program)
    {
        const QString exe = dir.write("sitelark.ex_", Szdd::mscompress(program));
        ::chmod(QFile::encodeName(exe).constData(), 0755);
        dir.write("sitelark.ini", Settings);
        dir.write("sitelark.hl_", Szdd::mscompress(Help));
        dir.write("README.1ST", ReadMe);
    }

    void open(const QString &source)
    {
        form = std::make_unique<TFormSetup>();
        form->setSourceDirectory(ShortString::fromQString(source + '/'));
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

    // Clicks "Begin Setup" for `dest` (or the default) and waits for the run's end.
    void run(const QString &dest = QString())
    {
        if (!dest.isNull())
            edit()->setText(dest);
        QTest::mouseClick(child<QPushButton>("SetUp"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return ldd()->text() == "Setup Done" || !halts.isEmpty() ||
                       (m_endsWithError && m_errorSeen && m_errorSeen());
            },
            30000));
        QTest::qWait(20);
    }
    void expectErrorEnd(std::function<bool()> seen)
    {
        m_endsWithError = true;
        m_errorSeen = std::move(seen);
    }

    XdgHomes homes;
    TempDir home, medium, target;
    std::unique_ptr<TFormSetup> form;
    QList<int> halts;

private:
    QByteArray m_oldHome;
    bool m_endsWithError = false;
    std::function<bool()> m_errorSeen;
};
} // namespace

TEST_F(FormSetupTest, DestinationEditAlwaysEndsWithASlash)
{
    open(medium.path());
    EXPECT_EQ(edit()->text(), home.path() + "/SiteLark/");
    EXPECT_EQ(edit()->accessibleName(), "Destination Directory");
    EXPECT_EQ(ldd()->accessibleDescription(), "Progress");
    EXPECT_EQ(form->windowTitle(), "SiteLark for Windows");

    QApplication::clipboard()->setText("/apps");
    edit()->selectAll();
    edit()->paste();
    EXPECT_EQ(edit()->text(), "/apps/");

    edit()->selectAll();
    QTest::keyClick(edit(), Qt::Key_Delete);
    EXPECT_EQ(edit()->text(), "/");

    // Typing over the whole text goes on before the slash that was added.
    edit()->selectAll();
    QTest::keyClicks(edit(), "web");
    EXPECT_EQ(edit()->text(), "web/");
}

TEST_F(FormSetupTest, RunInstallsTheRealMediumIntoTheDefaultFolderAndTheProgramStarts)
{
    const QString media = QStringLiteral(SITELARK_MEDIUM_DIR);
    ProgmanRecorder progman;
    open(media);
    progman.progress = [this] {
        return ldd()->text() + " lit " + QString::number(gauge()->litBoxCount());
    };
    QStringList progress;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString state = ldd()->text() + " lit " + QString::number(gauge()->litBoxCount());
        if (ldd()->text().startsWith("File ") && (progress.isEmpty() || progress.last() != state))
            progress.append(state);
    });
    watch.start(0);
    run();
    watch.stop();

    const QString d = home.path() + "/SiteLark/";
    EXPECT_EQ(ldd()->text(), "Setup Done");
    EXPECT_FALSE(gauge()->isVisible());
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
    progress += progman.progressAtConnect;
    EXPECT_EQ(progress, QStringList({"File " + media + "/sitelark.ex_ Copying 1/4 lit 5",
                                     "File " + media + "/sitelark.ini Copying 2/4 lit 11",
                                     "File " + media + "/sitelark.hl_ Copying 3/4 lit 17",
                                     "File " + media + "/README.1ST Copying 4/4 lit 23"}));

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
        EXPECT_EQ(XdgHomes::entryValue(path, "TryExec"), d + "sitelark");
    }
    EXPECT_TRUE(QFileInfo::exists(homes.dataHome() + "/icons/hicolor/48x48/apps/sitelark.png"));
    EXPECT_TRUE(QFileInfo::exists(homes.dataHome() + "/icons/hicolor/scalable/apps/sitelark.svg"));

    // The installed program starts, as its window and as the menu's help item.
    for (const QStringList &arguments : {QStringList(), QStringList{d + "sitelark.hlp"}}) {
        QProcess program;
        program.start(d + "sitelark", arguments);
        ASSERT_TRUE(program.waitForStarted());
        EXPECT_FALSE(program.waitForFinished(1500)) << program.readAllStandardError().toStdString();
        program.kill();
        program.waitForFinished();
    }
}

TEST_F(FormSetupTest, NestedDestinationIsCreatedAndASecondRunReplacesTheGroup)
{
    const QString d = target.path() + "/My Sites/a/b/";
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ProgmanRecorder progman;
        BoxAnswers boxes({{"ReplaceQuestion", QMessageBox::Yes}});
        open(medium.path());
        run(d);
        EXPECT_EQ(ldd()->text(), "Setup Done");
        EXPECT_EQ(progman.commands, fiveCommands(d));
        EXPECT_EQ(boxes.seen, pass == 0 ? QStringList()
                                        : QStringList{"ReplaceQuestion: " + d +
                                                      "sitelark.ini already exist remplace?"});
        EXPECT_EQ(readFile(d + "sitelark"), Program);
        EXPECT_EQ(homes.launchers().size(), 2);
        EXPECT_EQ(homes.menus().size(), 1);
    }
}

TEST_F(FormSetupTest, AnsweringNoKeepsTheOldSettingsFileAndOnlyIt)
{
    const QString d = target.path() + '/';
    target.write("sitelark.ini", "[Main]\nURL=http://mine/\n");
    target.write("README.1ST", "old read-me");
    ProgmanRecorder progman;
    BoxAnswers boxes({{"ReplaceQuestion", QMessageBox::No}});
    open(medium.path());
    run(d);
    EXPECT_EQ(boxes.seen,
              QStringList{"ReplaceQuestion: " + d + "sitelark.ini already exist remplace?"});
    EXPECT_EQ(target.read("sitelark.ini"), "[Main]\nURL=http://mine/\n");
    EXPECT_EQ(target.read("README.1ST"), ReadMe);
    EXPECT_EQ(target.read("sitelark.hlp"), Help);
    EXPECT_EQ(ldd()->text(), "Setup Done");
}

TEST_F(FormSetupTest, MissingHelpOnTheMediumEndsWithCode2AfterTwoFilesAndNoGroup)
{
    QFile::remove(medium.file("sitelark.hl_"));
    ProgmanRecorder progman;
    open(medium.path());
    run(target.path() + '/');
    EXPECT_EQ(halts, QList<int>{2});
    EXPECT_EQ(target.read("sitelark"), Program);
    EXPECT_EQ(target.read("sitelark.ini"), Settings);
    EXPECT_FALSE(target.exists("sitelark.hlp"));
    EXPECT_FALSE(target.exists("README.1ST"));
    EXPECT_TRUE(progman.commands.isEmpty());
    EXPECT_NE(ldd()->text(), "Setup Done");
}

TEST_F(FormSetupTest, FullDiskShowsItsMessageAndTheRunGoesOn)
{
    TempDir bigMedium;
    QByteArray big(300000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((unsigned(i) * 7919u) >> 3); // unsigned: wraps without overflow
    writeMedium(bigMedium, big);
    ProgmanRecorder progman;
    BoxAnswers boxes;
    open(bigMedium.path());
    {
        FileSizeLimit limit(100000);
        run(target.path() + '/');
    }
    EXPECT_EQ(boxes.seen,
              QStringList{"CopyError: There is insufficient space for the output file."});
    EXPECT_FALSE(target.exists("sitelark"));
    EXPECT_EQ(target.read("sitelark.hlp"), Help);
    EXPECT_EQ(ldd()->text(), "Setup Done");
}

TEST_F(FormSetupTest, GroupFailuresAreReported)
{
    {
        SCOPED_TRACE("a service that carries out nothing");
        ProgmanRecorder progman;
        progman.refuse = true;
        BoxAnswers boxes;
        open(medium.path());
        run(target.path() + "/one/");
        EXPECT_EQ(boxes.seen, QStringList(5, "NoDdeLink: No DDE link with Program Manager."));
        EXPECT_EQ(ldd()->text(), "Setup Done");
    }
    {
        SCOPED_TRACE("menu folders that cannot be written");
        homes.makeUnwritable();
        BoxAnswers boxes;
        open(medium.path());
        expectErrorEnd([&] { return !boxes.seen.isEmpty(); });
        run(target.path() + "/two/");
        EXPECT_EQ(boxes.seen, QStringList{"ErrorReport: OpenLink"});
        EXPECT_NE(ldd()->text(), "Setup Done");
        EXPECT_EQ(target.read("two/README.1ST"), ReadMe);
        EXPECT_FALSE(child<QPushButton>("SetUp")->isVisible());
    }
}

TEST_F(FormSetupTest, PaintsTheBlueGradientAndTheShadowedTitle)
{
    open(medium.path());
    const QImage image = form->grab().toImage();
    const int n = form->frameGeometry().height() / 2 - 1;
    for (const int row : {0, 1, 2, 3, 60, 101, 124}) {
        const int k = n - row / 2; // each band's last row lies under the next band
        EXPECT_EQ(image.pixelColor(400, row), QColor(0, 0, MulDiv(k, 255, n))) << row;
    }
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

TEST_F(FormSetupTest, DestinationTooLongForTheInstalledNamesIsRefusedBeforeTheRun)
{
    ProgmanRecorder progman;
    BoxAnswers boxes;
    open(medium.path());
    const QString d = target.path() + '/' + QString(240, 'a') + '/';
    edit()->setText(d);
    QTest::mouseClick(child<QPushButton>("SetUp"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.isEmpty(); }, 5000));
    EXPECT_TRUE(boxes.seen.first().startsWith("TooLong: The destination directory is too long"));
    QTest::qWait(50);
    EXPECT_TRUE(edit()->isVisible());
    EXPECT_EQ(edit()->text(), d);
    EXPECT_FALSE(QFileInfo::exists(d));
    EXPECT_TRUE(progman.commands.isEmpty());
}
