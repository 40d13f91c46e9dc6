// The main window's name commands: the two computations, the file-open dialog, and the browser
// and editor started on a name.
#include "app/sitelarkdlg.h"
#include "windowcontrols.h"

#include "modal.h"
#include "tempdir.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The window on a program folder whose equivalence pairs `site/` with `urlPrefix`.
struct Window
{
    // Declared before the window so that it outlives it: members are destroyed in reverse order,
    // and the window goes first.
    TempDir dir;
    std::unique_ptr<TSitelarkDlg> window;

    // The extra text lands right after the URL line, so a caller that wants another section must
    // open it itself, as "[Browse and Edit]\n..." does.
    explicit Window(const QByteArray &extra = {},
                    const QByteArray &urlPrefix = "http://www.example.org/")
    {
        // Both files are written before the window is constructed, which gets only their common
        // path without a suffix.
        dir.write("sitelark.hlp", "<html></html>");
        dir.write("sitelark.ini", "[Main]\nLog=1\n[Equivalence]\nUseEquivalence=1\nAbsolute=" +
                                      dir.file("site/").toUtf8() + "\nURL=" + urlPrefix + "\n" +
                                      extra);
        window = std::make_unique<TSitelarkDlg>(dir.file("sitelark"));
        window->show();
        // Runs the event loop briefly, so that the events of showing the window are handled before
        // a test clicks.
        QTest::qWait(10);
    }
    WindowControls ui() { return controls(*window); }
};

// Each name computed through the equivalence of `Window`: input, result (empty when the name lies
// outside) and the message box.
struct ComputeCase
{
    const char *name;
    // True computes the Local field from the URL field, false the other way round.
    bool toLocal;
    // Local names are relative to the temporary folder unless they start with a slash; URLs are
    // given whole. An empty message means that no box may appear.
    QString input, expected, message;
};

const ComputeCase ComputeCases[] = {
    {"url to local, directory made",
     true,
     "http://www.example.org/a/B/Page.htm",
     "site/a/B/Page.htm",
     {}},
    {"html kept", true, "http://www.example.org/x.html", "site/x.html", {}},
    {"html kept back", false, "site/x.html", "http://www.example.org/x.html", {}},
    {"url outside", true, "http://elsewhere.example/x.htm", {}, "No Equivalence it's seem"},
    {"local to url", false, "site/d/e.htm", "http://www.example.org/d/e.htm", {}},
    {"local outside", false, "/elsewhere/e.htm", {}, "No Equivalence it's seem"},
    {"local in a sibling folder", false, "site-old/a.html", {}, "No Equivalence it's seem"},
    {"url beside the prefix",
     true,
     "http://www.example.org.evil.example/a.htm",
     {},
     "No Equivalence it's seem"},
    {"local with a blank and \u00e9",
     false,
     "site/my page \u00e9.html",
     "http://www.example.org/my%20page%20%C3%A9.html",
     {}},
    {"encoded url decoded",
     true,
     "http://www.example.org/my%20page%20%C3%A9.html",
     "site/my page \u00e9.html",
     {}},
    {"typed url with a blank",
     true,
     "http://www.example.org/my page.html",
     "site/my page.html",
     {}},
};

} // namespace

