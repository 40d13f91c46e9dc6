// The bug-report dialog driven as a user would, sending to a real aiosmtpd.
#include "mail/sendmaildlg.h"

#include "dialogtest.h"
#include "input.h"
#include "loopback.h"
#include "modal.h"
#include "smtpscript.h"
#include "smtpsuite.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// What follows "Message Accepted " in the status line after a successful send.
const QString Accepted = SmtpPeer::acceptedReply();

// A dialog on settings stored in a file of its own. The dialog is declared last and so destroyed
// first, while the store it was built on still exists.
struct MailDialog
{
    StoreOnFile settings;
    std::unique_ptr<TSendMailDlg> dialog;

    // The default port suits tests that send nothing; those that send pass the port of their own
    // server.
    explicit MailDialog(std::uint16_t port = 25, const char *server = "127.0.0.1")
    {
        SettingsStore &s = *settings.store;
        s.MailServer = server;
        s.Email = "reporter@example.org";
        s.User_Name = "Ann Lee";
        s.SMTPPort = ShortString::number(port);
        // Written to the file as well, so that a later reload finds the same values.
        s.SaveSettings();
        open();
    }
    void open()
    {
        // Builds a fresh dialog from the store as it is now and drops the old one. What was typed
        // but not saved is gone, which is what the tests mean by a new opening.
        dialog = std::make_unique<TSendMailDlg>(*settings.store);
        showAndActivate(dialog.get());
    }
    template <typename T> T *get(const char *name) const
    {
        // Widgets are found by object name, so renaming one in the dialog fails here with the name
        // it was looked up by.
        T *child = dialog->findChild<T *>(QLatin1String(name));
        EXPECT_TRUE(child) << name;
        return child;
    }
    QLineEdit *edit(const char *name) const { return get<QLineEdit>(name); }
    QString status() const { return get<QLabel>("Statut1")->text(); }
    void click(const char *button) const { clickButton(dialog.get(), button); }
    // The :: is needed: without it the name would find this member instead of the shared helper.
    void retype(const char *field, const QString &text) const { ::retype(edit(field), text); }
};

class TSendMailDlgTest : public SmtpSuite
{
protected:
    // Clicks OK and returns the message that arrived.
    static SmtpPeer::Message send(MailDialog &d)
    {
        // An old text would satisfy the wait below at once, before this send has reported
        // anything.
        d.get<QLabel>("Statut1")->clear();
        d.click("SendBtn");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.status().isEmpty(); }, 10000));
        EXPECT_EQ(d.status(), "Message Accepted " + Accepted);
        // The acceptance is shown before the send is quite over. A second click in between would
        // be answered with Already Busy, so callers that send again depend on this wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.dialog->sendMail().sending(); }));
        QList<SmtpPeer::Message> messages;
        // The peer may hand over the message a little after the status appears, so it is polled,
        // and what each poll takes is kept.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            messages += smtp->takeMessages();
            return !messages.isEmpty();
        }));
        EXPECT_EQ(messages.size(), 1);
        return messages.value(0);
    }
};

} // namespace

