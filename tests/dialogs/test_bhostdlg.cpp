// The hotlist dialog driven as a user would: sorting, the Add/Remove toggle, OK and its failure.
#include "dialogs/bhostdlg.h"
#include "dialogs/questiondialog.h"

#include "dialogtest.h"
#include "input.h"
#include "modal.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Meant for entries that are valid UTF-8. Other bytes turn into replacement characters, so a test
// about such an entry has to compare the byte arrays themselves.
QStringList toStrings(const QList<QByteArray> &list)
{
    QStringList out;
    for (const QByteArray &entry : list)
        out << QString::fromUtf8(entry);
    return out;
}

QList<QByteArray> toHotlist(const QStringList &list)
{
    QList<QByteArray> out;
    for (const QString &entry : list)
        out << entry.toUtf8();
    return out;
}

// The dialog on a store holding `hotlist`, opened from a URL field holding `url`.
struct Hotlist
{
    // The dialog is built on both this store and TUrl, so the two are declared before it and
    // outlive it.
    StoreOnFile settings;
    QLineEdit TUrl;
    std::unique_ptr<TBHostDlg> dialog;
    QListWidget *ListURL = nullptr;
    QLineEdit *NewURL = nullptr;

    explicit Hotlist(const QStringList &hotlist, const QString &url = {})
    {
        // The list is set in memory only; the file does not hold it until the dialog saves. Number
        // has to be set along with Hostlist to match its length.
        settings.store->Hostlist = toHotlist(hotlist);
        settings.store->Number = int(hotlist.size());
        // The text must be in place before the dialog is built, because NewURL starts out with it.
        TUrl.setText(url);
        dialog = std::make_unique<TBHostDlg>(*settings.store, &TUrl);
        ListURL = dialog->findChild<QListWidget *>("ListURL");
        NewURL = dialog->findChild<QLineEdit *>("NewURL");
        showAndActivate(dialog.get());
    }

    // Reads the rows from the widget in display order, so the result also shows how the dialog
    // sorted them.
    QStringList shown() const
    {
        QStringList out;
        for (int row = 0; row < ListURL->count(); ++row)
            out << ListURL->item(row)->text();
        return out;
    }
    // The point is in viewport coordinates, so clicks that use it go to ListURL->viewport() and
    // not to the list itself.
    QPoint centreOf(int row) const { return ListURL->visualItemRect(ListURL->item(row)).center(); }
    void click(const char *button) const { clickButton(dialog.get(), button); }
};

} // namespace

TEST(TBHostDlg, TextsAndFrame)
{
    Hotlist h({});
    EXPECT_EQ(h.dialog->windowTitle(), "Select URL in hotlist");
    EXPECT_TRUE(h.dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(h.dialog->findChild<QLabel *>("Label2")->text(), "Items");
    EXPECT_EQ(h.dialog->findChild<QLabel *>("Label1")->text(), "Selection");
    EXPECT_EQ(h.ListURL->toolTip(), "Simple-click to select, double click to choose");
    EXPECT_EQ(h.NewURL->toolTip(), "Selected URL");
    // A failed ASSERT inside the helper would only leave the helper; this wrapper makes it end the
    // test too.
    ASSERT_NO_FATAL_FAILURE(expectButtons(
        h.dialog.get(), {{"BURLOK", "OK", "Validate selected URL"},
                         {"BURLADD", "&Add/Remove", "Add/remove URL selected URL to/from list"},
                         {"BURLHELP", "&Help", "Do you need some help ?"}}));
    // The selection field has the focus from the start, so the user can type at once.
    EXPECT_EQ(QApplication::focusWidget(), h.NewURL);
    EXPECT_EQ(h.dialog->findChild<QLabel *>("Label1")->buddy(), h.NewURL);
}

// Escape and the title bar's close button leave as Cancel would: nothing stored, nothing sent.
TEST(TBHostDlg, EscapeAndTheCloseButtonCloseChangingNothing)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close button");
        Hotlist h({"a"}, "x");
        const QByteArray before = h.settings.file();
        h.NewURL->setText("http://typed/");
        // An entry is added first, so that there is a changed working copy to throw away. Adding
        // asks no question, so no answerer is needed.
        h.click("BURLADD");
        if (escape)
            QTest::keyClick(h.dialog.get(), Qt::Key_Escape);
        else
            h.dialog->close(); // as the window manager's close button does
        EXPECT_FALSE(h.dialog->isVisible());
        EXPECT_EQ(h.dialog->result(), QDialog::Rejected);
        EXPECT_EQ(h.settings.file(), before);
        EXPECT_EQ(toStrings(h.settings.store->Hostlist), QStringList{"a"});
        EXPECT_EQ(h.TUrl.text(), "x");
    }
}