TEST(NameCommands, ComputeBothWaysThroughTheEquivalence)
{
    for (const ComputeCase &c : ComputeCases) {
        SCOPED_TRACE(c.name);
        // A fresh window and folder for each row, so that a directory made by one row cannot
        // satisfy the directory check of another.
        Window w;
        // Turns "site/x.html" into a path in this row's folder and leaves "/elsewhere/e.htm" as it
        // is, outside the equivalence.
        const auto local = [&](const QString &name) {
            return name.startsWith('/') ? name : w.dir.file(name);
        };
        QLineEdit *from = c.toLocal ? w.ui().TUrl : w.ui().TLocal;
        QLineEdit *to = c.toLocal ? w.ui().TLocal : w.ui().TUrl;
        from->setText(c.toLocal ? c.input : local(c.input));
        // A marker text: a refused name must leave the target field alone, which an empty field
        // could not tell apart from a cleared one.
        to->setText("unchanged");
        // Set up before the click, because a modal box opened by the click would keep mouseClick
        // from returning until something closes it.
        ModalAnswerer answer(ModalAnswerer::pressButton(QMessageBox::Ok), 2000);
        QTest::mouseClick(c.toLocal ? w.ui().BComputeLocal : w.ui().BComputeURL, Qt::LeftButton);
        EXPECT_EQ(answer.text(), c.message);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(answer.title(), "Sitelark") << "the application's title";
        }
        const QString expected =
            c.expected.isEmpty() ? "unchanged" : (c.toLocal ? local(c.expected) : c.expected);
        EXPECT_EQ(to->text(), expected);
        // Computing a local name also makes its directory: for "site/a/B/Page.htm" the test itself
        // never creates "site/a/B".
        if (c.toLocal && !c.expected.isEmpty()) {
            EXPECT_TRUE(QFileInfo(QFileInfo(expected).path()).isDir());
        }
    }
}

// The prefix and the field are used whole: a prefix over 255 bytes is refused with a notice, and
// a URL field over 255 bytes below a long prefix gives its whole local name.
TEST(NameCommands, ComputeUsesThePrefixAndTheFieldWholeOrRefuses)
{
    // 23 bytes of host part, 200 letters and a slash make 224 bytes, still within the limit of
    // 255.
    const QByteArray longPrefix = "http://www.example.org/" + QByteArray(200, 'p') + '/';
    {
        Window w({}, longPrefix);
        // 224 + 40 + 4 = 268 bytes: the field passes 255 although its prefix does not, and the
        // local name must still carry all 40 letters.
        w.ui().TUrl->setText(QString::fromUtf8(longPrefix + QByteArray(40, 'n') + ".htm"));
        ASSERT_GT(w.ui().TUrl->text().size(), 255);
        ModalAnswerer answer(ModalAnswerer::pressButton(QMessageBox::Ok), 2000);
        QTest::mouseClick(w.ui().BComputeLocal, Qt::LeftButton);
        EXPECT_EQ(answer.text(), "");
        EXPECT_EQ(w.ui().TLocal->text(), w.dir.file("site/" + QString(40, 'n') + ".htm"));
    }
    // 224 + 60 + 1 = 285 bytes, so now the prefix itself is over the limit and both directions
    // must refuse it.
    Window w({}, longPrefix + QByteArray(60, 'q') + '/');
    for (QPushButton *compute : {w.ui().BComputeLocal, w.ui().BComputeURL}) {
        w.ui().TUrl->setText(QString::fromUtf8(longPrefix + QByteArray(60, 'q') + "/a.htm"));
        w.ui().TLocal->setText(w.dir.file("site/a.htm"));
        ModalAnswerer answer(ModalAnswerer::pressButton(QMessageBox::Ok), 2000);
        QTest::mouseClick(compute, Qt::LeftButton);
        EXPECT_EQ(answer.text(), "The equivalence URL is longer than 255 bytes: refused");
        EXPECT_EQ(w.ui().TLocal->text(), w.dir.file("site/a.htm"));
        EXPECT_TRUE(w.ui().TUrl->text().endsWith("/a.htm"));
    }
}