namespace {

struct LabelledField
{
    // label and field are object names; text is the caption shown.
    const char *label, *text, *field;
};
// Captions are compared letter for letter, spelling included, so a change of wording in the dialog
// has to be made here too.
const LabelledField LabelledFields[] = {
    {"Label1", "SMTP Server", "SMTP_server"}, {"Label2", "Real Name (Optionnal)", "FROM_Name"},
    {"Label3", "Email", "FROM_Address"},      {"Label4", "SMTP Port", "SMTP_Port"},
    {"Label5", "to", "ToAdrCombo"},           {"Label6", "Your Message", "MailText"},
    {"Label7", "Subjet", "Subject"}};

struct Hint
{
    const char *name, *hint;
};
const Hint Hints[] = {{"FROM_Name", "Type your real identity"},
                      {"FROM_Address", "Type your E-mail address"},
                      {"SMTP_server", "Name or IP Address SMTP server"},
                      {"SMTP_Port", "Generaly 25 (Change if special configuration)"},
                      {"Subject", "Type subject"},
                      {"MailText", "Type here your bug report or message"},
                      {"SendBtn", "Send Message"},
                      {"SaveBtn", "Save information"},
                      {"QuitBtn", "Quit this Panel"},
                      {"NeedCC", "If you want CC to yourself"}};

struct Place
{
    const char *name;
    // Position and size within the parent widget, not within the dialog.
    QRect place;
    // Null where the text is not checked.
    const char *text;
};
// The three bands stack without a gap: Panel1 is 233 high, Panel2 starts there with 43, the status
// line at 276 with 25, which makes the dialog's height of 301. Changing one height moves the
// others.
const Place Places[] = {{"FROM_Name", {128, 12, 129, 22}, nullptr},
                        {"FROM_Address", {344, 12, 153, 22}, nullptr},
                        {"SMTP_server", {128, 44, 129, 22}, nullptr},
                        {"SMTP_Port", {344, 44, 33, 22}, nullptr},
                        {"ToAdrCombo", {64, 77, 193, 23}, nullptr},
                        {"Subject", {64, 108, 273, 22}, nullptr},
                        {"NeedCC", {347, 104, 182, 25}, "Send Copy to myself"},
                        {"MailText", {16, 160, 513, 65}, nullptr},
                        {"SendBtn", {59, 5, 89, 33}, "&OK"},
                        {"SaveBtn", {227, 5, 89, 33}, "&Save"},
                        {"QuitBtn", {395, 5, 89, 33}, "&Exit"},
                        {"Panel1", {0, 0, 542, 233}, nullptr},
                        {"Panel2", {0, 233, 542, 43}, nullptr},
                        {"Statut1", {0, 276, 542, 25}, nullptr}};

// A label names its field, for the eye and for assistive tools, in the designed face.
void expectLabelNamesItsField(const MailDialog &d, const LabelledField &l)
{
    SCOPED_TRACE(l.label);
    auto *label = d.get<QLabel>(l.label);
    auto *field = d.get<QWidget>(l.field);
    EXPECT_EQ(label->text(), l.text);
    EXPECT_EQ(label->buddy(), field);
    // The buddy is also looked for from the field's side, through the relation an assistive tool
    // would follow to find the label.
    QAccessibleInterface *named = QAccessible::queryAccessibleInterface(field);
    const auto labels = named->relations(QAccessible::Label);
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const auto &relation) {
        return relation.first->object() == label;
    }));
    if (!qobject_cast<QComboBox *>(field)) { // a combo box's name is its choice
        EXPECT_EQ(named->text(QAccessible::Name), l.text);
    }
    EXPECT_EQ(label->font().family(), "Times New Roman");
    EXPECT_EQ(field->font().family(), "Times New Roman");
    // The colour is sampled on the memo's viewport, because its scroll bar is painted differently.
    if (auto *memo = qobject_cast<QPlainTextEdit *>(field))
        field = memo->viewport(); // clear of the scroll bar
    // std::string makes this a comparison of text; two plain char pointers would be compared by
    // address. The combo box is left out of the colour check.
    if (l.field != std::string("ToAdrCombo")) {
        EXPECT_EQ(renderedBackground(field), systemColour(field, QPalette::Button));
    }
}

void expectPlacesAndHints(const MailDialog &d)
{
    for (const auto &h : Hints)
        EXPECT_EQ(d.get<QWidget>(h.name)->toolTip(), h.hint) << h.name;
    for (const auto &p : Places) {
        auto *widget = d.get<QWidget>(p.name);
        EXPECT_EQ(widget->geometry(), p.place) << p.name;
        if (p.text) {
            // The property reads the text of a check box or a button alike, without a cast to the
            // widget's class.
            EXPECT_EQ(widget->property("text").toString(), p.text) << p.name;
        }
    }
}

} // namespace