TEST(TBHostDlg, ShownSortedWithoutRegardToCase)
{
    // Sorting drops nothing: an empty entry comes first, and two equal entries both stay.
    struct
    {
        QStringList loaded, shown;
    } const cases[] = {
        {{"b", "A", "c"}, {"A", "b", "c"}},
        // Entries equal but for case keep the order they were added in.
        {{"b", "B", "a", "b"}, {"a", "b", "B", "b"}},
        {{"http://z/", "", "http://a/", "http://a/"}, {"", "http://a/", "http://a/", "http://z/"}},
    };
    for (const auto &c : cases) {
        Hotlist h(c.loaded);
        EXPECT_EQ(h.shown(), c.shown) << c.loaded.join(',').toStdString();
    }
}

namespace {

// Answers the question Add/Remove asks before it removes, with Yes or No, and records it.
void answerQuestion(QStringList &questions, bool yes)
{
    // This runs from inside the question's own event loop. If the modal window is of another kind,
    // the helper returns without pressing anything and records no question.
    auto *modal = qobject_cast<QuestionDialog *>(QApplication::activeModalWidget());
    ASSERT_TRUE(modal) << "only a removal asks";
    // Title and text are joined with a bar, the form in which the toggle test builds its expected
    // questions.
    questions << modal->windowTitle() + "|" + modal->findChild<QLabel *>("Question")->text();
    modal->findChild<QPushButton *>(yes ? "Yes" : "No")->click();
}

// One step of a user's: "s<row>" selects an entry with a click, "t<text>" clicks into the
// selection field and types the text over it, "+" presses Add/Remove and answers Yes to a
// question, "-" presses it and answers No.
void play(Hotlist &h, const QString &step, QStringList &questions)
{
    const QString arg = step.mid(1);
    switch (step[0].unicode()) {
    case 's':
        // The row counts in display order, not in load order. With "b", "A", "c" loaded the list
        // shows A, b, c, so "s1" clicks "b".
        QTest::mouseClick(h.ListURL->viewport(), Qt::LeftButton, {}, h.centreOf(arg.toInt()));
        EXPECT_EQ(h.NewURL->text(), h.ListURL->item(arg.toInt())->text());
        EXPECT_EQ(h.ListURL->selectedItems().size(), 1);
        break;
    case 't':
        QTest::mouseClick(h.NewURL, Qt::LeftButton);
        h.NewURL->selectAll();
        // The old text is deleted explicitly because typing an empty argument sends no keys;
        // without this, a bare "t" would leave the field as it was.
        QTest::keyClick(h.NewURL, Qt::Key_Delete);
        QTest::keyClicks(h.NewURL, arg);
        break;
    case '+':
    case '-': {
        // The answerer must be in place before the press, since a question blocks it. When the
        // press adds an entry no question comes up, and `questions` stays as it was.
        ModalAnswerer answer([&](QWidget *) { answerQuestion(questions, step[0] == '+'); });
        h.click("BURLADD");
        break;
    }
    }
}

// Steps as play() reads them.
struct ToggleCase
{
    const char *name;
    QStringList loaded;
    QStringList steps;
    QStringList shown;
    // The text left in the selection field after the last step. A removal does not clear it, which
    // is why a second press can add the entry again.
    QString selection;
    QStringList questions = {}; // each entry the user was asked to remove
};

const ToggleCase ToggleCases[] = {
    {"other case removes, asked",
     {"http://A/", "http://b/"},
     {"thttp://a/", "+"},
     {"http://b/"},
     "http://a/",
     {"http://A/"}},
    {"other case kept when the answer is No",
     {"http://A/", "http://b/"},
     {"thttp://a/", "-"},
     {"http://A/", "http://b/"},
     "http://a/",
     {"http://A/"}},
    {"other case again adds as typed",
     {"http://A/", "http://b/"},
     {"thttp://a/", "+", "+"},
     {"http://a/", "http://b/"},
     "http://a/",
     {"http://A/"}},
    {"selected entry goes and comes back",
     {"b", "A", "c"},
     {"s1", "+", "+"},
     {"A", "b", "c"},
     "b",
     {"b"}},
    {"selected entry goes only", {"b", "A", "c"}, {"s1", "+"}, {"A", "c"}, "b", {"b"}},
    {"empty field, nothing selected", {"a", "b"}, {"t", "+"}, {"a", "b"}, ""},
    {"empty entry selected and removed", {"x", ""}, {"s0", "+"}, {"x"}, "", {""}},
    {"duplicates go one at a time", {"d", "e", "d"}, {"td", "+"}, {"d", "e"}, "d", {"d"}},
    {"duplicates both gone", {"d", "e", "d"}, {"td", "+", "+"}, {"e"}, "d", {"d", "d"}},
    {"typing drops the selection", {"a", "b"}, {"s0", "tc", "+"}, {"a", "b", "c"}, "c"},
    {"case beyond A to Z matters",
     {"\u00e9t\u00e9"},
     {"t\u00c9T\u00c9", "+"},
     {"\u00e9t\u00e9", "\u00c9T\u00c9"},
     "\u00c9T\u00c9"},
};

} // namespace