TEST(NameCommands, BrowseAcceptsANewNameAndCancelChangesNothing)
{
    Window w;
    w.ui().TLocal->setText("before");
    QStringList filters;
    {
        // The block ends this answerer's life before the next one is set up for the second dialog.
        ModalAnswerer answer(ModalAnswerer::reject());
        QTest::mouseClick(w.ui().BrwBrowse1, Qt::LeftButton);
        EXPECT_TRUE(answer.answered());
    }
    EXPECT_EQ(w.ui().TLocal->text(), "before");
    const QString fresh = w.dir.file("new/page.htm");
    // Puts a neighbour into "new", so that the folder exists while "page.htm" in it does not.
    w.dir.write("new/other.htm", "");
    {
        // Works the dialog through its child widgets: "fileNameEdit" is the object name inside
        // Qt's own file dialog, so the test depends on that dialog and not on a native one.
        ModalAnswerer answer([&](QWidget *modal) {
            auto *files = qobject_cast<QFileDialog *>(modal);
            ASSERT_TRUE(files);
            filters = files->nameFilters();
            files->findChild<QLineEdit *>("fileNameEdit")->setText(fresh);
            files->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open)->click();
        });
        QTest::mouseClick(w.ui().BrwBrowse1, Qt::LeftButton);
    }
    EXPECT_EQ(filters, (QStringList{"HTML (*.htm *.html)", "All files (*)"}));
    EXPECT_EQ(w.ui().TLocal->text(), fresh) << "a name that does not exist yet is accepted";
}

TEST(NameCommands, BrowseOpensInTheLocalFilesFolderWithItsName)
{
    Window w;
    w.dir.write("site/pages/index.html", "<html></html>");
    w.ui().TLocal->setText(w.dir.file("site/pages/index.html"));
    QString folder;
    QStringList selected;
    {
        // The folder and selection are copied out while the dialog is open and compared after it
        // has closed; rejecting it ends the click.
        ModalAnswerer answer([&](QWidget *modal) {
            auto *files = qobject_cast<QFileDialog *>(modal);
            ASSERT_TRUE(files);
            folder = files->directory().absolutePath();
            selected = files->selectedFiles();
            files->reject();
        });
        QTest::mouseClick(w.ui().BrwBrowse1, Qt::LeftButton);
        // Without an answered dialog the two copies would still be empty, and the comparisons
        // below would say nothing useful.
        ASSERT_TRUE(answer.answered());
    }
    EXPECT_EQ(folder, w.dir.file("site/pages"));
    EXPECT_EQ(selected, QStringList{w.dir.file("site/pages/index.html")});
}

// The argument lists a stand-in program records, one a line, after its own name.
class Recorder
{
public:
    // The script writes to a temporary name and then renames it, so the record appears complete:
    // startedBy() waits only for the file to exist and could otherwise read half a list. The
    // initializer uses m_tools, which must therefore stay declared before m_script.
    explicit Recorder(const QString &name)
        : m_script(m_tools.write(name, "#!/bin/sh\n{ echo \"$0\"; for a in \"$@\"; do printf "
                                       "'%s\\n' \"$a\"; done; } > \"$RECORD.tmp\" && mv "
                                       "\"$RECORD.tmp\" \"$RECORD\"\n"))
    {
        QFile::setPermissions(m_script, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
        // Set in this process's environment for the started script to inherit. A later Recorder
        // replaces the value, so only the newest one records.
        qputenv("RECORD", QFile::encodeName(record()));
    }
    const QString &script() const { return m_script; }
    QString folder() const { return m_tools.path(); }
    QString record() const { return m_tools.file("argv.txt"); }
    // Clicks and returns what the program was started with (empty when it was not).
    QStringList startedBy(QPushButton *button, int waitMs = 5000)
    {
        // Removes the record of an earlier click, which would otherwise end the wait at once with
        // old arguments.
        QFile::remove(record());
        QTest::mouseClick(button, Qt::LeftButton);
        // A start that never happens costs the whole waiting time, which is why a test expecting
        // none passes a shorter one.
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(record()); }, waitMs))
            return {};
        QStringList lines = QString::fromUtf8(m_tools.read("argv.txt")).split('\n');
        // The last line's newline leaves an empty element after the split: "a\nb\n" gives "a", "b"
        // and "".
        lines.removeLast();
        return lines;
    }

private:
    TempDir m_tools;
    QString m_script;
};