TEST_F(TSendMailDlgTest, TextsPlacesAndAccessibility)
{
    // Set before the dialog is created. With distinct colours for the roles, a field painted in
    // the wrong one cannot pass by chance.
    const DistinctPalette palette;
    MailDialog d;
    TSendMailDlg &dialog = *d.dialog;
    EXPECT_EQ(dialog.windowTitle(), "Bug Report ... Contact authors");
    // Without a close button or system menu the title bar offers no way out; Exit and Escape are
    // tested further down.
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(dialog.size(), QSize(542, 301));
    for (const auto &l : LabelledFields)
        expectLabelNamesItsField(d, l);
    expectPlacesAndHints(d);

    auto *to = d.get<QComboBox>("ToAdrCombo");
    ASSERT_EQ(to->count(), 2);
    EXPECT_EQ(to->currentIndex(), 0);
    for (int i = 0; i < to->count(); ++i)
        EXPECT_TRUE(to->itemText(i).endsWith("@sitelark.example.org"));
    EXPECT_FALSE(d.get<QCheckBox>("NeedCC")->isChecked());
    auto *memo = d.get<QPlainTextEdit>("MailText");
    EXPECT_EQ(memo->toPlainText(), "");
    EXPECT_EQ(memo->blockCount(), 1);
    // Tab types a tab into the message instead of leaving the field.
    EXPECT_FALSE(memo->tabChangesFocus());
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(d.status(), "");
    EXPECT_EQ(d.get<QLabel>("Statut1")->accessibleDescription(), "Status line");
    // The keyboard starts in the subject, since server, name and address are already filled from
    // the settings.
    EXPECT_EQ(QApplication::focusWidget(), d.get<QWidget>("Subject"));
    EXPECT_EQ(d.edit("SMTP_server")->text(), "127.0.0.1");
    EXPECT_EQ(d.edit("FROM_Name")->text(), "Ann Lee");
}

TEST_F(TSendMailDlgTest, StatusLineShowsTheTableTextsFollowedByTheAdditionalText)
{
    // Null marks the reports that must leave the status line as it was. Some phrases end with a
    // blank and some do not, because the text appended to them may bring its own.
    const std::pair<MailInfo, const char *> table[] = {
        {MailInfo::Available, nullptr},
        {MailInfo::ServerConnected, nullptr},
        {MailInfo::ServerDisconnected, "Server Disconnected "},
        {MailInfo::SendingMessage, nullptr},
        {MailInfo::TraceIn, nullptr},
        {MailInfo::TraceOut, nullptr},
        {MailInfo::AttachmentName, nullptr},
        {MailInfo::AttachmentSize, nullptr},
        {MailInfo::AttachmentBytes, nullptr},
        {MailInfo::MessageAccepted, "Message Accepted "},
        {MailInfo::Recipient, nullptr},
        {MailInfo::BadAddress, "Bad Adress"},
        {MailInfo::Busy, "Busy "},
        {MailInfo::AlreadyBusy, "Already Busy "},
        {MailInfo::NoWinsock, "Winsock not Available"},
        {MailInfo::NoMailServer, "No Mail Server"},
        {MailInfo::MailDestinationError, "Mail Destination error"},
        {MailInfo::MailOriginError, "Mail origine error"},
        {MailInfo::TimeOutError, "Time Out error"},
        {MailInfo::InvalidServer, "Invalid Server"},
        {MailInfo::SocketError, "Socket Error"},
        {MailInfo::ReadError, "Read error"},
        {MailInfo::WriteError, "Write Error "},
        {MailInfo::ProtocolError, "Protocol Error"},
        {MailInfo::BadAttachment, "Bad Attachement"},
        {MailInfo::PrematureDisconnect, "Premature Disconnect"},
    };
    MailDialog d;
    SendMail &component = d.dialog->sendMail();
    int ordinal = 0;
    for (const auto &[info, text] : table) {
        // Ties the rows to the numeric order of MailInfo: a value inserted or moved in the middle
        // fails here until the table follows.
        EXPECT_EQ(int(info), ordinal++);
        d.get<QLabel>("Statut1")->setText("before");
        // Calls the dialog's handler directly, so every kind of report can be tried without a
        // server that provokes it.
        component.OnMailInfo()(&component, info, "x");
        EXPECT_EQ(d.status(), text ? QString::fromLatin1(text) + "x" : "before") << int(info);
    }
    // 200 letters é take 400 bytes in UTF-8, so the line must be cut to 255. A cut through the
    // middle of a letter would show up as the replacement character.
    component.OnMailInfo()(&component, MailInfo::BadAddress,
                           ShortString::fromQString(" " + QStringLiteral("é").repeated(200)));
    EXPECT_LE(d.status().toUtf8().size(), 255);
    EXPECT_FALSE(d.status().contains(QChar::ReplacementCharacter));
}

