// The bug-report dialog.
#include "sendmaildlg.h"

#include "ui_sendmaildlg.h"

#include "dialogs/dialoglook.h"
#include "platform/desktop/application.h"
#include "settings/settingsstore.h"

#include <QShowEvent>

#include <array>

// Runs the bug-report dialog: fills the form, checks what was typed, hands it to SendMail1 and
// shows the outcome in the status line. The constructor builds the widgets and connects the
// buttons, and the first showing loads the mail fields from the settings store. Sending copies the
// fields into SendMail1 and starts it, and its reports come back through the OnMailInfo handler
// while the dialog's event loop runs. Typed settings reach the store only through the Save button,
// so a send uses the fields as they stand, saved or not.
const QStringList TSendMailDlg::Recipients = {QStringLiteral("developers@sitelark.example.org"),
                                              QStringLiteral("docs@sitelark.example.org")};

namespace {

QFont timesNewRoman(int pixels)
{
    QFont font(QStringLiteral("Times New Roman"));
    // A size in pixels, unlike one in points, does not grow with the screen's logical DPI.
    font.setPixelSize(pixels);
    return font;
}

// The status line's text for a report; nothing for the codes that leave it alone.
const char *statusText(MailInfo info)
{
    switch (info) {
    case MailInfo::ServerDisconnected:
        return "Server Disconnected ";
    case MailInfo::MessageAccepted:
        return "Message Accepted ";
    case MailInfo::BadAddress:
        return "Bad Adress";
    case MailInfo::Busy:
        return "Busy ";
    case MailInfo::AlreadyBusy:
        return "Already Busy ";
    case MailInfo::NoWinsock:
        return "Winsock not Available";
    case MailInfo::NoMailServer:
        return "No Mail Server";
    case MailInfo::MailDestinationError:
        return "Mail Destination error";
    case MailInfo::MailOriginError:
        return "Mail origine error";
    case MailInfo::TimeOutError:
        return "Time Out error";
    case MailInfo::InvalidServer:
        return "Invalid Server";
    case MailInfo::SocketError:
        return "Socket Error";
    case MailInfo::ReadError:
        return "Read error";
    case MailInfo::WriteError:
        return "Write Error ";
    case MailInfo::ProtocolError:
        return "Protocol Error";
    case MailInfo::BadAttachment:
        return "Bad Attachement";
    case MailInfo::PrematureDisconnect:
        return "Premature Disconnect";
    // A null pointer, unlike an empty string, tells SendMail1MailInfo to leave the line as it is.
    default:
        return nullptr;
    }
}

} // namespace