TEST(NameCommands, ViewWithoutABrowserOpensTheDesktopsDefault)
{
    Recorder opener("xdg-open");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(opener.folder()) + ":" + path);
    Window w("[Browse and Edit]\nBrowser=\nEditor=\n");
    w.ui().TLocal->setText(w.dir.file("site/my page.html"));
    // The semicolon and "$(id)" would be acted on by a shell; the URL must arrive unchanged as a
    // single argument.
    w.ui().TUrl->setText("http://www.example.org/my%20page.html;x=$(id)");
    EXPECT_EQ(opener.startedBy(w.ui().BviewLocal),
              (QStringList{opener.script(), w.dir.file("site/my page.html")}));
    EXPECT_EQ(opener.startedBy(w.ui().BViewURL),
              (QStringList{opener.script(), "http://www.example.org/my%20page.html;x=$(id)"}));
    EXPECT_EQ(opener.startedBy(w.ui().BEditLocal, 500), QStringList{})
        << "no editor set starts nothing: an opener would view, not edit";
    // The environment belongs to the whole process, so later tests need the old path back. The
    // checks above are EXPECTs, which let the test reach this line when they fail.
    qputenv("PATH", path);
}

TEST(NameCommands, ViewAndEditStartTheirProgramOnTheName)
{
    Recorder program("record.sh");
    const QString script = program.script();
    // The settings hold a program with an argument of its own; the name must follow as one last
    // argument, even with a blank in it.
    Window w("[Browse and Edit]\nBrowser=" + script.toUtf8() +
             " --view\nEditor=" + script.toUtf8() + " --edit\n");
    w.ui().TLocal->setText(w.dir.file("site/my page.htm"));
    w.ui().TUrl->setText("http://www.example.org/my%20page.htm?a=1&b=2");

    const std::pair<QPushButton *, QStringList> cases[] = {
        {w.ui().BviewLocal, {script, "--view", w.dir.file("site/my page.htm")}},
        {w.ui().BEditLocal, {script, "--edit", w.dir.file("site/my page.htm")}},
        {w.ui().BViewURL, {script, "--view", "http://www.example.org/my%20page.htm?a=1&b=2"}},
    };
    for (const auto &[button, expected] : cases) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_EQ(program.startedBy(button), expected);
    }
}

// View and Edit that cannot start anything say what is missing, in the log and the status line.
TEST(NameCommands, ViewAndEditThatCannotStartSaySo)
{
    struct
    {
        const char *name;
        QByteArray settings; // [Browse and Edit]
        // An object name and not a pointer, because the table is built before any window exists.
        const char *button;
        QString local;
        QString message;
    } const cases[] = {
        {"no editor", "Editor=\n", "BEditLocal", "page.htm",
         "No HTML editor is set: choose one in Options, Browser and Editor"},
        {"an editor that is not there", "Editor=/no/such/editor -w\n", "BEditLocal", "page.htm",
         "The HTML editor \"/no/such/editor -w\" cannot be started: check Options, Browser and "
         "Editor"},
        {"a browser that is not there", "Browser=no-such-browser\n", "BviewLocal", "page.htm",
         "The HTML browser \"no-such-browser\" cannot be started: check Options, Browser and "
         "Editor"},
        {"a browser that is not there, on the URL", "Browser=no-such-browser\n", "BViewURL",
         "page.htm",
         "The HTML browser \"no-such-browser\" cannot be started: check Options, Browser and "
         "Editor"},
        {"no browser and nothing to view", "Browser=\n", "BviewLocal", "",
         "Nothing to view: the Local field is empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Window w("[Browse and Edit]\n" + c.settings);
        // An empty name is handled apart, since joining it to the folder would not leave the field
        // empty.
        w.ui().TLocal->setText(c.local.isEmpty() ? QString() : w.dir.file(c.local));
        w.ui().TUrl->setText("http://www.example.org/page.htm");
        QTest::mouseClick(w.window->findChild<QPushButton *>(c.button), Qt::LeftButton);
        // Flushed before reading, so that the last line is the one the click produced.
        w.window->log().flush();
        EXPECT_EQ(w.window->log().lastLine(), c.message);
        EXPECT_EQ(w.ui().Status->text(), c.message);
    }
}