// A server's long reply in the status line neither widens the dialog (nor its least width, which
// a window manager would enforce) nor is lost: it is shown cut with an ellipsis and whole in the
// line's tooltip.
TEST_F(TSendMailDlgTest, ALongStatusKeepsTheDialogsWidthAndIsShownWholeOnHover)
{
    MailDialog d;
    const QSize designed = d.dialog->size();
    SendMail &component = d.dialog->sendMail();
    // 11 characters and 8 times 26 make 219; with the 18 of "Mail origine error" the line has 237,
    // below the 255 limit. It is therefore too wide for the dialog but not shortened as a string.
    const QString reply = " 550 5.7.1 " + QStringLiteral("Sender refused by policy; ").repeated(8);
    component.OnMailInfo()(&component, MailInfo::MailOriginError, ShortString::fromQString(reply));
    // Makes the layout recompute now; otherwise the sizes below could still be those from before
    // the long text.
    d.dialog->layout()->activate();
    QApplication::processEvents();
    EXPECT_EQ(d.dialog->size(), designed);
    EXPECT_LE(d.dialog->minimumSize().width(), designed.width());
    EXPECT_LE(d.dialog->minimumSizeHint().width(), designed.width());
    auto *line = d.get<QLabel>("Statut1");
    // The label's text stays whole; the ellipsis is a matter of painting.
    EXPECT_EQ(d.status(), "Mail origine error" + reply);
    EXPECT_EQ(line->width(), designed.width());

    // The tooltip event is sent directly, which avoids moving the pointer and waiting for the
    // hover delay.
    QHelpEvent hover(QEvent::ToolTip, QPoint(10, 10), line->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(line, &hover);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), d.status());
    // The tooltip belongs to the application, not to this dialog, and would otherwise stay up for
    // the next test.
    QToolTip::hideText();
}

TEST_F(TSendMailDlgTest, SendsTheReportWithItsCopiesToTheChosenAuthor)
{
    MailDialog d(smtp->port());
    // The prefix "By SiteLark: " is not in the field; it is added when sending, as the cleared
    // subject further down shows.
    QTest::keyClicks(d.edit("Subject"), "Crash on save");
    d.get<QPlainTextEdit>("MailText")->setPlainText("line one\n.\n.dot\nline four");
    SmtpPeer::Message message = send(d);
    EXPECT_EQ(message.header("Subject"), QStringList{"By SiteLark: Crash on save"});
    EXPECT_EQ(message.header("From"), QStringList{"Ann Lee <reporter@example.org>"});
    EXPECT_EQ(message.header("To"), QStringList{"developers@sitelark.example.org"});
    EXPECT_TRUE(message.header("Cc").isEmpty());
    EXPECT_EQ(message.rcptTos, QStringList{"developers@sitelark.example.org"});
    EXPECT_EQ(message.mailFrom, "reporter@example.org");
    EXPECT_EQ(message.body, "line one\n.\n.dot\nline four\n");

    d.edit("Subject")->clear();
    // The point lies at the left end of the check box, half way down its height of 25, where the
    // box itself is drawn.
    QTest::mouseClick(d.get<QCheckBox>("NeedCC"), Qt::LeftButton, {}, QPoint(8, 12));
    message = send(d);
    EXPECT_TRUE(message.raw.contains("\r\nSubject: By SiteLark: \r\n"));
    EXPECT_EQ(message.header("Cc"), QStringList{"reporter@example.org"});

    d.get<QComboBox>("ToAdrCombo")->setCurrentIndex(1);
    message = send(d);
    EXPECT_EQ(message.header("To"), QStringList{TSendMailDlg::Recipients[1]});
    EXPECT_EQ(message.header("Cc"), QStringList{"reporter@example.org"});
    // The chosen author comes first and the copy second. The single copy also shows that the one
    // from the send before was not kept and added to.
    EXPECT_EQ(message.rcptTos, QStringList({TSendMailDlg::Recipients[1], "reporter@example.org"}));

    // A new opening starts with an empty copy list and empty fields.
    d.open();
    EXPECT_FALSE(d.get<QCheckBox>("NeedCC")->isChecked());
    EXPECT_EQ(d.edit("Subject")->text(), "");
    // The unticked box has to count for the message too, not just for what the new dialog shows.
    message = send(d);
    EXPECT_TRUE(message.header("Cc").isEmpty());
    EXPECT_EQ(message.header("To"), QStringList{TSendMailDlg::Recipients[0]});
}