TEST(TBHostDlg, AddRemoveToggle)
{
    for (const ToggleCase &c : ToggleCases) {
        SCOPED_TRACE(c.name);
        Hotlist h(c.loaded);
        QStringList questions;
        for (const QString &step : c.steps)
            play(h, step, questions);
        EXPECT_EQ(h.shown(), c.shown);
        EXPECT_EQ(h.NewURL->text(), c.selection);
        QStringList asked;
        for (const QString &entry : c.questions)
            asked << "Select URL in hotlist|Remove \"" + entry + "\" from the hotlist?";
        // Comparing the whole list checks the number and order of the questions too, so asking
        // before an addition would fail here.
        EXPECT_EQ(questions, asked);
        // The working copy is not the store's until OK.
        EXPECT_EQ(toStrings(h.settings.store->Hostlist), c.loaded);
    }
}

TEST(TBHostDlg, OkSavesSortedAndSendsTheSelection)
{
    // The typed text goes to the URL field even when it is empty, which clears the old address. It
    // is not added to the hotlist: the file still says Number=3.
    struct
    {
        QString url, typed;
    } const cases[] = {{"http://old/", "http://new/"}, {"http://old/", ""}, {"", "http://b/"}};
    for (const auto &c : cases) {
        Hotlist h({"b", "A", "c"}, c.url);
        EXPECT_EQ(h.NewURL->text(), c.url);
        h.NewURL->setText(c.typed);
        h.click("BURLOK");
        EXPECT_FALSE(h.dialog->isVisible());
        EXPECT_EQ(h.TUrl.text(), c.typed);
        const QByteArray file = h.settings.file();
        // The expected text runs from the section header to the last entry, so it fixes the count,
        // the numbering from 0 and the sorted order in one go.
        EXPECT_TRUE(file.contains("[Hostlist]\nNumber=3\nhost0=A\nhost1=b\nhost2=c\n"))
            << file.data();
        EXPECT_EQ(toStrings(h.settings.store->Hostlist), (QStringList{"A", "b", "c"}));
    }
}

// An entry over 255 bytes is shown, kept and chosen whole: cut, it would be another page (the
// window refuses to send it instead).
TEST(TBHostDlg, ALongEntryIsShownKeptAndChosenWhole)
{
    const QString entry = "http://srv/" + QString(300, 'p');
    Hotlist h({entry, "http://b/"});
    EXPECT_EQ(h.shown(), (QStringList{"http://b/", entry}));
    QTest::mouseClick(h.ListURL->viewport(), Qt::LeftButton, {}, h.centreOf(1));
    EXPECT_EQ(h.NewURL->text(), entry);
    h.click("BURLOK");
    EXPECT_EQ(h.TUrl.text(), entry);
    EXPECT_TRUE(h.settings.file().contains("host1=" + entry.toUtf8() + "\n"));
    EXPECT_EQ(toStrings(h.settings.reloaded().Hostlist), (QStringList{"http://b/", entry}));
}

// An entry the settings hold in another encoding than UTF-8 is shown as best it can be and
// written back with its own bytes, not with the replacement characters it was shown with.
TEST(TBHostDlg, AnEntryThatIsNotUtf8KeepsItsBytes)
{
    const QByteArray latin1 = "http://srv/caf\xe9.html";
    Hotlist h({"http://b/"});
    // Appended as raw bytes, because toHotlist() starts from a QString and would encode the
    // accented letter as valid UTF-8.
    h.settings.store->Hostlist.append(latin1);
    h.settings.store->Number = 2;
    // The fixture built its dialog before the entry was appended, so a new one is made. The
    // assignment destroys the old dialog together with its children, and both pointers must be
    // looked up again before use.
    h.dialog = std::make_unique<TBHostDlg>(*h.settings.store, &h.TUrl);
    h.ListURL = h.dialog->findChild<QListWidget *>("ListURL");
    h.NewURL = h.dialog->findChild<QLineEdit *>("NewURL");
    showAndActivate(h.dialog.get());
    h.NewURL->setText("http://new/");
    // Another entry is added so that a changed list is saved; the untouched entry must still come
    // through byte for byte.
    h.click("BURLADD");
    h.click("BURLOK");
    EXPECT_EQ(h.settings.reloaded().Hostlist,
              (QList<QByteArray>{"http://b/", "http://new/", latin1}));
}

