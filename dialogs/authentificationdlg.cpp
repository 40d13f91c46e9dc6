// The credentials dialog.
#include "authentificationdlg.h"

#include "ui_authentificationdlg.h"

#include "dialogs/dialoglook.h"
#include "settings/passwordcipher.h"
#include "settings/settingsstore.h"

#include <QMessageBox>

TAuthentificationDlg::TAuthentificationDlg(SettingsStore &store, QWidget *parent)
    : OptionDialog(store, QStringLiteral("Authentication"), parent)
    , ui(std::make_unique<Ui::AuthentificationDlg>())
{
    ui->setupUi(this);

    ui->LNotice->hide(); // until a server says something

    // The two fields have no label of their own; their hints name them.
    ui->TUser->setAccessibleName(ui->TUser->toolTip());
    ui->Tpasswd->setAccessibleName(ui->Tpasswd->toolTip());
    ui->Tpasswd->setEchoMode(QLineEdit::Password);
    ui->Tpasswd->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    setUpButtons(ui->OK, ui->Cancel, ui->BitBtn1);

    connect(ui->OK, &QPushButton::clicked, this, &TAuthentificationDlg::OKClick);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TAuthentificationDlg::BitBtn1Click);

    prepare(false);
}

TAuthentificationDlg::~TAuthentificationDlg() = default;

QLabel *TAuthentificationDlg::LPlease() const
{
    return ui->LPlease;
}

void TAuthentificationDlg::appendToPrompt(const QString &text)
{
    ui->LPlease->setText(ui->LPlease->text() + text);
}

void TAuthentificationDlg::askFor(const QByteArray &server, const QString &notice,
                                  const QString &user)
{
    m_server = server;
    m_suggestedUser = user;
    ui->LNotice->setText(notice);
    ui->LNotice->setVisible(!notice.isEmpty());
}

QString TAuthentificationDlg::tooLongToRemember()
{
    return QStringLiteral("The password is longer than %1 characters: it is used until you quit "
                          "but not remembered.")
        .arg(PasswordCipher::MaxStoredPassword);
}

void TAuthentificationDlg::FormActivate()
{
    const QString user = m_suggestedUser.isEmpty() ? m_store.User.toQString() : m_suggestedUser;
    ui->TUser->setText(user);
    // Another server's password, or another user's, is never offered, not even as asterisks.
    const bool own =
        (!m_server || m_store.Server.isEmpty() || m_store.credentialsBelongTo(*m_server)) &&
        user == m_store.User.toQString();
    ui->Tpasswd->setText(own ? m_store.Passwd.toQString() : QString());
    ui->Remember->setChecked(m_store.remember);
}

void TAuthentificationDlg::OKClick()
{
    m_store.User = ShortString::fromQString(ui->TUser->text());
    m_store.Passwd = ShortString::fromQString(ui->Tpasswd->text());
    m_store.remember = ui->Remember->isChecked();
    if (m_server)
        m_store.Server = ShortString(*m_server);
    emit confirming();
    // The stored form holds no more; the store keeps the whole password for the run. The
    // keyring holds any.
    if (m_store.remember && !m_store.passwordInKeyring &&
        m_store.Passwd.length() > PasswordCipher::MaxStoredPassword)
        QMessageBox::information(this, windowTitle(), tooLongToRemember());
    // A failed save has been reported; the credentials stay in the store and count as given.
    save();
    accept();
}

void TAuthentificationDlg::BitBtn1Click()
{
    showHelp();
}