TEST_F(TSendMailDlgTest, FailuresShowInTheStatusLineAndTheDialogStaysUsable)
{
    struct Case
    {
        const char *name;
        std::function<void(MailDialog &)> change;
        QString status;
    };
    const RefusingPort refusing;
    // Taken once and captured by reference in the first case; refusing must stay alive so that the
    // port remains a refusing one.
    const std::uint16_t closed = refusing.port();
    // The port and empty-field messages are not among the MailInfo texts: they tell the user which
    // field to correct. 70000 is tried because in 16 bits it would wrap to 4464 and look like a
    // usable port. A server of one blank counts as empty.
    const Case cases[] = {
        {"closed port", [&](MailDialog &d) { d.retype("SMTP_Port", QString::number(closed)); },
         "Socket Error 127.0.0.1"},
        {"unknown host", [](MailDialog &d) { d.retype("SMTP_server", "mail.invalid"); },
         "Invalid Server mail.invalid"},
        {"port not a number", [](MailDialog &d) { d.retype("SMTP_Port", "2x5"); },
         "SMTP Port must be a number from 1 to 65535"},
        {"port out of range", [](MailDialog &d) { d.retype("SMTP_Port", "70000"); },
         "SMTP Port must be a number from 1 to 65535"},
        {"sender not an address", [](MailDialog &d) { d.retype("FROM_Address", "me at home"); },
         "Bad Adress me at home"},
        {"no server", [](MailDialog &d) { d.retype("SMTP_server", " "); },
         "The SMTP Server field is empty: type the name or address of your mail server"},
        {"no sender", [](MailDialog &d) { d.retype("FROM_Address", ""); },
         "The Email field is empty: type your e-mail address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MailDialog d(smtp->port());
        c.change(d);
        // Cleared so that the wait ends with the text of this click.
        d.get<QLabel>("Statut1")->clear();
        d.click("SendBtn");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d.status().isEmpty(); }));
        EXPECT_EQ(d.status(), c.status);
        EXPECT_TRUE(d.dialog->isVisible());
    }
    // Corrected, the next send goes.
    MailDialog d(smtp->port());
    // The same dialog first fails and then succeeds, which shows that a refusal leaves no state
    // that blocks the next send.
    d.retype("FROM_Address", "me at home");
    d.click("SendBtn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.status().isEmpty(); }));
    d.retype("FROM_Address", "reporter@example.org");
    d.retype("SMTP_Port", QString::number(smtp->port()));
    d.retype("SMTP_server", "localhost");
    send(d);

    // A field left empty sends nothing.
    d.retype("SMTP_server", "");
    d.click("SendBtn");
    // The refusal itself is checked above; here the wait gives a message sent by mistake time to
    // arrive.
    QTest::qWait(200);
    EXPECT_TRUE(smtp->takeMessages().isEmpty());
}