TEST(TBHostDlg, DoubleClickChoosesTheEntryAsOkWould)
{
    Hotlist h({"b", "A", "c"}, "http://old/");
    h.NewURL->setText("typed, then double-clicked over");
    // A double click is a click, then the second press.
    QTest::mouseClick(h.ListURL->viewport(), Qt::LeftButton, {}, h.centreOf(1));
    // Row 1 of the sorted list is "b". It replaces the typed text, goes to the URL field, and the
    // list is saved as with OK.
    QTest::mouseDClick(h.ListURL->viewport(), Qt::LeftButton, {}, h.centreOf(1));
    EXPECT_FALSE(h.dialog->isVisible());
    EXPECT_EQ(h.TUrl.text(), "b");
    EXPECT_EQ(h.NewURL->text(), "b");
    // The first click had selected the entry; after the choice no selection is left.
    EXPECT_TRUE(h.ListURL->selectedItems().isEmpty());
    EXPECT_TRUE(h.settings.file().contains("[Hostlist]\nNumber=3\nhost0=A\nhost1=b\nhost2=c\n"));
}

TEST(TBHostDlg, OkWithoutChangeRewritesTheSection)
{
    StoreOnFile settings;
    // The file is written directly and then loaded, because the fixture only fills the list in
    // memory and cannot produce stray keys. Number=2 covers host0 and host1, so host5 and x lie
    // outside the list.
    settings.dir.write("sitelark.ini",
                       "[Hostlist]\nNumber=2\nhost0=z\nhost1=\nhost5=gone\nx=gone\n");
    settings.store->LoadSettings();
    QLineEdit TUrl("http://u/");
    TBHostDlg dialog(*settings.store, &TUrl);
    showAndActivate(&dialog);
    QTest::mouseClick(dialog.findChild<QPushButton *>("BURLOK"), Qt::LeftButton);
    // The empty entry sorts first and becomes host0, and "z" moves to host1. The stray keys are
    // gone, so the section is replaced and not merely updated.
    EXPECT_TRUE(settings.file().contains("[Hostlist]\nNumber=2\nhost0=\nhost1=z\n"))
        << settings.file().data();
    EXPECT_FALSE(settings.file().contains("gone"));
    EXPECT_EQ(TUrl.text(), "http://u/");
}

TEST(TBHostDlg, ExecuteRunsModallyUntilOk)
{
    StoreOnFile settings;
    QLineEdit TUrl("http://x/");
    bool sawField = false;
    // execute() blocks until the dialog closes, so the callback does the user's part. It only
    // notes what it saw, and a missing field leaves sawField false instead of being dereferenced.
    ModalAnswerer answer([&](QWidget *modal) {
        auto *NewURL = modal->findChild<QLineEdit *>("NewURL");
        sawField = NewURL && NewURL->text() == "http://x/";
        // The store's hotlist starts empty, so this press adds the address from the URL field and
        // brings up no question.
        QTest::mouseClick(modal->findChild<QPushButton *>("BURLADD"), Qt::LeftButton);
        QTest::mouseClick(modal->findChild<QPushButton *>("BURLOK"), Qt::LeftButton);
    });
    TBHostDlg::execute(*settings.store, &TUrl);
    EXPECT_TRUE(answer.answered());
    EXPECT_TRUE(sawField);
    EXPECT_EQ(toStrings(settings.reloaded().Hostlist), QStringList{"http://x/"});
}

TEST(TBHostDlg, FailedSaveIsReportedAndTheDialogCloses)
{
    Hotlist h({"a"}, "http://old/");
    h.NewURL->setText("http://new/");
    h.click("BURLADD");
    // The path is broken after the addition, right before OK, so the failure belongs to the save
    // that OK makes.
    h.settings.breakFile();
    const QString report = failedSaveReport([&] { h.click("BURLOK"); });
    EXPECT_EQ(report, h.settings.brokenFileReport());
    EXPECT_FALSE(h.dialog->isVisible());
    // After a failed save the selection is not sent and the URL field keeps its old address, but
    // the store in memory already has the new list.
    EXPECT_EQ(h.TUrl.text(), "http://old/");
    EXPECT_EQ(toStrings(h.settings.store->Hostlist), (QStringList{"a", "http://new/"}));
}

TEST(TBHostDlg, HelpOpensItsTopicAndTheDialogStays)
{
    // The help file must be set before the Help button is pressed, and the topic expected below
    // has to be one of the headings HelpFile writes.
    HelpFile help;
    Hotlist h({});
    h.click("BURLHELP");
    EXPECT_EQ(help.topicShown(), "Running_SiteLark");
    EXPECT_TRUE(h.dialog->isVisible());
}