TSendMailDlg::TSendMailDlg(SettingsStore &store, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , ui(std::make_unique<Ui::SendMailDlg>())
    , m_store(store)
{
    // FormCreate uses the widgets that setupUi creates, so this order must stay.
    ui->setupUi(this);
    FormCreate();
}

// Defined here because unique_ptr needs the complete Ui::SendMailDlg to delete it, and the header
// only declares that class. SendMail1 is declared after ui and is therefore destroyed before it.
TSendMailDlg::~TSendMailDlg() = default;

void TSendMailDlg::execute(SettingsStore &store, QWidget *parent)
{
    TSendMailDlg dialog(store, parent);
    // exec runs a nested event loop until the dialog closes, so reports of a running send can
    // arrive although the caller is blocked here.
    dialog.exec();
}

void TSendMailDlg::FormCreate()
{
    applyFieldLook();
    describeByHints(this);
    ui->Statut1->clear();

    ui->ToAdrCombo->addItems(Recipients);
    ui->ToAdrCombo->setCurrentIndex(0);
    ui->NeedCC->setChecked(false);
    ui->Subject->clear();
    ui->MailText->setPlainText(QString()); // one empty line

    // Capturing a bare this is enough, since SendMail1 is a member and cannot outlive the dialog.
    SendMail1.setOnMailInfo([this](QObject *sender, MailInfo info, const ShortString &addinfo) {
        SendMail1MailInfo(sender, info, addinfo);
    });
    connect(ui->SendBtn, &QPushButton::clicked, this,
            [this] { reportErrors([this] { SendBtnClick(); }); });
    connect(ui->SaveBtn, &QPushButton::clicked, this,
            [this] { reportErrors([this] { SaveBtnClick(); }); });
    connect(ui->QuitBtn, &QPushButton::clicked, this, &TSendMailDlg::QuitBtnClick);

    // Application-wide modality would also block the help window.
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    resize(542, 301);
}

void TSendMailDlg::applyFieldLook()
{
    const std::array<std::pair<QLabel *, QWidget *>, 7> fields{{
        {ui->Label1, ui->SMTP_server},
        {ui->Label2, ui->FROM_Name},
        {ui->Label3, ui->FROM_Address},
        {ui->Label4, ui->SMTP_Port},
        {ui->Label5, ui->ToAdrCombo},
        {ui->Label6, ui->MailText},
        {ui->Label7, ui->Subject},
    }};
    // The label texts and the palettes are read from the widgets, so setupUi must have run before.
    for (const auto &[label, field] : fields) {
        label->setFont(timesNewRoman(12));
        if (label != ui->Label5)
            label->adjustSize();
        label->setBuddy(field);
        field->setAccessibleName(label->text());
        // The longest recipient must fit the box.
        field->setFont(timesNewRoman(field == ui->ToAdrCombo ? 12 : 13));
        // The fields sit on the button face, as the designed form has them.
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        field->setPalette(palette);
    }
}

void TSendMailDlg::showEvent(QShowEvent *event)
{
    // The fields are filled once, when the dialog opens: filling them again at each activation
    // would wipe what was typed and not saved whenever the user looked at another window.
    if (!event->spontaneous() && !m_placed) {
        // Later showings skip this block and keep both the window's place and the typed text.
        m_placed = true;
        centreOnScreen(this);
        FormActivate();
        ui->Subject->setFocus();
    }
    QDialog::showEvent(event);
}

void TSendMailDlg::FormActivate()
{
    ui->SMTP_server->setText(m_store.MailServer.toQString());
    ui->FROM_Address->setText(m_store.Email.toQString());
    ui->FROM_Name->setText(m_store.User_Name.toQString());
    ui->SMTP_Port->setText(m_store.SMTPPort.toQString());
}

void TSendMailDlg::SendBtnClick()
{
    const QString portText = ui->SMTP_Port->text().trimmed();
    // An empty field counts as a number and gives port 25; otherwise toUInt overwrites the flag
    // with its own success. So "587" passes, "abc" clears the flag, and "0" or "70000" parse but
    // fail the range test.
    bool number = portText.isEmpty();
    const uint port = number ? 25 : portText.toUInt(&number);
    if (!number || port == 0 || port > 65535) {
        ui->Statut1->setText(QStringLiteral("SMTP Port must be a number from 1 to 65535"));
        return;
    }
    // The component would refuse without a word: the user is told what is missing.
    if (ui->SMTP_server->text().trimmed().isEmpty()) {
        ui->Statut1->setText(QStringLiteral(
            "The SMTP Server field is empty: type the name or address of your mail server"));
        return;
    }
    if (ui->FROM_Address->text().trimmed().isEmpty()) {
        ui->Statut1->setText(QStringLiteral("The Email field is empty: type your e-mail address"));
        return;
    }
    // The range test above ensures that this cast to 16 bits loses nothing.
    SendMail1.setSMTP_Port(std::uint16_t(port));

    // One trimmed value serves as both sender and copy address, so the two cannot differ.
    const ShortString from = ShortString::fromQString(ui->FROM_Address->text().trimmed());
    // The copy belongs to this send alone: an address typed wrong once, or the box unchecked
    // since, must not stay in the list of a later send.
    SendMail1.ccList().clear();
    if (ui->NeedCC->isChecked())
        SendMail1.ccList().push_back(from);
    SendMail1.setSMTP_Server(ShortString::fromQString(ui->SMTP_server->text().trimmed()));
    SendMail1.setFROM_Address(from);
    SendMail1.setFROM_Name(ShortString::fromQString(ui->FROM_Name->text()));
    SendMail1.setTO_Address(ShortString::fromQString(ui->ToAdrCombo->currentText()));
    SendMail1.setSubject(
        ShortString::fromQString(QStringLiteral("By SiteLark: ") + ui->Subject->text()));
    // Splitting keeps empty parts: "a", a blank line and "b" give three entries, and an empty text
    // gives one empty entry.
    SendMail1.MailText() = ui->MailText->toPlainText().split(QLatin1Char('\n'));
    // This must come last, because writing the action starts the send with the properties set
    // above.
    SendMail1.setAction(TMailAction::Send_Mail);
}

// Stores the fields as typed, with the port as text. A port saved empty is loaded empty by
// FormActivate and again means 25 when sending.
void TSendMailDlg::SaveBtnClick()
{
    m_store.MailServer = ShortString::fromQString(ui->SMTP_server->text());
    m_store.Email = ShortString::fromQString(ui->FROM_Address->text());
    m_store.User_Name = ShortString::fromQString(ui->FROM_Name->text());
    m_store.SMTPPort = ShortString::fromQString(ui->SMTP_Port->text());
    m_store.SaveSettings();
}

void TSendMailDlg::QuitBtnClick()
{
    SendMail1.setAction(TMailAction::Cancel_SendMail);
    // The qualified call is needed: the dialog's own reject() leads back to this method and would
    // recurse without end.
    QDialog::reject();
}

void TSendMailDlg::reject()
{
    QuitBtnClick();
}

// Puts the additional information directly behind the fixed text, so MessageAccepted with "x"
// shows "Message Accepted x".
void TSendMailDlg::SendMail1MailInfo(QObject *, MailInfo info, const ShortString &addinfo)
{
    const char *text = statusText(info);
    if (!text)
        return;
    // Cut on a character boundary: an address in the text may be UTF-8.
    ui->Statut1->setText(
        ShortString::fromQString(QString::fromUtf8(QByteArray(text) + addinfo.toByteArray()))
            .toQString());
}