TEST_F(TSendMailDlgTest, SaveKeepsTheFourFieldsForTheNextStart)
{
    MailDialog d;
    d.retype("SMTP_server", "mail.example.org");
    d.retype("FROM_Address", "me@example.org");
    d.edit("FROM_Name")->setText("Zoë Lee"); // keyClicks types ASCII only
    d.retype("SMTP_Port", "2525");
    d.click("SaveBtn");
    // Read back from the file, so the comparison covers what was written and not just the store in
    // memory.
    const SettingsStore next = d.settings.reloaded();
    EXPECT_EQ(next.MailServer, "mail.example.org");
    EXPECT_EQ(next.Email, "me@example.org");
    EXPECT_EQ(next.User_Name, ShortString::fromQString("Zoë Lee"));
    EXPECT_EQ(next.SMTPPort, "2525");

    *d.settings.store = next;
    // The new dialog must fill its fields from the stored values.
    d.open();
    EXPECT_EQ(d.edit("SMTP_server")->text(), "mail.example.org");
    EXPECT_EQ(d.edit("FROM_Address")->text(), "me@example.org");
    EXPECT_EQ(d.edit("FROM_Name")->text(), "Zoë Lee");
    EXPECT_EQ(d.edit("SMTP_Port")->text(), "2525");

    // From here a save fails. The click is wrapped because the failure is announced in a report,
    // whose text the helper returns.
    d.settings.breakFile();
    d.retype("SMTP_server", "other.example.org");
    const QString report = failedSaveReport([&] { d.click("SaveBtn"); });
    EXPECT_TRUE(report.startsWith("Unable to write to ")) << report.toStdString();
    // After a failed save the dialog stays open with the typed text, so nothing has to be entered
    // again.
    EXPECT_TRUE(d.dialog->isVisible());
    EXPECT_EQ(d.edit("SMTP_server")->text(), "other.example.org");
}

// Each send's copy list is its own: a send refused for a mistyped own address leaves nothing
// behind for the next, and the box unchecked sends no copy.
TEST_F(TSendMailDlgTest, TheCopyToMyselfBelongsToOneSend)
{
    const struct
    {
        const char *address;
        bool copy;
        QStringList cc; // the delivered message's Cc field; nothing delivered when status is set
        const char *status;
    } sends[] = {
        {"me at home", true, {}, "Bad Adress me at home"},
        {"reporter@example.org", false, {}, nullptr},
        {"me at home", true, {}, "Bad Adress me at home"},
        {"reporter@example.org", true, {"reporter@example.org"}, nullptr},
        {"reporter@example.org", true, {"reporter@example.org"}, nullptr},
        {"other@example.org", true, {"other@example.org"}, nullptr},
        {"reporter@example.org", false, {}, nullptr},
    };
    MailDialog d(smtp->port());
    auto *copy = d.get<QCheckBox>("NeedCC");
    int step = 0;
    for (const auto &s : sends) {
        SCOPED_TRACE(step++);
        d.retype("FROM_Address", s.address);
        // A click toggles the box, so it is made only when the state has to change.
        if (copy->isChecked() != s.copy)
            QTest::mouseClick(copy, Qt::LeftButton, {}, QPoint(8, 12));
        if (s.status) {
            d.get<QLabel>("Statut1")->clear();
            d.click("SendBtn");
            ASSERT_TRUE(QTest::qWaitFor([&] { return !d.status().isEmpty(); }));
            EXPECT_EQ(d.status(), s.status);
            // A refused send has no message to compare; that nothing was delivered is checked
            // after the loop.
            continue;
        }
        const SmtpPeer::Message message = send(d);
        EXPECT_EQ(message.mailFrom, s.address);
        // Without copies the field must be absent, which reads as an empty list and not as a list
        // with one empty entry.
        EXPECT_EQ(message.header("Cc"),
                  s.cc.isEmpty() ? QStringList() : QStringList{s.cc.join(", ")});
        EXPECT_EQ(message.rcptTos, QStringList{TSendMailDlg::Recipients[0]} + s.cc);
    }
    QTest::qWait(50);
    EXPECT_TRUE(smtp->takeMessages().isEmpty()) << "a refused send delivered nothing";
}

// What was typed and not saved stays while the user looks at another window; only a new opening
// shows the stored values again.
TEST_F(TSendMailDlgTest, TypedFieldsSurviveSwitchingToAnotherWindow)
{
    MailDialog d;
    QWidget other;
    const auto switchAwayAndBack = [&] {
        other.show();
        other.activateWindow();
        // Inside the lambda an ASSERT leaves the lambda, not the test; the failure is still
        // recorded.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        d.dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.dialog.get()));
    };
    // Each value differs from what a new dialog shows, so a field that was refilled cannot pass
    // unnoticed.
    const std::pair<const char *, const char *> typed[] = {{"SMTP_server", "changed.example.org"},
                                                           {"FROM_Address", "me@example.org"},
                                                           {"FROM_Name", "Bo Ek"},
                                                           {"SMTP_Port", "587"},
                                                           {"Subject", "half a report"}};
    for (const auto &[field, text] : typed)
        d.retype(field, text);
    d.get<QPlainTextEdit>("MailText")->setPlainText("typed so far");
    switchAwayAndBack();
    // Done twice, so that a refill on a later activation would be caught as well as one on the
    // first.
    switchAwayAndBack();
    for (const auto &[field, text] : typed)
        EXPECT_EQ(d.edit(field)->text(), text) << field;
    EXPECT_EQ(d.get<QPlainTextEdit>("MailText")->toPlainText(), "typed so far");

    // Nothing was saved, so the new opening must show the values the fixture stored.
    d.open();
    EXPECT_EQ(d.edit("SMTP_server")->text(), "127.0.0.1");
    EXPECT_EQ(d.edit("FROM_Address")->text(), "reporter@example.org");
    EXPECT_EQ(d.edit("FROM_Name")->text(), "Ann Lee");
    EXPECT_EQ(d.edit("SMTP_Port")->text(), "25");
    EXPECT_EQ(d.edit("Subject")->text(), "");
}

TEST_F(TSendMailDlgTest, ExitOrEscapeDuringASendCancelsItAndCloses)
{
    // Both ways out must behave alike: end the send, then close as Rejected.
    const std::pair<const char *, std::function<void(MailDialog &)>> ways[] = {
        {"Exit",
         [](MailDialog &d) {
             d.click("QuitBtn");
         }},
        {"Escape",
         [](MailDialog &d) {
             QTest::keyClick(d.edit("Subject"), Qt::Key_Escape);
         }},
    };
    for (const auto &[name, leave] : ways) {
        SCOPED_TRACE(name);
        std::atomic<bool> atData{false};
        std::atomic<bool> closed{false};
        ScriptedServer server([&](ScriptedConnection &c) {
            answerUpToData(c);
            // Raised once DATA has been read and not answered, so the dialog is left in the middle
            // of a send that cannot finish by itself.
            atData = true;
            waitForClose(c);
            closed = c.closedByClient();
        });
        MailDialog d(server.port());
        d.click("SendBtn");
        ASSERT_TRUE(QTest::qWaitFor([&] { return atData.load(); }));
        leave(d);
        EXPECT_FALSE(d.dialog->isVisible());
        EXPECT_EQ(d.dialog->result(), QDialog::Rejected);
        // Checked straight after leaving, without running the event loop: the cancellation must
        // not be put off.
        EXPECT_FALSE(d.dialog->sendMail().sending());
        server.join();
        EXPECT_TRUE(closed) << "the server saw the connection end";
        // The end of the data never reached the server, so the cancelled report cannot have been
        // taken for a complete message.
        EXPECT_FALSE(server.received().contains("\r\n.\r\n"));
    }
}
